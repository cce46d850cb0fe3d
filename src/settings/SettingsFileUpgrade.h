// Creating, moving and upgrading the user's settings file. The upgrade works
// on the file's text, not on parsed data, so the user's layout and comments
// survive: it removes obsolete sections, adds default lines a section lacks
// and appends whole sections that are missing, and writes the file back only
// when its text changed and the result still reads as the same settings.
//
// Layout the text operations expect (and the defaults are written in): one
// top-level object; each section a line of two spaces, the name and ": {",
// entries indented by four spaces, and a closing line of two spaces and "}";
// sections separated by one blank line.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Default lines of the sections, in order, without indentation.
const QStringList& defaultEditorLines(); // 9
const QStringList& defaultTerminalLines(); // 5
const QStringList& defaultSidebarLines(); // 1
const QStringList& defaultSwatchLines(); // 16
const QStringList& defaultKeyLines(); // 85
// Colour lines: all 47 (the built-in text), the 41 of a new colours section,
// the 34 added to an existing colours section.
const QStringList& colorLinesAll();
const QStringList& colorLinesForNewSection();
const QStringList& colorLinesForUpgrade();

// A section's text: the header line, its lines indented by four spaces and
// the closing line, joined by line feeds, with no line feed at the end.
QString settingsSectionText(const QString& name, const QStringList& lines);
QString defaultKeysSectionText();
QString defaultToolbarSectionText();
// The settings text used when the resources hold no default settings file.
QString builtInDefaultSettingsText();

// Text operations; each returns the text unchanged when it cannot find what
// it looks for. Sections and braces are found only in code, never inside
// comments or strings.
QString removeObsoleteSettingsSections(const QString& text);
QString removeSettingsSection(const QString& name, const QString& text);
std::optional<qsizetype> matchingBraceIndex(const QString& text, qsizetype openIndex);
QStringList missingSettingLines(const QStringList& table, const QString& text);
bool isSettingLineMissing(const QString& line, const QString& text);
QString insertLinesIntoSection(const QStringList& lines, const QString& name, const QString& text);
qsizetype indexBeforeTrailingBlanks(qsizetype index, const QString& text);
QStringList missingDefaultSections(const QString& text);
QString insertSettingsSections(const QStringList& sections, const QString& text);

// Rewrites the key lines older default files shipped with (Home and End to
// the document's ends, Ctrl+W closing the window) into the current defaults,
// when a line still stands exactly as shipped.
QString replaceRetiredKeyLines(const QString& text);

// The whole upgrade applied to a text, without any check of the result.
QString upgradedSettingsText(const QString& text);

struct SettingsFileResult {
    bool changed = false; // the file was written
    QString error; // a file-system failure (or an undecodable file); empty on success
    QString notWrittenReason; // why an upgrade was held back, when it was

    bool ok() const { return error.isEmpty(); }
};

// Upgrades the file at `path`. The file is written only when the text
// changed, the old text was valid settings CSON, and the new text reads back
// as a dictionary that keeps every setting the old one held (obsolete
// sections aside). A file that is not valid UTF-8 is an error and untouched.
SettingsFileResult upgradeSettingsFile(const QString& path);

// Makes sure the settings file at `path` exists: creates its folder, then
// upgrades an existing file, or moves the older "preferences.cson" to `path`
// and upgrades it, or writes the default settings text.
SettingsFileResult ensureSettingsFile(const QString& path);
