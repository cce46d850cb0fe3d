// The table of built-in modes and building a mode from its parsed file.
#include "settings/LanguageMode.h"

#include "settings/SettingValues.h"

namespace
{

// Lower-casing happens before insertion, so with lowerCase true the list ["CPP", "cpp"] becomes
// the one entry "cpp". With it false, both stay as separate entries. Duplicates collapse either
// way.
QSet<QString> toSet(const QStringList& list, bool lowerCase)
{
    QSet<QString> set;
    set.reserve(list.size());
    for (const QString& item : list)
        set.insert(lowerCase ? item.toLower() : item);
    return set;
}

// Both list kinds are accepted because a parsed value may carry either. toList() then yields the
// elements of both alike.
bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

// A list whose every element is a list of texts; any other shape counts as
// no block comments at all. Elements of exactly two texts become pairs.
QList<BlockComment> blockCommentsFrom(const QVariant& value)
{
    if (!isList(value))
        return {};
    QList<BlockComment> pairs;
    for (const QVariant& element : value.toList()) {
        // A single element that is not a list discards every pair collected so far, not only
        // itself.
        if (!isList(element))
            return {};
        const QVariantList parts = element.toList();
        for (const QVariant& part : parts) {
            if (part.typeId() != QMetaType::QString)
                return {};
        }
        // Well-shaped elements of another length, such as ["#"] or three texts, are skipped
        // without a word while the other elements are kept.
        if (parts.size() == 2)
            pairs.append({parts[0].toString(), parts[1].toString()});
    }
    return pairs;
}

} // namespace

const QList<LanguageMode::TableEntry>& LanguageMode::modeTable()
{
    // Built once, on the first call. loadLanguageModes walks this order, so it is also the order
    // languageModeIn searches extensions: the first mode claiming an extension wins.
    static const QList<TableEntry> table {
        {QStringLiteral("cpp"), QStringLiteral("C++")},
        {QStringLiteral("python"), QStringLiteral("Python")},
        {QStringLiteral("swift"), QStringLiteral("Swift")},
        {QStringLiteral("javascript"), QStringLiteral("JavaScript")},
        {QStringLiteral("json"), QStringLiteral("JSON")},
        {QStringLiteral("cson"), QStringLiteral("CSON")},
        {QStringLiteral("rust"), QStringLiteral("Rust")},
        {QStringLiteral("perl"), QStringLiteral("Perl")},
        {QStringLiteral("html"), QStringLiteral("HTML")},
        {QStringLiteral("java"), QStringLiteral("Java")},
        {QStringLiteral("go"), QStringLiteral("Go")},
        {QStringLiteral("typescript"), QStringLiteral("TypeScript")},
        {QStringLiteral("shell"), QStringLiteral("Shell")},
        {QStringLiteral("css"), QStringLiteral("CSS")},
        {QStringLiteral("markdown"), QStringLiteral("Markdown")},
        {QStringLiteral("csharp"), QStringLiteral("C#")},
        {QStringLiteral("kotlin"), QStringLiteral("Kotlin")},
        {QStringLiteral("sql"), QStringLiteral("SQL")},
        {QStringLiteral("yaml"), QStringLiteral("YAML")},
        {QStringLiteral("toml"), QStringLiteral("TOML")},
    };
    return table;
}

std::optional<LanguageMode> LanguageMode::initFromDictionary(const QVariantMap& dictionary)
{
    // Without an id that reads as a text, no mode is made, whatever else the dictionary holds.
    const auto id = settingString(dictionary.value(QStringLiteral("id")));
    if (!id)
        return std::nullopt;
    LanguageMode mode;
    mode.id = *id;
    // The name falls back to the raw id, not the table's display name. A file with id "go" and no
    // name gets the name "go", not "Go".
    mode.name = settingString(dictionary.value(QStringLiteral("name"))).value_or(*id);
    // Extensions and types are lower-cased to match the lower-cased extension languageModeIn looks
    // up. Keywords keep their case.
    mode.extensions = toSet(coerceSettingStringList(dictionary.value(QStringLiteral("extensions"))), true);
    mode.keywords = toSet(coerceSettingStringList(dictionary.value(QStringLiteral("keywords"))), false);
    mode.types = toSet(coerceSettingStringList(dictionary.value(QStringLiteral("types"))), true);
    mode.lineComments = coerceSettingStringList(dictionary.value(QStringLiteral("lineComments")));
    mode.stringDelimiters = coerceSettingStringList(dictionary.value(QStringLiteral("strings")));
    // An absent or empty "strings" list falls back to the double quote, the same value the field
    // starts with.
    if (mode.stringDelimiters.isEmpty())
        mode.stringDelimiters = QStringList {QStringLiteral("\"")};
    if (const auto punctuation = settingString(dictionary.value(QStringLiteral("punctuation"))))
        mode.punctuation = *punctuation;
    mode.blockComments = blockCommentsFrom(dictionary.value(QStringLiteral("blockComments")));
    return mode;
}

QString LanguageMode::displayNameForID(const QString& id)
{
    for (const TableEntry& entry : modeTable()) {
        if (entry.id == id)
            return entry.displayName;
    }
    return id;
}

// Built once on first use and shared by every file that no mode claims.
const LanguageMode& LanguageMode::plainText()
{
    static const LanguageMode mode = [] {
        LanguageMode text;
        text.id = QStringLiteral("text");
        text.name = QStringLiteral("Text");
        // Without these two clears, the member defaults would give plain text the double-quote
        // delimiter and the default punctuation.
        text.stringDelimiters.clear();
        text.punctuation.clear();
        return text;
    }();
    return mode;
}
