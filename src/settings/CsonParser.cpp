// The CSON reader. One pass over the bytes with an explicit position; the JSON
// is appended to one output buffer as the values are read, so reading costs
// time in proportion to the input whatever its nesting.
#include "settings/CsonParser.h"

#include <array>
#include <cstring>

namespace tollvera
{

namespace
{

// Byte classes, looked up once per byte in the hot loops.
enum ByteClass : unsigned char {
    // The flags share one byte per entry and a byte may carry several: '-' is an identifier char
    // and a number char, and 'e' is all of identifier start, identifier char and number char.
    kInlineSpace = 1, // white space other than the line feed
    kIdentifierStart = 2,
    kIdentifierChar = 4,
    kNumberChar = 8,
};

// Computed at compile time. Bytes 128 to 255 get no class, so outside quotes a non-ASCII byte
// cannot begin a word and nextToken rejects it.
constexpr std::array<unsigned char, 256> makeByteClasses()
{
    std::array<unsigned char, 256> classes {};
    for (unsigned char c : {' ', '\t', '\v', '\f', '\r'})
        classes[c] |= kInlineSpace;
    for (int c = 0; c < 256; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (letter || c == '_' || c == '$')
            classes[c] |= kIdentifierStart;
        if (letter || digit || c == '$' || c == '-' || c == '.' || c == '/' || c == '_')
            classes[c] |= kIdentifierChar;
        if (digit || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
            classes[c] |= kNumberChar;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = makeByteClasses();

bool hasClass(unsigned char byte, ByteClass byteClass)
{
    return kByteClasses[byte] & byteClass;
}

bool isDigitByte(unsigned char byte)
{
    return byte >= '0' && byte <= '9';
}

// Any byte that is not a hex digit gives -1, which readHex4 takes as failure.
int hexValue(unsigned char byte)
{
    if (isDigitByte(byte))
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F')
        return byte - 'A' + 10;
    return -1;
}

} // namespace

// what() carries the position, such as "Expected '}' at 3:7", while the bare message, line and
// column stay separately available.
ParserError::ParserError(const std::string& message, const Token& token)
    : std::runtime_error(message + " at " + std::to_string(token.line) + ":" + std::to_string(token.column))
    , m_message(message)
    , m_line(token.line)
    , m_column(token.column)
{
}

bool isCSONIdentifierStart(unsigned char byte)
{
    return hasClass(byte, kIdentifierStart);
}

bool isCSONIdentifierChar(unsigned char byte)
{
    return hasClass(byte, kIdentifierChar);
}

// For example U+00E9 takes the two-byte branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is
// 0x29, giving 0xA9.
void appendUTF8(std::string& out, unsigned codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

// Runs of bytes that need no escape are copied with one append each; bytes of 0x80 and above count
// as plain, so UTF-8 text passes through as it is.
void writeJSONString(std::string& out, const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\')
            continue;
        out.append(text, runStart, i - runStart);
        runStart = i + 1;
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            break;
        }
    }
    out.append(text, runStart, text.size() - runStart);
    out += '"';
}

// Reading the first token here keeps the rule that current always holds the next token to parse; a
// lexing error in that token throws from the constructor.
CSONParser::CSONParser(std::string source)
    : source(std::move(source))
{
    advance();
}

// Exactly one top-level value is accepted: anything after it throws. An empty or comment-only
// source throws "Expected value", because current is End.
std::string CSONParser::parseDocument()
{
    std::string out;
    // JSON output comes out close to the input in size, so one reservation spares most regrowth.
    out.reserve(source.size());
    parseValue(out);
    if (current.kind != TokenKind::End)
        throw ParserError("Expected end of input", current);
    return out;
}

// No bounds check here; each caller tests atEnd or a known length first. A line feed restarts the
// column at 1, keeping positions one-based.
unsigned char CSONParser::consumeChar()
{
    const auto byte = static_cast<unsigned char>(source[index++]);
    if (byte == '\n') {
        ++m_line;
        m_column = 1;
    } else {
        ++m_column;
    }
    return byte;
}

// Stamps the reader's present position, for errors raised in the middle of a token, such as an
// unterminated string.
Token CSONParser::tokenHere(TokenKind kind) const
{
    Token token;
    token.kind = kind;
    token.line = m_line;
    token.column = m_column;
    return token;
}

void CSONParser::advance()
{
    nextToken(current);
}

// Inline spaces move index and column directly; line feeds go through consumeChar so that the line
// count rises.
void CSONParser::skipWhitespaceAndComments()
{
    const std::size_t size = source.size();
    while (index < size) {
        const unsigned char byte = peek();
        if (hasClass(byte, kInlineSpace)) {
            ++index;
            ++m_column;
        } else if (byte == '\n') {
            consumeChar();
        } else if (byte == '#' || (byte == '/' && peek(1) == '/')) {
            // The line feed stays for the white-space rule, which counts the line.
            const void* lineFeed = std::memchr(source.data() + index, '\n', size - index);
            const std::size_t end
                = lineFeed ? std::size_t(static_cast<const char*>(lineFeed) - source.data()) : size;
            m_column += end - index;
            index = end;
        } else if (byte == '/' && peek(1) == '*') {
            consumeChar();
            consumeChar();
            while (!atEnd() && !(peek() == '*' && peek(1) == '/'))
                consumeChar();
            if (!atEnd()) {
                consumeChar();
                consumeChar();
            }
        } else {
            return;
        }
    }
}

// The position is taken after the blanks are skipped, so a token's line and column name its first
// byte; at the end of input the token is End at that spot.
void CSONParser::nextToken(Token& token)
{
    skipWhitespaceAndComments();
    token.kind = TokenKind::End;
    token.text.clear();
    token.line = m_line;
    token.column = m_column;
    if (atEnd())
        return;

    const unsigned char byte = consumeChar();
    switch (byte) {
    case '{':
        token.kind = TokenKind::ObjectOpen;
        return;
    case '}':
        token.kind = TokenKind::ObjectClose;
        return;
    case '[':
        token.kind = TokenKind::ArrayOpen;
        return;
    case ']':
        token.kind = TokenKind::ArrayClose;
        return;
    case ':':
        token.kind = TokenKind::Colon;
        return;
    case ',':
        token.kind = TokenKind::Comma;
        return;
    case '"':
        readString(token);
        return;
    default:
        break;
    }
    // Only '-' or a digit opens a number; '+' and '.' do not, so ".5" and "+1" throw as unexpected
    // characters.
    if (byte == '-' || isDigitByte(byte)) {
        token.text += char(byte);
        readNumber(token);
        return;
    }
    if (isCSONIdentifierStart(byte)) {
        token.text += char(byte);
        readWord(token);
        return;
    }
    throw ParserError(std::string("Unexpected character '") + char(byte) + "'", token);
}

// Quoted strings may span lines: a raw line feed is kept in the text.
void CSONParser::readString(Token& token)
{
    token.kind = TokenKind::String;
    std::string& text = token.text;
    for (;;) {
        // Copy the run of plain bytes in one go; only quotes, backslashes and
        // line feeds need a closer look.
        std::size_t runEnd = index;
        while (runEnd < source.size()) {
            const char byte = source[runEnd];
            if (byte == '"' || byte == '\\' || byte == '\n')
                break;
            ++runEnd;
        }
        text.append(source, index, runEnd - index);
        m_column += runEnd - index;
        index = runEnd;

        // Running out before the closing quote throws at the end-of-input position.
        if (atEnd())
            throw ParserError("Unterminated string", tokenHere(TokenKind::End));
        const unsigned char byte = consumeChar();
        if (byte == '"')
            return;
        if (byte == '\n') {
            text += '\n';
            continue;
        }
        // A backslash.
        if (atEnd()) {
            text += '\\';
            continue;
        }
        const unsigned char escaped = consumeChar();
        switch (escaped) {
        case 'b':
            text += '\b';
            break;
        case 'f':
            text += '\f';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        case 't':
            text += '\t';
            break;
        case 'u': {
            unsigned unit = 0;
            if (!readHex4(index, unit)) {
                text += 'u';
                break;
            }
            for (int i = 0; i < 4; ++i)
                consumeChar();
            unsigned codePoint = unit;
            unsigned low = 0;
            if (unit >= 0xD800 && unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u'
                && readHex4(index + 2, low) && low >= 0xDC00 && low <= 0xDFFF) {
                for (int i = 0; i < 6; ++i)
                    consumeChar();
                codePoint = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
            }
            appendUTF8(text, codePoint);
            break;
        }
        default:
            text += char(escaped);
            break;
        }
    }
}

// Only looks ahead; the caller consumes the digits after a success.
bool CSONParser::readHex4(std::size_t at, unsigned& unit) const
{
    if (at + 4 > source.size())
        return false;
    unsigned value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hexValue(static_cast<unsigned char>(source[at + i]));
        if (digit < 0)
            return false;
        value = value * 16 + unsigned(digit);
    }
    unit = value;
    return true;
}

// The leading '-' or digit is already in the text; this takes the longest run of number bytes,
// which parseValue then writes to the JSON as read.
void CSONParser::readNumber(Token& token)
{
    token.kind = TokenKind::Number;
    const std::size_t start = index;
    while (!atEnd() && hasClass(peek(), kNumberChar))
        ++index;
    token.text.append(source, start, index - start);
    m_column += index - start;
}

// Words may hold '-', '.', '/' and '$', as in font-size or src/main. true and false stay booleans,
// null and none become null, and any other word is a string.
void CSONParser::readWord(Token& token)
{
    const std::size_t start = index;
    while (!atEnd() && hasClass(peek(), kIdentifierChar))
        ++index;
    token.text.append(source, start, index - start);
    m_column += index - start;

    const std::string& word = token.text;
    if (word == "true" || word == "false")
        token.kind = TokenKind::Boolean;
    else if (word == "null" || word == "none")
        token.kind = TokenKind::Null;
    else
        token.kind = TokenKind::Word;
}

// Advances only on a match; otherwise throws at the current token.
void CSONParser::expect(TokenKind kind, const char* message)
{
    if (current.kind != kind)
        throw ParserError(message, current);
    advance();
}

// Bounds the recursion through parseObject and parseArray; parseValue lowers the depth again after
// each nested value returns.
void CSONParser::enterNesting()
{
    if (depth >= kMaxNestingDepth)
        throw ParserError("Nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels", current);
    ++depth;
}

// Each case leaves current on the token after the value. An unquoted word is written as a JSON
// string, just like a quoted one.
void CSONParser::parseValue(std::string& out)
{
    switch (current.kind) {
    case TokenKind::Number:
    case TokenKind::Boolean:
        out += current.text;
        advance();
        return;
    case TokenKind::Null:
        out += "null";
        advance();
        return;
    case TokenKind::Word:
    case TokenKind::String:
        writeJSONString(out, current.text);
        advance();
        return;
    case TokenKind::ObjectOpen:
        enterNesting();
        advance();
        parseObject(out);
        --depth;
        return;
    case TokenKind::ArrayOpen:
        enterNesting();
        advance();
        parseArray(out);
        --depth;
        return;
    default:
        throw ParserError("Expected value", current);
    }
}

// Commas are optional and may repeat. Reaching End before '}' leaves the loop, and expect then
// throws.
void CSONParser::parseObject(std::string& out)
{
    out += '{';
    bool first = true;
    bool shorthandSeen = false;
    auto beginMember = [&] {
        if (!first)
            out += ',';
        first = false;
    };

    for (;;) {
        const TokenKind kind = current.kind;
        if (kind == TokenKind::Comma) {
            advance();
            continue;
        }
        if (kind == TokenKind::End || kind == TokenKind::ObjectClose)
            break;

        if (kind != TokenKind::Word && kind != TokenKind::String) {
            // A value where a key belongs: the command of the shorthand form.
            if (shorthandSeen)
                throw ParserError("Unexpected object value", current);
            beginMember();
            out += "\"#\":";
            parseValue(out);
            shorthandSeen = true;
            continue;
        }

        // Moving current out is harmless: nextToken resets its kind and clears its text before
        // filling it again.
        Token key = std::move(current);
        advance();
        if (current.kind == TokenKind::Colon) {
            advance();
            // Members are written in source order, and duplicate keys are kept as they appear.
            beginMember();
            writeJSONString(out, key.text);
            out += ':';
            parseValue(out);
            continue;
        }
        // A key with no colon after it is the shorthand command, stored under "#": {save, key: 1}
        // gives {"#":"save","key":1}. A second shorthand throws.
        if (shorthandSeen)
            throw ParserError("Only one shorthand command is allowed", key);
        beginMember();
        out += "\"#\":";
        writeJSONString(out, key.text);
        shorthandSeen = true;
    }
    expect(TokenKind::ObjectClose, "Expected '}'");
    out += '}';
}

// As in objects, commas are optional and may repeat: [1 2,,3] gives [1,2,3].
void CSONParser::parseArray(std::string& out)
{
    out += '[';
    bool first = true;
    for (;;) {
        const TokenKind kind = current.kind;
        if (kind == TokenKind::Comma) {
            advance();
            continue;
        }
        if (kind == TokenKind::End || kind == TokenKind::ArrayClose)
            break;
        if (!first)
            out += ',';
        first = false;
        parseValue(out);
    }
    expect(TokenKind::ArrayClose, "Expected ']'");
    out += ']';
}

} // namespace tollvera
