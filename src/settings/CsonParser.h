// The CSON reader: a small recursive-descent reader over the UTF-8 bytes of a
// settings, language-mode or project file that turns the relaxed dialect
// (comments, bare words, optional commas, the "{command arg: 1}" shorthand)
// into compact JSON text. It knows nothing of settings; TollveraCSONBackend
// hands it text and reads its JSON into values.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace tollvera
{

enum class TokenKind {
    End = 0,
    ObjectOpen = 1,
    ObjectClose = 2,
    ArrayOpen = 3,
    ArrayClose = 4,
    Colon = 5,
    Comma = 6,
    Word = 7,
    String = 8,
    Number = 9,
    Boolean = 10,
    Null = 11,
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text; // decoded bytes of a string, the bytes of a word or number; empty otherwise
    std::size_t line = 1;
    std::size_t column = 1;
};

// The reader's one failure. what() is the message followed by " at LINE:COLUMN"
// (both from 1; columns count bytes).
class ParserError : public std::runtime_error
{
public:
    ParserError(const std::string& message, const Token& token);

    const std::string& message() const { return m_message; }
    std::size_t line() const { return m_line; }
    std::size_t column() const { return m_column; }

private:
    std::string m_message;
    std::size_t m_line;
    std::size_t m_column;
};

class CSONParser
{
public:
    // Objects and arrays nest at most this deep; deeper input fails with a
    // ParserError instead of exhausting the stack.
    static constexpr int kMaxNestingDepth = 512;

    // Takes over the source bytes and reads the first token, which may throw.
    explicit CSONParser(std::string source);

    // Reads exactly one value and requires the end of input after it.
    std::string parseDocument();

private:
    void advance();
    void nextToken(Token& token); // fills `token` in place, reusing its text buffer
    void skipWhitespaceAndComments();
    unsigned char consumeChar();
    bool atEnd() const { return index >= source.size(); }
    // The byte `offset` ahead of the read index, or 0 past the end.
    unsigned char peek(std::size_t offset = 0) const
    {
        const std::size_t at = index + offset;
        return at < source.size() ? static_cast<unsigned char>(source[at]) : 0;
    }
    Token tokenHere(TokenKind kind) const;

    void readString(Token& token);
    void readNumber(Token& token);
    void readWord(Token& token);
    bool readHex4(std::size_t at, unsigned& unit) const;

    void parseValue(std::string& out);
    void parseObject(std::string& out);
    void parseArray(std::string& out);
    void expect(TokenKind kind, const char* message);
    void enterNesting();

    std::string source;
    std::size_t index = 0;
    std::size_t m_line = 1;
    std::size_t m_column = 1;
    Token current;
    int depth = 0;
};

// Appends the code point as UTF-8; a lone surrogate gets the three-byte form of its value.
void appendUTF8(std::string& out, unsigned codePoint);
bool isCSONIdentifierStart(unsigned char byte);
bool isCSONIdentifierChar(unsigned char byte);
// Appends `text` as a JSON string; bytes of 0x7F and above pass through unchanged.
void writeJSONString(std::string& out, const std::string& text);

} // namespace tollvera
