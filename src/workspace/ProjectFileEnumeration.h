// The one walk of a project's root folders, shared by the file index, quick
// open, project find and project replace: regular files only, no hidden
// entries, no symbolic links, none of the usual build and tool folders, and
// nothing a .gitignore excludes. Touches no window state: any thread.
#pragma once

#include "project/GitIgnore.h"
#include "workspace/ProjectPathOrder.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

struct QuickOpenFiles;

// At most this many files are enumerated for the index and for a search.
constexpr qsizetype kProjectFileLimit = 50000;

// Folders never entered, by exact name: ".build", ".git", ".svn",
// "DerivedData", "build", "node_modules".
const QSet<QString>& skippedProjectDirectoryNames();

// The files under `roots`, in root order until `limit` files are found, then
// sorted by path. A root that is a file is listed as it is; a root that is
// missing or unreadable gives nothing. Each root's folders are walked on all
// cores; files are kept as bytes until the list is made. Once `cancelled`
// is set the walk stops at the next entry of each thread and the list is
// empty.
QList<QUrl> enumerateProjectFiles(const QList<QUrl>& roots, qsizetype limit = kProjectFileLimit,
    const std::atomic<bool>* cancelled = nullptr);
// The same list with quick open's reading of it (QuickOpenFiles), made by
// the walking threads as they list each folder: what quick open holds
// before it can show the list, with no pass over the paths once the walk
// ends.
struct ProjectFileList {
    QList<QUrl> urls;
    std::shared_ptr<const QuickOpenFiles> quickOpen; // never null
};
ProjectFileList enumerateProjectFilesForQuickOpen(const QList<QUrl>& roots,
    qsizetype limit = kProjectFileLimit, const std::atomic<bool>* cancelled = nullptr);
// The same list as standardized paths.
QStringList enumerateProjectFilePaths(const QList<QUrl>& roots, qsizetype limit = kProjectFileLimit,
    const std::atomic<bool>* cancelled = nullptr);

// The same walk over every root on `threads` threads, calling
// `visit(thread, path)` on the walking thread (0 <= thread < threads) for
// each project file as it is found, `path` being its bytes (valid during the
// call only), in no particular order. The files of a folder are handed out
// in batches, so a large folder is shared by the threads. Returns false,
// having stopped early, when the roots hold more than `limit` files: which
// of them are the first `limit` is then for enumerateProjectFilePaths to say.
// Also stops, within a file or a folder's listing per thread, once
// `cancelled` is set (the caller tells this from the limit by the flag).
// A folder for which `passOver(thread, path)` holds as it is about to be
// listed is not listed: its files are neither visited nor counted.
bool walkProjectFiles(const QList<QUrl>& roots, qsizetype limit, int threads,
    const std::function<void(int thread, const QByteArray& path)>& visit,
    const std::atomic<bool>* cancelled = nullptr,
    const std::function<bool(int thread, const QByteArray& folder)>& passOver = nullptr);
