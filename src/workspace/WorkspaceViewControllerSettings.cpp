// Live settings: each window watches the settings folder and its modes
// folder, re-reads the settings a moment after the last change, applies them
// to all its panes, announces the reload and brings the settings file up to
// date.
#include "workspace/WorkspaceViewController.h"

#include "settings/NotificationHub.h"
#include "settings/PreferencesStore.h"
#include "settings/SettingsFileUpgrade.h"
#include "text/StandardizedPaths.h"
#include "workspace/FolderWatcher.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

void WorkspaceViewController::startSettingsWatchers()
{
    pendingSettingsReload = new QTimer(this);
    pendingSettingsReload->setSingleShot(true);
    pendingSettingsReload->setInterval(200);
    connect(pendingSettingsReload, &QTimer::timeout, this, &WorkspaceViewController::reloadSettings);
    settingsDirectoryWatcher = new FolderWatcher(this);
    modesDirectoryWatcher = new FolderWatcher(this);
    connect(settingsDirectoryWatcher, &FolderWatcher::folderDidChange, this,
        [this] { folderDidChange(settingsDirectoryWatcher, PreferencesStore::settingsDirectoryURL()); });
    connect(modesDirectoryWatcher, &FolderWatcher::folderDidChange, this,
        [this] { folderDidChange(modesDirectoryWatcher, PreferencesStore::modesDirectoryURL()); });
    // Both folders exist before either is watched, so creating the modes
    // folder is not taken for a change of the settings.
    QDir().mkpath(PreferencesStore::modesDirectoryURL());
    startWatcher(settingsDirectoryWatcher, PreferencesStore::settingsDirectoryURL());
    startWatcher(modesDirectoryWatcher, PreferencesStore::modesDirectoryURL());
}

void WorkspaceViewController::startWatcher(FolderWatcher* watcher, const QString& folder)
{
    watcher->stop();
    QDir().mkpath(folder);
    watcher->watch(folder);
}

void WorkspaceViewController::folderDidChange(FolderWatcher* watcher, const QString& folder)
{
    scheduleSettingsReload();
    if (QFileInfo(folder).isDir())
        return;
    // The folder went away: watch it again, recreated, a moment later.
    const QPointer<WorkspaceViewController> self(this);
    QTimer::singleShot(500, this, [self, watcher, folder] {
        if (!self)
            return;
        self->startWatcher(watcher, folder);
        // The modes folder lives inside the settings folder.
        if (watcher == self->settingsDirectoryWatcher)
            self->startWatcher(self->modesDirectoryWatcher, PreferencesStore::modesDirectoryURL());
    });
}

void WorkspaceViewController::scheduleSettingsReload()
{
    pendingSettingsReload->start();
}

bool WorkspaceViewController::hasPendingSettingsReload() const
{
    return pendingSettingsReload && pendingSettingsReload->isActive();
}

void WorkspaceViewController::reloadSettings()
{
    const QString fontName = store.editorFontName;
    const double fontSize = store.editorFontSize;
    const qint64 columns = store.columnWidth;
    const qint64 maxEditors = store.maxEditors;
    const PreferencesStore::ReloadResult result = store.reloadSettings();
    if (!result.applied) {
        showStatus(result.message);
        return;
    }
    const bool layoutChanged = fontName != store.editorFontName || fontSize != store.editorFontSize
        || columns != store.columnWidth || maxEditors != store.maxEditors;
    applyReloadedPreferences(layoutChanged);
    emit NotificationHub::instance().preferencesDidReload();
    showStatus(result.message);
    upgradeSettingsFileAndReloadTabs();
}

void WorkspaceViewController::upgradeSettingsFileAndReloadTabs()
{
    const QString path = PreferencesStore::currentSettingsFileURL();
    if (!QFileInfo::exists(path))
        return;
    const SettingsFileResult result = upgradeSettingsFile(path);
    if (!result.ok() || !result.changed)
        return;
    const std::set<QString> paths {standardizedFilePath(QUrl::fromLocalFile(path))};
    columns->reloadFromDisk(paths);
}
