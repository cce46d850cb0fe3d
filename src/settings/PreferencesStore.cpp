// The preferences store: defaults, the load steps and the lookups.
#include "settings/PreferencesStore.h"

#include "settings/FontSizes.h"
#include "settings/KeyBindingValues.h"
#include "settings/SettingValues.h"
#include "settings/SettingsFileIO.h"
#include "settings/TollveraCSONBackend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace
{

// A missing section and one of the wrong type both come back as an empty map. Callers that must
// tell these apart from an empty section use hasSection.
QVariantMap sectionOf(const QVariantMap& settings, const char* name)
{
    const QVariant section = settings.value(QLatin1String(name));
    return section.typeId() == QMetaType::QVariantMap ? section.toMap() : QVariantMap();
}

// The section appliers return early on false, so a missing or non-dictionary section leaves every
// field of that section as it was.
bool hasSection(const QVariantMap& settings, const char* name)
{
    return settings.value(QLatin1String(name)).typeId() == QMetaType::QVariantMap;
}

// Narrows a parsed value to a dictionary. It gives nothing both for no value and for a top level
// of any other type.
std::optional<QVariantMap> asDictionary(const std::optional<QVariant>& value)
{
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
}

// Compares two texts by code point (QString's own order compares UTF-16
// units, which puts characters beyond the BMP before U+E000..U+FFFF).
bool lessByCodePoint(const QString& a, const QString& b)
{
    // Each text is widened to UCS-4 so that a surrogate pair compares as one code point. U+1F600
    // (UTF-16 unit 0xD83D) thus sorts after U+FF01, not before it.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

// Only the file name is searched, so dots in folder names do not count. "archive.tar.gz" gives
// "gz", while ".bashrc" and "Makefile" give nothing.
QString pathExtension(const QString& filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

} // namespace

PreferencesStore& PreferencesStore::shared()
{
    // Allocated once and never deleted, so the store is never destroyed at exit.
    static PreferencesStore* store = new PreferencesStore; // lives as long as the process
    return *store;
}

QStringList PreferencesStore::defaultToolbarItems()
{
    return {
        QStringLiteral("openFolder"),
        QStringLiteral("openFile"),
        QStringLiteral("save"),
        QStringLiteral("quickOpen"),
        QStringLiteral("find"),
        QStringLiteral("terminal"),
        QStringLiteral("newView"),
        QStringLiteral("goto"),
        QStringLiteral("emoji"),
        QStringLiteral("toggleTree"),
        QStringLiteral("refreshTree"),
    };
}

QString PreferencesStore::settingsDirectoryURL()
{
    // Computed from the home folder at the first call. A later change of home is not seen.
    static const QString path = QDir(QDir::homePath()).filePath(QStringLiteral(".tollvera-code"));
    return path;
}

QString PreferencesStore::settingsFileURL()
{
    static const QString path = QDir(settingsDirectoryURL()).filePath(QStringLiteral("settings.cson"));
    return path;
}

QString PreferencesStore::legacySettingsFileURL()
{
    static const QString path = QDir(settingsDirectoryURL()).filePath(QStringLiteral("preferences.cson"));
    return path;
}

QString PreferencesStore::modesDirectoryURL()
{
    static const QString path = QDir(settingsDirectoryURL()).filePath(QStringLiteral("modes"));
    return path;
}

QString PreferencesStore::currentSettingsFileURL()
{
    // Existence is checked on every call, so creating settings.cson while running moves later
    // reads and reloads to it.
    return QFileInfo::exists(settingsFileURL()) ? settingsFileURL() : legacySettingsFileURL();
}

// Assigning a fresh store resets every field, including the keymap, theme, language modes and
// swatches, before the layers are applied again.
void PreferencesStore::resetToDefaults()
{
    *this = PreferencesStore();
}

// Each key changes its field only when its value converts, so a later layer overrides just the
// keys it names.
void PreferencesStore::applyEditorSettings(const QVariantMap& settings)
{
    if (!hasSection(settings, "editor"))
        return;
    const QVariantMap editor = sectionOf(settings, "editor");
    if (const auto name = settingString(editor.value(QStringLiteral("fontName"))))
        editorFontName = *name;
    if (const auto size = settingDouble(editor.value(QStringLiteral("fontSize"))))
        editorFontSize = *size;
    if (const auto size = settingDouble(editor.value(QStringLiteral("gutterFontSize"))))
        editorGutterFontSize = std::isnan(*size) ? 6.0 : std::max(*size, 6.0);
    if (const auto width = settingInteger(editor.value(QStringLiteral("tabWidth"))))
        tabWidth = std::max<qint64>(*width, 1);
    if (const auto width = settingInteger(editor.value(QStringLiteral("columnWidth"))))
        columnWidth = std::max<qint64>(*width, 1);
    if (const auto count = settingInteger(editor.value(QStringLiteral("maxEditors"))))
        maxEditors = std::clamp<qint64>(*count, 1, 4);
    if (const auto on = coerceSettingBool(editor.value(QStringLiteral("autoSaveOnFocusLoss"))))
        autoSaveOnFocusLoss = *on;
    if (const auto on = coerceSettingBool(editor.value(QStringLiteral("showPathInTitleBar"))))
        showPathInTitleBar = *on;
    if (const auto on = coerceSettingBool(editor.value(QStringLiteral("confirmQuit"))))
        confirmQuit = *on;
}

void PreferencesStore::applyTerminalSettings(const QVariantMap& settings)
{
    if (!hasSection(settings, "terminal"))
        return;
    const QVariantMap terminal = sectionOf(settings, "terminal");
    if (const auto name = settingString(terminal.value(QStringLiteral("fontName"))))
        terminalFontName = *name;
    // Only the upper bound is applied here. std::min with a NaN first argument returns the NaN,
    // and terminalFont maps that to the minimum.
    if (const auto size = settingDouble(terminal.value(QStringLiteral("fontSize"))))
        terminalFontSize = std::min(*size, kMaximumTerminalFontSize);
    if (const auto characters = settingString(terminal.value(QStringLiteral("wordCharacters"))))
        terminalWordCharacters = *characters;
    if (const auto lines = settingInteger(terminal.value(QStringLiteral("historyLines"))))
        terminalHistoryLines = std::max<qint64>(*lines, 0);
    if (const auto lines = settingInteger(terminal.value(QStringLiteral("saveHistoryLines"))))
        terminalSaveHistoryLines = std::max<qint64>(*lines, 0);
    terminalSaveHistoryLines = std::min(terminalSaveHistoryLines, terminalHistoryLines);
}

void PreferencesStore::applySidebarSettings(const QVariantMap& settings)
{
    if (!hasSection(settings, "sidebar"))
        return;
    const QVariantMap sidebar = sectionOf(settings, "sidebar");
    if (const auto size = settingDouble(sidebar.value(QStringLiteral("fontSize"))))
        sidebarFontSize = std::isnan(*size) ? 8.0 : std::max(*size, 8.0);
}

void PreferencesStore::applyToolbarSettings(const QVariantMap& settings)
{
    // No section check is needed: a missing section gives an empty map, whose "items" is not a
    // list. A list replaces the toolbar whole, with non-text items dropped, so an empty list
    // empties the toolbar.
    const QVariant items = sectionOf(settings, "toolbar").value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return;
    QStringList names;
    for (const QVariant& item : items.toList()) {
        if (item.typeId() == QMetaType::QString)
            names.append(item.toString());
    }
    toolbarItems = names;
}

void PreferencesStore::applySwatches(const QVariantMap& settings)
{
    if (!hasSection(settings, "swatches"))
        return;
    // An existing section replaces the swatches whole. Non-text values and texts that are not
    // colours are dropped, so a section yielding none clears every swatch.
    QMap<QString, QColor> swatches;
    const QVariantMap section = sectionOf(settings, "swatches");
    for (auto it = section.constBegin(); it != section.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            continue;
        if (const auto color = EditorTheme::colorFromHex(it.value().toString()))
            swatches.insert(it.key(), *color);
    }
    colorSwatches = swatches;
}

void PreferencesStore::loadBundledDefaults()
{
    auto settings = asDictionary(loadBundledCSON(QStringLiteral("settings"), QStringLiteral("Defaults")));
    // The "preferences" resource is tried only when "settings" is missing, unreadable, not CSON or
    // not a dictionary.
    if (!settings)
        settings = asDictionary(loadBundledCSON(QStringLiteral("preferences"), QStringLiteral("Defaults")));
    if (!settings)
        return;
    applyEditorSettings(*settings);
    if (hasSection(*settings, "keys"))
        keymap = sectionOf(*settings, "keys");
    applyTerminalSettings(*settings);
    applySidebarSettings(*settings);
    applyToolbarSettings(*settings);
    applySwatches(*settings);
}

void PreferencesStore::loadBundledTheme()
{
    const auto file = asDictionary(loadBundledCSON(QStringLiteral("default"), QStringLiteral("Themes")));
    // Without a colors dictionary, the default theme set by resetToDefaults stays.
    if (file && hasSection(*file, "colors"))
        theme = EditorTheme::initFromColors(sectionOf(*file, "colors"));
}

QStringList PreferencesStore::loadLanguageModes()
{
    QStringList problems;
    QList<LanguageMode> modes;
    for (const LanguageMode::TableEntry& entry : LanguageMode::modeTable()) {
        std::optional<QVariant> value;
        // Every id in the mode table passes isAcceptableModeID, so the optional always holds a
        // path here.
        const QString userPath = *userLanguageModeURL(entry.id);
        const TextFileRead read = readUtf8File(userPath);
        // A user file that parses is used even if its top level is not a dictionary. The bundled
        // file is then not tried, and the mode is left out.
        if (read.ok()) {
            CSONBackendError error;
            value = TollveraCSONBackend::parseCSON(read.text, &error);
            if (!value)
                problems.append(userPath + QStringLiteral(": invalid CSON") + describeCSONRejection(error));
        } else if (read.status == TextFileRead::Status::IllFormed) {
            problems.append(userPath + QStringLiteral(": invalid CSON") + describeRejectedRead(read));
        }
        if (!value)
            value = loadBundledCSON(entry.id, QStringLiteral("Languages"));
        const auto dictionary = asDictionary(value);
        if (!dictionary)
            continue;
        // Modes without a text id are dropped, and the rest keep table order.
        if (auto mode = LanguageMode::initFromDictionary(*dictionary))
            modes.append(std::move(*mode));
    }
    // The list is replaced whole, so a reload also drops modes whose files were removed.
    languageModes = modes;
    return problems;
}

bool PreferencesStore::loadUserSettings(const std::optional<QString>& text)
{
    QString source;
    // Given text, no file is read, which lets reloadSettings pass in the text it already checked.
    // A missing or unopenable file returns true with nothing applied.
    if (text) {
        source = *text;
    } else {
        const TextFileRead read = readUtf8File(currentSettingsFileURL());
        if (read.status == TextFileRead::Status::IllFormed)
            return false;
        if (!read.ok())
            return true;
        source = read.text;
    }
    const auto settings = asDictionary(parseCSON(source));
    if (!settings)
        return false;
    // User bindings are merged key by key: a binding for the same key text replaces the default
    // one, and all other defaults stay.
    if (hasSection(*settings, "keys")) {
        const QVariantMap keys = sectionOf(*settings, "keys");
        for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
            keymap.insert(it.key(), it.value());
    }
    applyEditorSettings(*settings);
    // A user colors section replaces the bundled theme whole rather than merging colour by colour.
    if (hasSection(*settings, "colors"))
        theme = EditorTheme::initFromColors(sectionOf(*settings, "colors"));
    applyTerminalSettings(*settings);
    applySidebarSettings(*settings);
    applyToolbarSettings(*settings);
    applySwatches(*settings);
    return true;
}

void PreferencesStore::loadAtLaunch()
{
    // Launch ignores both the mode problems and the user-settings result, so a broken user file
    // simply leaves the bundled layers in force.
    resetToDefaults();
    loadBundledDefaults();
    loadBundledTheme();
    loadLanguageModes();
    loadUserSettings();
}

PreferencesStore::ReloadResult PreferencesStore::reloadSettings()
{
    const QString invalid = QStringLiteral("Settings not applied: invalid CSON");
    // The file is read and checked before resetToDefaults, so a rejected file returns with the
    // current settings untouched.
    const TextFileRead read = readUtf8File(currentSettingsFileURL());
    // A file that is there but broken keeps the settings in force; only a
    // file that is gone (or cannot be opened) falls back to the defaults.
    if (read.status == TextFileRead::Status::IllFormed)
        return {false, invalid + describeRejectedRead(read), {}};
    std::optional<QString> text;
    if (read.ok()) {
        // A text that passes here is parsed once more inside loadUserSettings.
        if (const QString problem = describeRejectedSettings(read.text); !problem.isEmpty())
            return {false, invalid + problem, {}};
        text = read.text;
    }
    // When the file was missing or unopenable, text stays unset. loadUserSettings then reads the
    // file itself, and if it is still absent applies nothing, leaving the bundled layers.
    resetToDefaults();
    loadBundledDefaults();
    loadBundledTheme();
    const QStringList modeProblems = loadLanguageModes();
    // This is reached after the reset, so a failure here leaves only the bundled layers, and the
    // message carries no place or cause.
    if (!loadUserSettings(text))
        return {false, invalid, modeProblems};
    return {true, QStringLiteral("Settings reloaded"), modeProblems};
}

QString PreferencesStore::describeRejectedSettings(const QString& text)
{
    CSONBackendError error;
    // Parsing goes through the non-throwing wrapper, so a backend exception arrives here as an
    // ordinary failure.
    const std::optional<QVariant> value = parseCSON(text, &error);
    if (!value)
        return describeCSONRejection(error);
    if (!asDictionary(value))
        return describeCSONRejection(0, 0, QStringLiteral("the top level is not an object"));
    return {};
}

QString PreferencesStore::describeRejectedRead(const TextFileRead& read)
{
    return describeCSONRejection(read.line, read.column, QStringLiteral("the text is not valid UTF-8"));
}

std::optional<QVariant> PreferencesStore::parseCSON(const QString& text, CSONBackendError* error)
{
    try {
        return TollveraCSONBackend::parseCSON(text, error);
    } catch (...) {
        if (error)
            *error = CSONBackendError {TollveraCSONBackend::kErrorDomain, TollveraCSONBackend::ParseFailed,
                QStringLiteral("CSON parse failed"), 0, 0, QStringLiteral("CSON parse failed")};
        return std::nullopt;
    }
}

std::optional<QVariant> PreferencesStore::loadBundledCSON(const QString& name, const QString& subfolder)
{
    const auto path = bundledResourcePath(name, subfolder);
    if (!path)
        return std::nullopt;
    const TextFileRead read = readUtf8File(*path);
    // Any read failure, ill-formed UTF-8 included, gives nothing without a message.
    if (!read.ok())
        return std::nullopt;
    return parseCSON(read.text);
}

std::optional<QString> PreferencesStore::keyBindingForCommand(const QString& commandName) const
{
    // The keys are sorted on every call and each binding is parsed until one matches. If "cmd-a"
    // and "alt-a" both run the command, "alt-a" is returned.
    QStringList keys = keymap.keys();
    std::sort(keys.begin(), keys.end(), lessByCodePoint);
    for (const QString& key : keys) {
        const QList<EditorCommand> commands = parseKeymapValue(keymap.value(key));
        for (const EditorCommand& command : commands) {
            if (command.name == commandName)
                return key;
        }
    }
    return std::nullopt;
}

std::optional<QColor> PreferencesStore::colorSwatch(const QString& name) const
{
    // An empty name never matches, even when the swatches section held an empty key.
    if (name.isEmpty())
        return std::nullopt;
    const auto found = colorSwatches.constFind(name);
    if (found == colorSwatches.constEnd())
        return std::nullopt;
    return found.value();
}

QFont PreferencesStore::terminalFont() const
{
    // The size is clamped into 6..100, and NaN becomes 6. For example, 3 gives 6 and 150 gives
    // 100.
    const double size = std::isnan(terminalFontSize)
        ? kMinimumTerminalFontSize
        : std::clamp(terminalFontSize, kMinimumTerminalFontSize, kMaximumTerminalFontSize);
    return monospacedFontNamed(terminalFontName, size);
}

LanguageMode PreferencesStore::languageModeForURL(const QString& filePath) const
{
    return languageModeIn(languageModes, filePath);
}

LanguageMode PreferencesStore::languageModeIn(const QList<LanguageMode>& modes, const QString& filePath)
{
    // Mode extension sets are lower-cased too, so "main.CPP" finds the mode listing "cpp". A path
    // with no extension is plain text at once.
    const QString extension = pathExtension(filePath).toLower();
    if (extension.isEmpty())
        return LanguageMode::plainText();
    for (const LanguageMode& mode : modes) {
        if (mode.extensions.contains(extension))
            return mode;
    }
    return LanguageMode::plainText();
}

bool PreferencesStore::isAcceptableModeID(const QString& id)
{
    // ".." is refused anywhere in the id, so "a..b" is refused as well as "..".
    return !id.isEmpty() && !id.contains(u'/') && !id.contains(QLatin1String(".."));
}

std::optional<QString> PreferencesStore::bundledLanguageModeURL(const QString& id)
{
    if (!isAcceptableModeID(id))
        return std::nullopt;
    return bundledResourcePath(id, QStringLiteral("Languages"));
}

std::optional<QString> PreferencesStore::userLanguageModeURL(const QString& id)
{
    if (!isAcceptableModeID(id))
        return std::nullopt;
    // The path is built whether or not the file exists. loadLanguageModes learns of absence only
    // when reading it.
    return QDir(modesDirectoryURL()).filePath(id + QStringLiteral(".cson"));
}
