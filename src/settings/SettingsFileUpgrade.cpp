// The settings file's default texts, its text-level upgrade and bootstrap.
#include "settings/SettingsFileUpgrade.h"

#include "settings/EditorTheme.h"
#include "settings/LineBreaks.h"
#include "settings/PreferencesStore.h"
#include "settings/SettingsFileIO.h"
#include "settings/SettingsTextScanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QVariantMap>

namespace
{

// These sections are no longer read. They are removed from the text and also from the parsed old
// settings before comparing, so their removal is not counted as a lost setting.
const QStringList kObsoleteSections {QStringLiteral("extensionModes"), QStringLiteral("languageExtensions")};

QString colorLine(const EditorTheme::ColorKey& color)
{
    // Builds one line in the form key: "default text", quoted, unindented and ready for
    // settingsSectionText or insertLinesIntoSection.
    return QStringLiteral("%1: \"%2\"").arg(color.key, color.defaultText);
}

// Colour lines for keys of the named-colour table, then all 16 ANSI colours.
QStringList colorLinesFor(const QStringList& keys)
{
    // A key with no entry in the named-colour table adds no line. The ANSI lines are appended
    // whatever keys are asked for.
    QStringList lines;
    for (const QString& key : keys) {
        for (const EditorTheme::ColorKey& color : EditorTheme::namedColorKeys()) {
            if (color.key == key)
                lines.append(colorLine(color));
        }
    }
    for (const EditorTheme::ColorKey& color : EditorTheme::ansiColorKeys())
        lines.append(colorLine(color));
    return lines;
}

// The colour keys in the order the settings file lists them, and which of
// them a new "colors" section and an upgrade of an existing one write.
struct ColorLineKey {
    const char* key;
    // Rows with this flag go into a "colors" section created from scratch by
    // missingDefaultSections.
    bool inNewSection;
    // Rows with this flag are added to an existing "colors" section when their key is absent from
    // the text.
    bool inUpgrade;
};

// The row order is the order of the lines in the written section. colorLinesWhere picks rows
// through a pointer to one of the two flags.
constexpr ColorLineKey kColorLineKeys[] = {
    {"background", true, true},
    {"foreground", true, true},
    {"gutter", true, true},
    {"selection", true, true},
    {"sidebarBackground", true, true},
    {"panelBackground", true, true},
    {"accent", true, true},
    {"keyword", true, false},
    {"string", true, false},
    {"comment", true, false},
    {"number", true, false},
    {"identifier", true, false},
    {"type", true, false},
    {"className", true, false},
    {"functionName", true, false},
    {"methodName", true, false},
    {"propertyName", true, true},
    {"macro", true, false},
    {"preprocessor", true, false},
    {"constant", true, true},
    {"decorator", true, true},
    {"operator", true, false},
    {"punctuation", true, false},
    {"terminalForeground", true, true},
    {"terminalBackground", true, true},
    {"toolbarForeground", false, true},
    {"cursor", false, true},
    {"gitAdded", false, true},
    {"gitModified", false, true},
    {"gitRemoved", false, true},
    {"link", false, true},
};

// A null member selects every row; colorLinesAll uses this for the built-in default file.
QStringList colorLinesWhere(bool ColorLineKey::*member)
{
    QStringList keys;
    for (const ColorLineKey& row : kColorLineKeys) {
        if (member == nullptr || row.*member)
            keys.append(QLatin1String(row.key));
    }
    return colorLinesFor(keys);
}

// True when `section` is a line of two spaces and the key at `keyStart`,
// after a line feed: the only header form that is removed.
bool isTwoSpaceHeader(const QString& text, qsizetype keyStart)
{
    // keyStart >= 3 is tested first, so the three look-behind indexes stay inside the text.
    return keyStart >= 3 && text[keyStart - 1] == u' ' && text[keyStart - 2] == u' '
        && text[keyStart - 3] == u'\n';
}

bool sectionPresent(const QString& name, const SettingsTextScanner& scanner)
{
    return scanner.findSection(name).has_value();
}

// True when every setting `before` holds is still in `after`, unchanged.
bool keepsSettings(const QVariant& before, const QVariant& after)
{
    // Maps are compared key by key, recursively, so the upgraded side may hold extra keys and
    // whole extra sections. Any other value, lists included, must be equal as a whole.
    if (before.typeId() == QMetaType::QVariantMap) {
        if (after.typeId() != QMetaType::QVariantMap)
            return false;
        const QVariantMap old = before.toMap();
        const QVariantMap now = after.toMap();
        for (auto it = old.constBegin(); it != old.constEnd(); ++it) {
            const auto found = now.constFind(it.key());
            if (found == now.constEnd() || !keepsSettings(it.value(), found.value()))
                return false;
        }
        return true;
    }
    // Example: before {editor: {fontSize: 14}} against after {editor: {fontSize: 14, tabWidth: 2}}
    // keeps the settings, while after {editor: {fontSize: 13}} does not.
    return before == after;
}

// The map is taken by value, so the caller's copy keeps the obsolete sections.
QVariant withoutObsoleteSections(QVariantMap settings)
{
    for (const QString& name : kObsoleteSections)
        settings.remove(name);
    return settings;
}

// Key lines that older default files carried and that the Linux key table
// binds differently: Home and End move within the line, Ctrl+W closes a tab.
// A line still written exactly as it was shipped is the old default, never a
// choice of the user's, and is rewritten; any edited line is left alone.
struct RetiredKeyLine {
    const char* shipped;
    const char* current;
};

// Each pair holds the exact shipped text and its replacement. replaceRetiredKeyLines applies them
// in this order over the whole text.
constexpr RetiredKeyLine kRetiredKeyLines[] = {
    {"home: {setCursor cursor: 0}", "home: {lineBegin}"},
    {"end: {setCursor cursor: -1}", "end: {lineEnd}"},
    {"\"cmd+shift+w\": {closeFile}", "\"cmd+shift+w\": {closeWindow}"},
    {"\"cmd+w\": {closeWindow}", "\"cmd+w\": {closeFile}"},
};

} // namespace

// Each pattern is anchored to a whole line with MultilineOption. The leading blanks (\1) and the
// trailing blanks and carriage return (\2) are kept, so "    home: {setCursor cursor: 0}\r"
// becomes "    home: {lineBegin}\r". A line with anything else on it does not match.
QString replaceRetiredKeyLines(const QString& text)
{
    QString result = text;
    for (const RetiredKeyLine& line : kRetiredKeyLines) {
        // escape makes the braces, quotes and plus signs of the shipped text match literally.
        const QRegularExpression shipped(QStringLiteral("^([ \\t]*)")
                + QRegularExpression::escape(QLatin1String(line.shipped)) + QStringLiteral("([ \\t\\r]*)$"),
            QRegularExpression::MultilineOption);
        result.replace(shipped, QStringLiteral("\\1") + QLatin1String(line.current) + QStringLiteral("\\2"));
    }
    return result;
}

const QStringList& defaultEditorLines()
{
    // Each entry is one unindented "key: value" line. The tables are function-local statics, built
    // once on first call and shared by reference. isSettingLineMissing tests only the part up to
    // the first colon.
    static const QStringList lines {
        QStringLiteral("fontName: \"monospace\""),
        QStringLiteral("fontSize: 13"),
        QStringLiteral("gutterFontSize: 9"),
        QStringLiteral("tabWidth: 2"),
        QStringLiteral("columnWidth: 80"),
        QStringLiteral("maxEditors: 4"),
        QStringLiteral("autoSaveOnFocusLoss: true"),
        QStringLiteral("showPathInTitleBar: true"),
        QStringLiteral("confirmQuit: true"),
    };
    return lines;
}

const QStringList& defaultTerminalLines()
{
    static const QStringList lines {
        QStringLiteral("fontName: \"\""),
        QStringLiteral("fontSize: 12"),
        QStringLiteral("wordCharacters: \"-./_\""),
        QStringLiteral("historyLines: 10000"),
        QStringLiteral("saveHistoryLines: 1000"),
    };
    return lines;
}

const QStringList& defaultSidebarLines()
{
    static const QStringList lines {QStringLiteral("fontSize: 13")};
    return lines;
}

const QStringList& defaultSwatchLines()
{
    static const QStringList lines {
        QStringLiteral("red: \"#3A2328\""),
        QStringLiteral("rust: \"#3B2A20\""),
        QStringLiteral("orange: \"#3E2C1B\""),
        QStringLiteral("amber: \"#3A3222\""),
        QStringLiteral("olive: \"#31351F\""),
        QStringLiteral("green: \"#22332A\""),
        QStringLiteral("teal: \"#1F3837\""),
        QStringLiteral("cyan: \"#1D3542\""),
        QStringLiteral("blue: \"#20304A\""),
        QStringLiteral("indigo: \"#272A4A\""),
        QStringLiteral("purple: \"#2E2440\""),
        QStringLiteral("magenta: \"#3A2240\""),
        QStringLiteral("rose: \"#3D2433\""),
        QStringLiteral("brown: \"#332920\""),
        QStringLiteral("slate: \"#2A3140\""),
        QStringLiteral("gray: \"#2E2E33\""),
    };
    return lines;
}

const QStringList& defaultKeyLines()
{
    // Quoted keys keep their quotes in the text that is searched for, so "cmd+c" is found only
    // when written in quotes, exactly as here.
    static const QStringList lines {
        QStringLiteral("left: {moveCursor offset: -1}"),
        QStringLiteral("right: {moveCursor offset: 1}"),
        QStringLiteral("backspace: {erase}"),
        QStringLiteral("\"opt+backspace\": {eraseWord}"),
        QStringLiteral("\"cmd+backspace\": {eraseFullWord}"),
        QStringLiteral("\"opt+left\": {skipWord forward: false}"),
        QStringLiteral("\"opt+right\": {skipWord}"),
        QStringLiteral("\"cmd+c\": {copy}"),
        QStringLiteral("\"cmd+v\": {paste}"),
        QStringLiteral("\"cmd+x\": {cut}"),
        QStringLiteral("\"cmd+d\": {duplicate}"),
        QStringLiteral("pageup: {page down: false}"),
        QStringLiteral("pagedown: {page}"),
        QStringLiteral("up: {line down: false}"),
        QStringLiteral("down: {line}"),
        QStringLiteral("return: {newLine}"),
        QStringLiteral("\"cmd+[\": {unindent}"),
        QStringLiteral("\"cmd+]\": {indent}"),
        QStringLiteral("tab: {autocomplete}"),
        QStringLiteral("\"ctrl+a\": {lineBegin}"),
        QStringLiteral("\"ctrl+e\": {lineEnd}"),
        QStringLiteral("f5: {setMarker}"),
        QStringLiteral("f6: {selectFromMarker}"),
        QStringLiteral("\"ctrl+shift+f6\": [{selectFromMarker} {copy} {deselect}]"),
        QStringLiteral("\"cmd+k,shift+f6\": [{selectFromMarker} {copy} {deselect}]"),
        QStringLiteral("\"ctrl+shift+f7\": {timestamp}"),
        QStringLiteral("\"cmd+k,shift+f7\": {timestamp}"),
        QStringLiteral("escape: {deselect}"),
        QStringLiteral("\"cmd+z\": {undo}"),
        QStringLiteral("\"cmd+y\": {redo}"),
        QStringLiteral("f8: {selectWord}"),
        QStringLiteral("\"shift+f8\": {selectWordAll}"),
        QStringLiteral("\"ctrl+shift+a\": {camelCase words: 2}"),
        QStringLiteral("\"cmd+k,shift+a\": {camelCase words: 2}"),
        QStringLiteral("\"ctrl+shift+s\": {camelCase words: 3}"),
        QStringLiteral("\"cmd+k,shift+s\": {camelCase words: 3}"),
        QStringLiteral("\"ctrl+shift+b\": {camelCase words: 4}"),
        QStringLiteral("\"cmd+k,shift+b\": {camelCase words: 4}"),
        QStringLiteral("\"ctrl+shift+,\": {camelCase words: 5}"),
        QStringLiteral("\"cmd+k,shift+,\": {camelCase words: 5}"),
        QStringLiteral("\"ctrl+shift+z\": {typeCase words: 2}"),
        QStringLiteral("\"cmd+k,shift+z\": {typeCase words: 2}"),
        QStringLiteral("\"ctrl+shift+x\": {typeCase words: 3}"),
        QStringLiteral("\"cmd+k,shift+x\": {typeCase words: 3}"),
        QStringLiteral("\"ctrl+shift+c\": {typeCase words: 4}"),
        QStringLiteral("\"cmd+k,shift+c\": {typeCase words: 4}"),
        QStringLiteral("\"ctrl+shift+v\": {typeCase words: 5}"),
        QStringLiteral("\"cmd+k,shift+v\": {typeCase words: 5}"),
        QStringLiteral("\"ctrl+shift+g\": {upperChar}"),
        QStringLiteral("\"cmd+k,shift+g\": {upperChar}"),
        QStringLiteral("\"ctrl+shift+h\": {lowerChar}"),
        QStringLiteral("\"cmd+k,shift+h\": {lowerChar}"),
        QStringLiteral("\"ctrl+shift+i\": {upperWord}"),
        QStringLiteral("\"cmd+k,shift+i\": {upperWord}"),
        QStringLiteral("\"ctrl+shift+k\": {allLowerWord}"),
        QStringLiteral("\"cmd+k,shift+k\": {allLowerWord}"),
        QStringLiteral("\"ctrl+shift+j\": {allUpperWord}"),
        QStringLiteral("\"cmd+k,shift+j\": {allUpperWord}"),
        QStringLiteral("\"ctrl+shift+f12\": {strip}"),
        QStringLiteral("\"cmd+k,shift+f12\": {strip}"),
        QStringLiteral("home: {lineBegin}"),
        QStringLiteral("end: {lineEnd}"),
        QStringLiteral("\"cmd+home\": {setCursor cursor: 0}"),
        QStringLiteral("\"cmd+end\": {setCursor cursor: -1}"),
        QStringLiteral("\"cmd+/\": {comment}"),
        QStringLiteral("\"cmd+a\": {selectAll}"),
        QStringLiteral("\"cmd+f\": {find}"),
        QStringLiteral("\"cmd+g\": {findAgain}"),
        QStringLiteral("\"cmd+r\": {replace}"),
        QStringLiteral("\"cmd+l\": {goto}"),
        QStringLiteral("f7: {nextGitChange}"),
        QStringLiteral("\"cmd+shift+r\": {refreshTree}"),
        QStringLiteral("\"cmd+t\": {newTerminalTab}"),
        QStringLiteral("\"cmd+w\": {closeFile}"),
        QStringLiteral("\"cmd+shift+w\": {closeWindow}"),
        QStringLiteral("\"cmd+shift+]\": {nextView}"),
        QStringLiteral("\"cmd+tab\": {nextView}"),
        QStringLiteral("\"cmd+pagedown\": {nextView}"),
        QStringLiteral("\"cmd+shift+[\": {previousView}"),
        QStringLiteral("\"cmd+shift+tab\": {previousView}"),
        QStringLiteral("\"cmd+pageup\": {previousView}"),
        QStringLiteral("\"cmd+1\": {editor1}"),
        QStringLiteral("\"cmd+2\": {editor2}"),
        QStringLiteral("\"cmd+3\": {editor3}"),
        QStringLiteral("\"cmd+4\": {editor4}"),
    };
    return lines;
}

const QStringList& colorLinesAll()
{
    // Built once on first use; the two functions below follow the same pattern with one flag each.
    static const QStringList lines = colorLinesWhere(nullptr);
    return lines;
}

const QStringList& colorLinesForNewSection()
{
    static const QStringList lines = colorLinesWhere(&ColorLineKey::inNewSection);
    return lines;
}

const QStringList& colorLinesForUpgrade()
{
    static const QStringList lines = colorLinesWhere(&ColorLineKey::inUpgrade);
    return lines;
}

QString settingsSectionText(const QString& name, const QStringList& lines)
{
    // Example: "sidebar" with "fontSize: 13" gives the three lines "  sidebar: {", "    fontSize:
    // 13" and "  }", with no trailing line feed. This two-space header is the only form
    // removeSettingsSection and insertSettingsSections recognise.
    QStringList all {QStringLiteral("  %1: {").arg(name)};
    for (const QString& line : lines)
        all.append(QStringLiteral("    ") + line);
    all.append(QStringLiteral("  }"));
    return all.join(u'\n');
}

QString defaultKeysSectionText()
{
    return settingsSectionText(QStringLiteral("keys"), defaultKeyLines());
}

QString defaultToolbarSectionText()
{
    // Built by hand because its items value is a list spread over several lines, not key: value
    // lines.
    return QStringList {
        QStringLiteral("  toolbar: {"),
        QStringLiteral("    items: ["),
        QStringLiteral("      openFolder openFile save quickOpen find terminal newView goto emoji"),
        QStringLiteral("      toggleTree refreshTree"),
        QStringLiteral("    ]"),
        QStringLiteral("  }"),
    }
        .join(u'\n');
}

QString builtInDefaultSettingsText()
{
    // The toolbar section is not in this list, so only missingDefaultSections, during an upgrade,
    // adds it.
    const QStringList sections {
        settingsSectionText(QStringLiteral("editor"), defaultEditorLines()),
        settingsSectionText(QStringLiteral("terminal"), defaultTerminalLines()),
        settingsSectionText(QStringLiteral("sidebar"), defaultSidebarLines()),
        settingsSectionText(QStringLiteral("swatches"), defaultSwatchLines()),
        settingsSectionText(QStringLiteral("colors"), colorLinesAll()),
        defaultKeysSectionText(),
    };
    return QStringLiteral("{\n") + sections.join(QStringLiteral("\n\n")) + QStringLiteral("\n}");
}

QString removeObsoleteSettingsSections(const QString& text)
{
    QString result = text;
    // Each removal scans the text again, because the previous removal shifts every offset.
    for (const QString& name : kObsoleteSections)
        result = removeSettingsSection(name, result);
    return result;
}

QString removeSettingsSection(const QString& name, const QString& text)
{
    // The text is returned unchanged when the section is absent, has no closing brace, or is not a
    // bare key on a "\n  name:" line. A quoted or differently indented section is therefore never
    // cut.
    const SettingsTextScanner scanner(text);
    const auto section = scanner.findSection(name);
    if (!section || !section->closeBrace)
        return text;
    const SettingsToken& key = scanner.tokens()[section->keyToken];
    // Only a bare key written as a two-space header line: "\n  name:".
    if (key.kind != SettingsToken::Kind::Word || !isTwoSpaceHeader(text, key.start) || key.end >= text.size()
        || text[key.end] != u':')
        return text;
    // Starting at the header's two spaces keeps the line feed before them.
    qsizetype start = key.start - 2;
    qsizetype end = scanner.tokens()[*section->closeBrace].end;
    // Whitespace after the closing brace is swallowed up to and including the first of two line
    // feeds in a row. Example: "{\n  a: {\n  }\n\n  b: 1\n}" stops at the second line feed; the
    // step below then drops the line feed before the header, giving "{\n  b: 1\n}".
    while (end < text.size() && text[end].isSpace()) {
        if (isUnicodeNewline(text[end]) && end + 1 < text.size() && isUnicodeNewline(text[end + 1])) {
            ++end;
            break;
        }
        ++end;
    }
    if (start > 0 && isUnicodeNewline(text[start - 1]) && end < text.size() && isUnicodeNewline(text[end]))
        --start;
    return text.left(start) + text.mid(end);
}

std::optional<qsizetype> matchingBraceIndex(const QString& text, qsizetype openIndex)
{
    // The result is the start offset of the matching close brace. It is nothing when the scanner
    // finds no token at openIndex or no brace closing it.
    const SettingsTextScanner scanner(text);
    const auto open = scanner.tokenAt(openIndex);
    if (!open)
        return std::nullopt;
    const auto close = scanner.matchingCloseBrace(*open);
    if (!close)
        return std::nullopt;
    return scanner.tokens()[*close].start;
}

QStringList missingSettingLines(const QStringList& table, const QString& text)
{
    QStringList missing;
    // The table's order is kept in the result.
    for (const QString& line : table) {
        if (isSettingLineMissing(line, text))
            missing.append(line);
    }
    return missing;
}

bool isSettingLineMissing(const QString& line, const QString& text)
{
    // The test is by key only and over the whole text. "fontSize: 13" counts as present when
    // "fontSize:" appears anywhere, with any value or in another section, so an edited value is
    // never added a second time.
    const qsizetype colon = line.indexOf(u':');
    // A line with no colon is searched for whole, followed by a colon.
    const QString key = (colon < 0 ? line : line.left(colon)) + u':';
    return !text.contains(key);
}

QString insertLinesIntoSection(const QStringList& lines, const QString& name, const QString& text)
{
    // New lines go after the section's last content, just before its closing brace, indented by
    // four spaces. Nothing changes when the section is missing or unclosed.
    const SettingsTextScanner scanner(text);
    const auto section = scanner.findSection(name);
    if (!section || !section->closeBrace)
        return text;
    // Backing over blanks puts the lines before the brace's indentation. In "    x: 1\n  }" they
    // land between the line feed and "  }", and the brace keeps its two spaces.
    const qsizetype position = indexBeforeTrailingBlanks(scanner.tokens()[*section->closeBrace].start, text);
    QStringList indented;
    for (const QString& line : lines)
        indented.append(QStringLiteral("    ") + line);
    QString result = text.left(position);
    // When the brace shares a line with earlier content, a line feed comes first, so the new lines
    // start on their own line.
    if (position > 0 && !isUnicodeNewline(text[position - 1]))
        result += u'\n';
    result += indented.join(u'\n') + u'\n' + text.mid(position);
    return result;
}

qsizetype indexBeforeTrailingBlanks(qsizetype index, const QString& text)
{
    // Only spaces and tabs are skipped, not line feeds, so the result never moves onto an earlier
    // line.
    qsizetype i = std::clamp<qsizetype>(index, 0, text.size());
    while (i > 0 && (text[i - 1] == u' ' || text[i - 1] == u'\t'))
        --i;
    return i;
}

QStringList missingDefaultSections(const QString& text)
{
    // The text is scanned once. The order of the add calls is the order in which the missing
    // sections are inserted. A new "colors" section gets the new-section subset, not the full list
    // that the built-in file uses.
    const SettingsTextScanner scanner(text);
    QStringList sections;
    auto add = [&](const char* name, const QString& sectionText) {
        if (!sectionPresent(QLatin1String(name), scanner))
            sections.append(sectionText);
    };
    add("editor", settingsSectionText(QStringLiteral("editor"), defaultEditorLines()));
    add("sidebar", settingsSectionText(QStringLiteral("sidebar"), defaultSidebarLines()));
    add("swatches", settingsSectionText(QStringLiteral("swatches"), defaultSwatchLines()));
    add("terminal", settingsSectionText(QStringLiteral("terminal"), defaultTerminalLines()));
    add("toolbar", defaultToolbarSectionText());
    add("colors", settingsSectionText(QStringLiteral("colors"), colorLinesForNewSection()));
    add("keys", defaultKeysSectionText());
    return sections;
}

QString insertSettingsSections(const QStringList& sections, const QString& text)
{
    // The placement order is: in front of a keys section written as a two-space header, else
    // before the top-level closing brace, else at the end of the text.
    if (sections.isEmpty())
        return text;
    const QString block = sections.join(QStringLiteral("\n\n"));
    const SettingsTextScanner scanner(text);
    if (const auto keys = scanner.findSection(QStringLiteral("keys"))) {
        const SettingsToken& key = scanner.tokens()[keys->keyToken];
        if (key.kind == SettingsToken::Kind::Word && isTwoSpaceHeader(text, key.start)) {
            // at is the line feed before "  keys:". The block follows the previous line after one
            // blank line, and the keys header then comes on the next line.
            const qsizetype at = key.start - 3;
            return text.left(at) + QStringLiteral("\n\n") + block + text.mid(at);
        }
    }
    if (const auto close = scanner.topLevelCloseBrace()) {
        const qsizetype at = scanner.tokens()[*close].start;
        // The trailing line feed keeps the closing brace on its own line.
        return text.left(at) + QStringLiteral("\n\n") + block + u'\n' + text.mid(at);
    }
    return text + QStringLiteral("\n\n") + block + u'\n';
}

QString upgradedSettingsText(const QString& original)
{
    // The order is: obsolete sections out, retired key lines rewritten, missing lines filled into
    // existing sections, then whole missing sections added. Sections added last already carry
    // their full default lines, so they are not filled again.
    QString text = replaceRetiredKeyLines(removeObsoleteSettingsSections(original));
    struct Row {
        const char* section;
        const QStringList& lines;
    };
    const Row rows[] = {
        {"editor", defaultEditorLines()},
        {"terminal", defaultTerminalLines()},
        {"sidebar", defaultSidebarLines()},
        {"colors", colorLinesForUpgrade()},
        {"keys", defaultKeyLines()},
    };
    for (const Row& row : rows) {
        const QString name = QLatin1String(row.section);
        // A fresh scanner is built for each row, because earlier insertions changed the text and
        // its offsets.
        if (!sectionPresent(name, SettingsTextScanner(text)))
            continue;
        const QStringList missing = missingSettingLines(row.lines, text);
        if (!missing.isEmpty())
            text = insertLinesIntoSection(missing, name, text);
    }
    return insertSettingsSections(missingDefaultSections(text), text);
}

// The file is written only when it is readable UTF-8 without NUL, parses as a CSON map, actually
// changes, and keeps every old setting after reparsing. Refusals go in notWrittenReason; read and
// write failures go in error.
SettingsFileResult upgradeSettingsFile(const QString& path)
{
    SettingsFileResult result;
    // The reader keeps the byte-order mark here so it can be put back when writing.
    const TextFileRead read = readUtf8File(path, true);
    if (!read.ok()) {
        result.error = read.error;
        return result;
    }
    // The byte-order mark, when there is one, stays in front of the text.
    QString original = read.text;
    const bool hasByteOrderMark = original.startsWith(QChar(0xFEFF));
    if (hasByteOrderMark)
        original.remove(0, 1);

    // The reader stops at a NUL character, so nothing after it counts as
    // settings: an upgrade would append sections there on every launch.
    if (const qsizetype nul = original.indexOf(QChar(0)); nul >= 0) {
        const QString before = original.left(nul);
        const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
        result.notWrittenReason
            = QStringLiteral("The settings file holds a NUL byte at line %1, column %2; the text from there "
                             "on is not read. The file was left as it is.")
                  .arg(before.count(u'\n') + 1)
                  .arg(before.mid(lineStart).toUtf8().size() + 1);
        return result;
    }
    if (!PreferencesStore::parseCSON(original)) {
        result.notWrittenReason
            = QStringLiteral("The settings file is not valid CSON; it was left as it is.");
        return result;
    }
    // The settings the upgrade must keep: the file's own, with the retired
    // default key lines already in their new form.
    const auto before = PreferencesStore::parseCSON(replaceRetiredKeyLines(original));
    // A top level that is not a map cannot be compared section by section with keepsSettings.
    if (!before || before->typeId() != QMetaType::QVariantMap) {
        result.notWrittenReason
            = QStringLiteral("The settings file is not valid CSON; it was left as it is.");
        return result;
    }
    const QString upgraded = upgradedSettingsText(original);
    // With no change nothing is written, and changed stays false.
    if (upgraded == original)
        return result;
    const auto after = PreferencesStore::parseCSON(upgraded);
    // The obsolete sections are dropped from the old settings because the upgrade removes them on
    // purpose.
    if (!after || !keepsSettings(withoutObsoleteSections(before->toMap()), *after)) {
        result.notWrittenReason = QStringLiteral(
            "The settings file could not be upgraded without changing its settings; it was left as it is.");
        return result;
    }
    const QString error
        = writeUtf8FileAtomically(path, hasByteOrderMark ? QChar(0xFEFF) + upgraded : upgraded);
    if (!error.isEmpty()) {
        result.error = error;
        return result;
    }
    result.changed = true;
    return result;
}

SettingsFileResult ensureSettingsFile(const QString& path)
{
    // The steps run in order: create the folder, upgrade an existing file, else move a legacy file
    // in place and upgrade it, else write a new file.
    SettingsFileResult result;
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        result.error = QStringLiteral("Could not create the folder \"%1\".").arg(folder);
        return result;
    }
    if (QFileInfo::exists(path))
        return upgradeSettingsFile(path);
    const QString legacy = PreferencesStore::legacySettingsFileURL();
    if (QFileInfo::exists(legacy)) {
        QFile file(legacy);
        // A rename rather than a copy, so the legacy file is gone once the move succeeds.
        if (!file.rename(path)) {
            result.error = file.errorString();
            return result;
        }
        return upgradeSettingsFile(path);
    }
    QString text = builtInDefaultSettingsText();
    // The first resource that exists is used. When it is not valid UTF-8, the built-in text stays,
    // and the second resource is not tried because of the break.
    for (const char* name : {":/Defaults/settings.cson", ":/Defaults/preferences.cson"}) {
        const QString resource = QLatin1String(name);
        if (!QFileInfo(resource).isFile())
            continue;
        const TextFileRead read = readUtf8File(resource);
        if (read.ok())
            text = read.text;
        break;
    }
    // A newly created file is written as it is, without going through the upgrade.
    result.error = writeUtf8FileAtomically(path, text);
    result.changed = result.error.isEmpty();
    return result;
}
