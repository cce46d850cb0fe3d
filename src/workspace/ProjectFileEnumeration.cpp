// Project file enumeration; see the header.
#include "workspace/ProjectFileEnumeration.h"

#include "project/FolderEntries.h"
#include "text/NativeFileNames.h"

#include <QCollator>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

// The chain for the entries of a folder: the chain that applies to the
// folder itself, then the folder's own .gitignore.
GitIgnoreChain chainInside(const QString& folderPath, const GitIgnoreChain& ignoreFiles)
{
    GitIgnoreChain chain = ignoreFiles;
    if (auto own = GitIgnoreCache::shared().loadIgnoreFile(QUrl::fromLocalFile(folderPath)))
        chain.push_back(std::move(own));
    return chain;
}

// Lists one folder in the order the file system returns its entries
// (forEachVisibleEntry): `file(path)` for each regular file the project
// keeps, `folder(path)` for each folder to walk. Hidden entries, symbolic
// links, the skipped folder names and what `chain` ignores are passed over.
// `keepGoing()` is asked before the first entry and after each file or folder.
template <typename File, typename Folder, typename KeepGoing>
void listFolder(
    const QString& folderPath, const GitIgnoreChain& chain, File file, Folder folder, KeepGoing keepGoing)
{
    if (!keepGoing())
        return;
    // Names are listed by their bytes: one that is not UTF-8 keeps them in
    // its path (NativeFileNames.h), so it is listed, matched and opened as
    // the file it is.
    forEachVisibleEntry(nativeFileName(folderPath), [&](const FolderEntry& entry) {
        const bool isFolder = entry.kind == FolderEntryKind::folder;
        if (!isFolder && entry.kind != FolderEntryKind::file)
            return true;
        const QString name = fileNameFromNative(entry.name);
        const QString path = childPath(folderPath, name);
        if (isFolder) {
            if (!skippedProjectDirectoryNames().contains(name) && !isIgnoredByGitIgnore(chain, path, true))
                folder(path);
        } else if (!isIgnoredByGitIgnore(chain, path, false)) {
            file(path);
        }
        return keepGoing();
    });
}

// One folder of a parallel walk: its files and subfolders in listing order.
struct WalkedFolder {
    QString path;
    std::shared_ptr<const GitIgnoreChain> outerChain; // the chain that applies to the folder itself
    struct Entry {
        QString file; // when not a folder
        std::unique_ptr<WalkedFolder> folder;
    };
    std::vector<Entry> entries;
};

// Walks a root's folders on all cores. Returns false, having given up,
// when the walk finds more than `limit` files: which of them come first in
// walk order is then for the serial walk to say.
bool walkInParallel(WalkedFolder& root, qsizetype limit)
{
    std::mutex lock;
    std::condition_variable wake;
    std::vector<WalkedFolder*> pending {&root};
    int busy = 0;
    std::atomic<qsizetype> found {0};
    std::atomic<bool> overflow {false};
    const auto work = [&] {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return !pending.empty() || busy == 0 || overflow; });
            if (overflow || (pending.empty() && busy == 0))
                break;
            WalkedFolder* folder = pending.back();
            pending.pop_back();
            ++busy;
            guard.unlock();
            const GitIgnoreChain chain = chainInside(folder->path, *folder->outerChain);
            const auto inner = std::make_shared<const GitIgnoreChain>(chain);
            std::vector<WalkedFolder*> subfolders;
            listFolder(
                folder->path, chain,
                [&](const QString& path) {
                    folder->entries.push_back({path, nullptr});
                    if (found.fetch_add(1, std::memory_order_relaxed) + 1 > limit)
                        overflow = true;
                },
                [&](const QString& path) {
                    auto sub = std::make_unique<WalkedFolder>();
                    sub->path = path;
                    sub->outerChain = inner;
                    subfolders.push_back(sub.get());
                    folder->entries.push_back({QString(), std::move(sub)});
                },
                [&] { return !overflow.load(std::memory_order_relaxed); });
            guard.lock();
            --busy;
            pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
            wake.notify_all();
        }
        wake.notify_all();
    };
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return !overflow;
}

void appendInWalkOrder(const WalkedFolder& folder, QStringList& result)
{
    for (const WalkedFolder::Entry& entry : folder.entries) {
        if (entry.folder)
            appendInWalkOrder(*entry.folder, result);
        else
            result.append(entry.file);
    }
}

// The serial walk of one folder, in the same order, stopping at `limit`.
void collectPaths(
    const QString& folderPath, const GitIgnoreChain& ignoreFiles, QStringList& result, qsizetype limit)
{
    if (result.size() >= limit)
        return;
    const GitIgnoreChain chain = chainInside(folderPath, ignoreFiles);
    listFolder(
        folderPath, chain, [&](const QString& path) { result.append(path); },
        [&](const QString& path) { collectPaths(path, chain, result, limit); },
        [&] { return result.size() < limit; });
}

// Runs `work(begin, end)` over slices of [0, count) on all cores.
template <typename Work> void inSlices(qsizetype count, Work work)
{
    constexpr qsizetype kSmallestSlice = 2048;
    const qsizetype threads = std::clamp<qsizetype>(
        count / kSmallestSlice, 1, std::max(1, int(std::thread::hardware_concurrency())));
    const qsizetype slice = (count + threads - 1) / threads;
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(work, t * slice, std::min(count, (t + 1) * slice));
    work(0, std::min(count, slice));
    for (std::thread& helper : helpers)
        helper.join();
}

// The order that sorts `paths` case-insensitively in the user's collation,
// paths that differ only in letter case in plain order. One collation key
// per path, made on all cores, not one collation per comparison; folding the
// case first makes the order case-insensitive in every locale (the C
// locale's keys would keep the case).
std::vector<qsizetype> sortedOrder(const QStringList& paths)
{
    const qsizetype count = paths.size();
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
    inSlices(count, [&](qsizetype begin, qsizetype end) {
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        for (qsizetype i = begin; i < end; ++i)
            keys[size_t(i)] = collator.sortKey(paths[i].toCaseFolded());
    });
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)]->compare(*keys[size_t(b)]);
        return byKey != 0 ? byKey < 0 : paths[a] < paths[b];
    });
    return order;
}

template <typename List> void permute(List& items, const std::vector<qsizetype>& order)
{
    List sorted;
    sorted.reserve(items.size());
    for (qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

QList<QUrl> urlsOf(const QStringList& paths)
{
    QList<QUrl> urls(paths.size());
    inSlices(paths.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            urls[i] = QUrl::fromLocalFile(paths[i]);
    });
    return urls;
}

} // namespace

const QSet<QString>& skippedProjectDirectoryNames()
{
    static const QSet<QString> names {
        QStringLiteral(".build"),
        QStringLiteral(".git"),
        QStringLiteral(".svn"),
        QStringLiteral("DerivedData"),
        QStringLiteral("build"),
        QStringLiteral("node_modules"),
    };
    return names;
}

QStringList enumerateProjectFilePaths(const QList<QUrl>& roots, qsizetype limit)
{
    QStringList result;
    for (const QUrl& root : roots) {
        if (result.size() >= limit)
            break;
        const QString path = QDir::cleanPath(root.toLocalFile());
        if (path.isEmpty())
            continue;
        // A root is taken as the user chose it: a link to a folder is walked.
        struct stat info;
        if (::stat(nativeFileName(path).constData(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode)) {
            result.append(path);
            continue;
        }
        if (!S_ISDIR(info.st_mode))
            continue;
        const GitIgnoreChain chain = GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(path));
        // Walked on all cores; a root holding more files than the limit
        // leaves is walked again in order, so the files kept are the first
        // the walk finds, as ever.
        WalkedFolder walked;
        walked.path = path;
        walked.outerChain = std::make_shared<const GitIgnoreChain>(chain);
        if (walkInParallel(walked, limit - result.size()))
            appendInWalkOrder(walked, result);
        else
            collectPaths(path, chain, result, limit);
    }
    permute(result, sortedOrder(result));
    return result;
}

QList<QUrl> enumerateProjectFiles(const QList<QUrl>& roots, qsizetype limit)
{
    return urlsOf(enumerateProjectFilePaths(roots, limit));
}

void sortByPath(QList<QUrl>& urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : std::as_const(urls))
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
    permute(urls, sortedOrder(paths));
}
