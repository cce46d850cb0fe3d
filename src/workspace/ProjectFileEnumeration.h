// The one walk of a project's root folders, shared by the file index, quick
// open, project find and project replace: regular files only, no hidden
// entries, no symbolic links, none of the usual build and tool folders, and
// nothing a .gitignore excludes. Touches no window state: any thread.
#pragma once

#include "project/GitIgnore.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

// At most this many files are enumerated for the index and for a search.
constexpr qsizetype kProjectFileLimit = 50000;

// Folders never entered, by exact name: ".build", ".git", ".svn",
// "DerivedData", "build", "node_modules".
const QSet<QString>& skippedProjectDirectoryNames();

// Sorts file URLs by path as a reader expects: case-insensitively in the
// user's collation; paths that differ only in letter case in plain order, so
// the result never depends on the order the files came in.
void sortByPath(QList<QUrl>& urls);

// The files under `roots`, in root order until `limit` files are found, then
// sorted with sortByPath. A root that is a file is listed as it
// is; a root that is missing or unreadable gives nothing.
// Each root's folders are walked on all cores; files are kept as paths until
// the list is sorted.
QList<QUrl> enumerateProjectFiles(const QList<QUrl>& roots, qsizetype limit = kProjectFileLimit);
// The same list as standardized paths.
QStringList enumerateProjectFilePaths(const QList<QUrl>& roots, qsizetype limit = kProjectFileLimit);

