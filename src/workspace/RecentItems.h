// Recent items: the project files and the other files the user opened,
// newest first, kept in the user defaults as lists of standardized paths.
// The Open Recent menu reads them; the workspace, the menu itself and the
// editor's file drop record into them.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class UserDefaults;

inline constexpr int kMaxRecentItems = 10;

inline QString recentProjectsKey()
{
    return QStringLiteral("TollveraCode.RecentProjects");
}
inline QString recentFilesKey()
{
    return QStringLiteral("TollveraCode.RecentFiles");
}

// Puts the URL's standardized path at the front of the list under `key`,
// removing any older copy and keeping at most kMaxRecentItems entries.
void addRecentURL(const QUrl& url, const QString& key);
void addRecentURL(const QUrl& url, const QString& key, UserDefaults& defaults);

// The paths under `key` whose files exist now, in stored order; the stored
// list itself is left as it is.
QStringList existingRecentPaths(const QString& key, const UserDefaults& defaults);

// Forgets both lists ("Clear Menu").
void clearRecentItems(UserDefaults& defaults);
