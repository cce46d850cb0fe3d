// One language as the highlighter and the editor see it: id, display name,
// the extensions that select it, keyword and type lists, comment and string
// delimiters, punctuation. Built from a parsed mode file (a CSON dictionary).
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// An (open, close) pair of block-comment delimiters, e.g. "/*" and "*/".
struct BlockComment {
    QString open;
    QString close;

    friend bool operator==(const BlockComment&, const BlockComment&) = default;
};

struct LanguageMode {
    QString id;
    QString name;
    QSet<QString> extensions; // lower-cased
    QSet<QString> keywords; // case kept
    QSet<QString> types; // lower-cased
    QStringList lineComments;
    QList<BlockComment> blockComments;
    QStringList stringDelimiters {QStringLiteral("\"")};
    QString punctuation {kDefaultPunctuation.toString()};

    // Punctuation of a mode whose file names none.
    static constexpr QStringView kDefaultPunctuation = u"{}[]();:,.+-*/%=<>!&|^~?";

    // One row of the table of the built-in modes.
    struct TableEntry {
        QString id;
        QString displayName;
    };

    // The 20 built-in modes, in load and extension-search order.
    static const QList<TableEntry>& modeTable();

    // The mode described by a parsed mode file; nothing without a text `id`.
    static std::optional<LanguageMode> initFromDictionary(const QVariantMap& dictionary);

    // The display name of a built-in id; any other id is returned unchanged.
    static QString displayNameForID(const QString& id);

    // The mode of files no mode claims: id "text", name "Text", nothing else.
    static const LanguageMode& plainText();

    friend bool operator==(const LanguageMode&, const LanguageMode&) = default;
};
