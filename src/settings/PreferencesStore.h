// The process-wide settings model. It holds every typed setting with its
// built-in default, the key bindings, the colour theme, the language modes
// and the colour swatches, and knows where the settings files live.
//
// Settings come in three layers, applied in this order: the built-in
// defaults below, the default settings file and theme among the resources,
// and the user's settings file. Other subsystems read the fields of the
// shared instance directly; only the load operations change them, and only
// on the GUI thread.
#pragma once

#include "settings/EditorTheme.h"
#include "settings/LanguageMode.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

struct CSONBackendError;
struct TextFileRead;

class PreferencesStore
{
public:
    // The shared store, created on first use.
    static PreferencesStore& shared();

    // Key text (as written in a `keys` section) to its binding value: a
    // text, a dictionary or a list as parsed from CSON.
    QVariantMap keymap;
    EditorTheme theme = EditorTheme::defaultTheme();
    QList<LanguageMode> languageModes; // in the order of the mode table
    QString editorFontName = QStringLiteral("monospace");
    double editorFontSize = 13;
    double editorGutterFontSize = 9;
    qint64 tabWidth = 2;
    qint64 columnWidth = 80;
    qint64 maxEditors = 4;
    bool autoSaveOnFocusLoss = true;
    bool showPathInTitleBar = true;
    bool confirmQuit = true;
    QString terminalFontName; // empty: the system monospaced font
    double terminalFontSize = 12;
    QString terminalWordCharacters = QStringLiteral("-./_");
    qint64 terminalHistoryLines = 10000;
    qint64 terminalSaveHistoryLines = 1000;
    double sidebarFontSize = 13;
    QStringList toolbarItems = defaultToolbarItems();
    QMap<QString, QColor> colorSwatches;

    static QStringList defaultToolbarItems();

    // The terminal's font size is lowered to this when loaded: at a larger
    // size a pane holds a handful of cells, and the scroll-back laid out
    // again that narrow would overflow its limit and lose its lines.
    static constexpr double kMaximumTerminalFontSize = 100;
    // The smallest size the terminal's font is drawn at.
    static constexpr double kMinimumTerminalFontSize = 6;

    // The name of the notification posted after a successful live reload
    // (NotificationHub::preferencesDidReload).
    static QString didReloadNotification() { return QStringLiteral("TollveraPreferencesDidReload"); }

    // Locations, built once from the home folder. Local file paths.
    static QString settingsDirectoryURL(); // ~/.tollvera-code
    static QString settingsFileURL(); // settings.cson in it
    static QString legacySettingsFileURL(); // preferences.cson in it
    static QString modesDirectoryURL(); // modes in it
    // settings.cson when it exists, else preferences.cson (existing or not).
    static QString currentSettingsFileURL();

    // The load steps, in the order launch and reload run them.
    void resetToDefaults();
    void loadBundledDefaults();
    void loadBundledTheme();
    // Loads the 20 modes, each from the user's file when it reads and parses,
    // else from the resources. Returns a message for every user mode file
    // that could not be used (not UTF-8, not CSON), for whoever shows them.
    QStringList loadLanguageModes();
    // Applies the user's settings from `text`, or from the current settings
    // file when no text is given (an unreadable file applies nothing). False,
    // with nothing applied, when the text is not CSON with a dictionary at the
    // top, or when the file is not valid UTF-8.
    bool loadUserSettings(const std::optional<QString>& text = std::nullopt);

    // The launch sequence: reset, default settings, default theme, language
    // modes, the user's settings file. A broken user file leaves the store
    // with everything before it.
    void loadAtLaunch();

    // The live reload after a change in the settings or modes folder. A
    // settings file that is not valid CSON (or not UTF-8) changes nothing.
    struct ReloadResult {
        bool applied = false;
        // "Settings reloaded", or "Settings not applied: invalid CSON" with
        // the place and cause when known (" at line 3, column 9: expected '}'").
        QString message;
        QStringList modeProblems; // user mode files that could not be used
    };
    ReloadResult reloadSettings();

    // CSON text to a value; nothing on any failure, with its place and
    // cause in `error` when given. Never throws.
    static std::optional<QVariant> parseCSON(const QString& text, CSONBackendError* error = nullptr);
    // Why a settings text would be refused (" at line 3, column 9: ...", to
    // follow "invalid CSON"); empty when it would be taken.
    static QString describeRejectedSettings(const QString& text);
    // The same for a file whose bytes are not UTF-8.
    static QString describeRejectedRead(const TextFileRead& read);
    // The resource `name`.cson in `subfolder`, else at the top of the
    // resources, parsed; nothing when missing, unreadable or not CSON.
    static std::optional<QVariant> loadBundledCSON(const QString& name, const QString& subfolder);

    // The smallest key (by code point) whose binding runs a command of
    // exactly this name.
    std::optional<QString> keyBindingForCommand(const QString& commandName) const;
    std::optional<QColor> colorSwatch(const QString& name) const;
    QFont terminalFont() const;

    // The mode for a file path by its extension (lower-cased); plain text for
    // no path, no extension or no match.
    LanguageMode languageModeForURL(const QString& filePath) const;
    // The same over a copy of the mode table (any thread).
    static LanguageMode languageModeIn(const QList<LanguageMode>& modes, const QString& filePath);
    // The resource path of a built-in mode file, or nothing. Ids holding "/"
    // or ".." (or empty ones) are refused.
    static std::optional<QString> bundledLanguageModeURL(const QString& id);
    // The path of the user's mode file for `id` in the modes folder, or
    // nothing for an id that is refused as above.
    static std::optional<QString> userLanguageModeURL(const QString& id);
    static bool isAcceptableModeID(const QString& id);

    // Section appliers, each given the parsed top-level dictionary.
    void applyEditorSettings(const QVariantMap& settings);
    void applyTerminalSettings(const QVariantMap& settings);
    void applySidebarSettings(const QVariantMap& settings);
    void applyToolbarSettings(const QVariantMap& settings);
    void applySwatches(const QVariantMap& settings);

    PreferencesStore() = default;
};
