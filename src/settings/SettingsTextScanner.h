// A light tokenizer over the text of a settings file, following the CSON
// reader's lexical rules (comments, strings, bare words), so that the text
// edits of the settings upgrade find sections and braces only in code, never
// inside a comment or a string. It never fails: characters the reader would
// reject become single-character tokens.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct SettingsToken {
    enum class Kind {
        OpenBrace,
        CloseBrace,
        OpenBracket,
        CloseBracket,
        Colon,
        Comma,
        Word,
        String,
        Number,
        Other
    };

    Kind kind = Kind::Other;
    qsizetype start = 0; // index of the first character in the text
    qsizetype end = 0; // index just after the last character
    int depth = 0; // nesting of braces and brackets before the token
    QString value; // a word's text, or a string's text between its quotes
};

class SettingsTextScanner
{
public:
    explicit SettingsTextScanner(const QString& text);

    const QList<SettingsToken>& tokens() const { return m_tokens; }

    // The index of the token starting at `position`, or nothing when no token
    // starts there (white space, a comment, inside a string).
    std::optional<qsizetype> tokenAt(qsizetype position) const;

    // The index of the "}" closing the "{" token at `tokenIndex`, counting
    // braces only; nothing when it is not closed.
    std::optional<qsizetype> matchingCloseBrace(qsizetype tokenIndex) const;

    // A section of the top-level object: its key token at depth 1 followed by
    // a colon. `openBrace` is set when the value is an object.
    struct Section {
        qsizetype keyToken = 0;
        std::optional<qsizetype> openBrace; // token index
        std::optional<qsizetype> closeBrace; // token index
    };
    std::optional<Section> findSection(const QString& name) const;

    // The "}" token closing the top-level object, when the document is one
    // object followed by nothing but white space and comments.
    std::optional<qsizetype> topLevelCloseBrace() const;

private:
    QList<SettingsToken> m_tokens;
};
