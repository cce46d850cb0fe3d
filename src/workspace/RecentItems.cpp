// Recent items; see RecentItems.h.
#include "workspace/RecentItems.h"

#include "editor/document/EditorDocument.h"
#include "settings/UserDefaults.h"

#include <QFileInfo>

void addRecentURL(const QUrl& url, const QString& key)
{
    addRecentURL(url, key, UserDefaults::standard());
}

// A URL whose standardized path comes back empty records nothing. With a full list of ten,
// reopening the fifth entry moves it to the front and keeps ten, while a path not in the list
// drops the last, oldest one.
void addRecentURL(const QUrl& url, const QString& key, UserDefaults& defaults)
{
    const QString path = standardizedFilePath(url);
    if (path.isEmpty())
        return;
    QStringList paths = defaults.stringList(key).value_or(QStringList());
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > kMaxRecentItems)
        paths.removeLast();
    defaults.setValue(key, paths);
}

QStringList existingRecentPaths(const QString& key, const UserDefaults& defaults)
{
    QStringList existing;
    // A key with no list gives an empty result, and each path is checked on disk again at every
    // call.
    for (const QString& path : defaults.stringList(key).value_or(QStringList())) {
        if (QFileInfo::exists(path))
            existing.append(path);
    }
    return existing;
}

void clearRecentItems(UserDefaults& defaults)
{
    defaults.remove(recentProjectsKey());
    defaults.remove(recentFilesKey());
}
