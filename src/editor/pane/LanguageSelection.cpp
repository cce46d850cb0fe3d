// Language selection of documents; see LanguageSelection.h.
#include "editor/pane/LanguageSelection.h"

#include "editor/document/EditorDocument.h"
#include "settings/PreferencesStore.h"

#include <QDir>

namespace
{

// Returns the first mode with the id, pointing into `preferences.languageModes`. It stays valid
// only while that list is unchanged.
const LanguageMode* loadedMode(const PreferencesStore& preferences, const QString& id)
{
    for (const LanguageMode& mode : preferences.languageModes) {
        if (mode.id == id)
            return &mode;
    }
    return nullptr;
}

} // namespace

LanguageMode csonLanguageMode(const PreferencesStore& preferences)
{
    const LanguageMode* mode = loadedMode(preferences, QStringLiteral("cson"));
    // Plain text when no CSON mode is loaded.
    return mode ? *mode : LanguageMode::plainText();
}

LanguageMode languageModeForFile(const QUrl& url, const PreferencesStore& preferences)
{
    // An untitled document asks the preferences with an empty path.
    if (url.isEmpty())
        return preferences.languageModeForURL(QString());
    const QString path = standardizedFilePath(url);
    // Both sides are cleaned, so the current and the legacy settings files are always CSON,
    // whatever the filename rules say.
    if (path == QDir::cleanPath(PreferencesStore::settingsFileURL())
        || path == QDir::cleanPath(PreferencesStore::legacySettingsFileURL()))
        return csonLanguageMode(preferences);
    // A non-local URL is matched on its path part.
    return preferences.languageModeForURL(url.isLocalFile() ? url.toLocalFile() : url.path());
}

LanguageMode languageModeForDocument(const EditorDocument& document, const PreferencesStore& preferences)
{
    if (!document.languageOverrideID())
        return languageModeForFile(document.url(), preferences);
    const QString& id = *document.languageOverrideID();
    // Plain text is honoured even though it is not looked up among the loaded modes.
    if (id == LanguageMode::plainText().id)
        return LanguageMode::plainText();
    if (const LanguageMode* mode = loadedMode(preferences, id))
        return *mode;
    // An override naming no loaded mode falls back to the mode picked from the file.
    return languageModeForFile(document.url(), preferences);
}
