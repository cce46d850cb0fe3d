// The walk of a project's folders; see ProjectFileWalk.h.
#include "workspace/ProjectFileWalk.h"

#include "project/FolderEntries.h"
#include "text/NativeFileNames.h"
#include "workspace/ProjectFileUrls.h"
#include "workspace/ProjectPathOrder.h"

#include <QDir>

#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace projectfiles
{

namespace
{

QString childPath(const QString& folderPath, const QString& name)
{
    return folderPath.endsWith(QLatin1Char('/')) ? folderPath + name : folderPath + QLatin1Char('/') + name;
}

QByteArray childBytes(const QByteArray& folderPath, std::string_view name)
{
    QByteArray path;
    path.reserve(folderPath.size() + qsizetype(name.size()) + 1);
    path.append(folderPath);
    if (!path.endsWith('/'))
        path.append('/');
    path.append(name.data(), qsizetype(name.size()));
    return path;
}

// The chain for the entries of a folder: the chain that applies to the
// folder itself, then the folder's own .gitignore.
GitIgnoreChain chainInside(const QString& folderPath, const GitIgnoreChain& ignoreFiles)
{
    GitIgnoreChain chain = ignoreFiles;
    static const LocalFileUrls urlOf;
    if (auto own = GitIgnoreCache::shared().loadIgnoreFile(urlOf(folderPath)))
        chain.push_back(std::move(own));
    return chain;
}

// What a walking thread keeps of its folders (names, orders, paths).
constexpr size_t kWalkHeapPerThread = 240 * 1024;
// What it adds making URLs and quick open's reading (a URL, its path and
// quick open's copy, some 400 bytes a file) of a large tree's share: the
// heap then grows by these blocks, not by a page and a system call at a
// time as each file is read (two thousand calls in a tree of 27,000 files).
constexpr size_t kUrlHeapPerThread = 1792 * 1024;

bool isSkippedFolderName(std::string_view name)
{
    for (const std::string_view skipped :
        {".build", ".git", ".svn", "DerivedData", "build", "node_modules"}) {
        if (name == skipped)
            return true;
    }
    return false;
}

// Lists one folder in the order the file system returns its entries
// (forEachVisibleEntry): `file(path)` for each regular file the project
// keeps, `folder(path)` for each folder to walk. Hidden entries, symbolic
// links, the skipped folder names and what `chain` ignores are passed over.
// `keepGoing()` is asked before the first entry and after each file or folder.
// The serial walk's lister, for a root holding more files than the limit.
template <typename File, typename Folder, typename KeepGoing>
void listFolder(
    const QString& folderPath, const GitIgnoreChain& chain, File file, Folder folder, KeepGoing keepGoing)
{
    if (!keepGoing())
        return;
    forEachVisibleEntry(nativeFileName(folderPath), [&](const FolderEntry& entry) {
        const bool isFolder = entry.kind == FolderEntryKind::folder;
        if (!isFolder && entry.kind != FolderEntryKind::file)
            return true;
        const QString name = fileNameFromNative(entry.name);
        const QString path = childPath(folderPath, name);
        if (isFolder) {
            if (!isSkippedFolderName(entry.name) && !isIgnoredByGitIgnore(chain, path, true))
                folder(path);
        } else if (!isIgnoredByGitIgnore(chain, path, false)) {
            file(path);
        }
        return keepGoing();
    });
}

} // namespace

ThreadHeapRoom::ThreadHeapRoom(size_t bytes)
{
    constexpr size_t kMostBlocks = 32;
    if (bytes < 2 * kBlock)
        return;
    std::array<void*, kMostBlocks> blocks {};
    const size_t count = std::clamp<size_t>((bytes + kBlock - 1) / kBlock + 1, 2, kMostBlocks);
    for (size_t i = 0; i < count; ++i) {
        blocks[i] = std::malloc(kBlock);
        fillPages(blocks[i], kBlock);
    }
    for (size_t i = 0; i + 1 < count; ++i)
        std::free(blocks[i]);
    last = blocks[count - 1];
}

void fillPages(void* block, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(block) + size) & ~(page - 1);
    // Where the kernel cannot, the pages come with faults as before.
    if (block && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)block;
    (void)size;
#endif
}

void collectPaths(const QString& folderPath, const GitIgnoreChain& ignoreFiles, QStringList& result,
    qsizetype limit, const std::atomic<bool>* cancelled)
{
    if (result.size() >= limit || isSet(cancelled))
        return;
    const GitIgnoreChain chain = chainInside(folderPath, ignoreFiles);
    listFolder(
        folderPath, chain, [&](const QString& path) { result.append(path); },
        [&](const QString& path) { collectPaths(path, chain, result, limit, cancelled); },
        [&] { return result.size() < limit && !isSet(cancelled); });
}

QString pathOf(const WalkedFile& file)
{
    const auto& [folder, index] = file;
    const std::string_view name = folder->name(index);
    const bool slash = !folder->text.endsWith(u'/');
    if (!std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return folder->text + (slash ? QStringLiteral("/") : QString())
            + fileNameFromNative(QByteArrayView(name.data(), qsizetype(name.size())));
    QString path(folder->text.size() + (slash ? 1 : 0) + qsizetype(name.size()), Qt::Uninitialized);
    QChar* out = std::copy(folder->text.cbegin(), folder->text.cend(), path.data());
    if (slash)
        *out++ = u'/';
    for (const char c : name)
        *out++ = QLatin1Char(c);
    return path;
}

bool ParallelWalk::run(WalkedFolder& root, int threads)
{
    mostThreads = std::max(1, threads);
    tasks.push_back({&root, 0, 0, true});
    work(0);
    // A helper may start another until it ends: join until none is left.
    for (;;) {
        std::vector<std::thread> ending;
        {
            const std::lock_guard<std::mutex> guard(lock);
            ending.swap(helpers);
        }
        if (ending.empty())
            break;
        for (std::thread& helper : ending)
            helper.join();
    }
    return !overflow;
}

void ParallelWalk::work(int thread)
{
    // Made when the thread first has a folder to list: a small walk
    // leaves most threads without one.
    std::optional<ThreadHeapRoom> room;
    std::optional<LocalFileUrls> urlOf; // this thread's own, as it copies one URL
    QByteArray path; // reused for every file of this thread
    std::vector<Task> more;
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [&] { return !tasks.empty() || busy == 0 || overflow; });
        if (overflow || (tasks.empty() && busy == 0))
            break;
        if (isCancelled()) {
            // Stops every thread, as the limit does.
            overflow = true;
            break;
        }
        const Task task = tasks.back();
        tasks.pop_back();
        ++busy;
        guard.unlock();
        more.clear();
        if (task.list) {
            if (!room)
                room.emplace(kWalkHeapPerThread + (makingUrls ? kUrlHeapPerThread : 0));
            if (!passOver || !(*passOver)(thread, task.folder->path))
                list(*task.folder, more);
        } else
            visitFiles(thread, task, path);
        guard.lock();
        tasks.insert(tasks.end(), more.begin(), more.end());
        if (!more.empty()) {
            startHelpersForWaitingTasks();
            wake.notify_all();
        }
        // Still busy, so that a waiting folder finds a free thread.
        if (task.list && makingUrls && !overflow) {
            guard.unlock();
            if (!urlOf)
                urlOf.emplace();
            makeUrlsOf(*task.folder, *urlOf);
            guard.lock();
        }
        --busy;
        if (busy == 0)
            wake.notify_all();
    }
    wake.notify_all();
}

void ParallelWalk::startHelpersForWaitingTasks()
{
    while (running < mostThreads && !overflow && qsizetype(tasks.size()) > running - busy) {
        const int index = running++;
        helpers.emplace_back([this, index] {
            workers::nameCurrentThread(threadName);
            work(index);
        });
    }
}

void ParallelWalk::list(WalkedFolder& folder, std::vector<Task>& more)
{
    folder.text = fileNameFromNative(folder.path);
    auto inner = std::make_shared<const GitIgnoreChain>(chainInside(folder.text, *folder.outerChain));
    const bool checked = !inner->empty();
    // Each entry's path, as bytes, for the ignore rules.
    std::string child(folder.path.constData(), size_t(folder.path.size()));
    if (!child.ends_with('/'))
        child += '/';
    const size_t childStart = child.size();
    forEachVisibleEntry(folder.path, [&](const FolderEntry& entry) {
        const bool isFolder = entry.kind == FolderEntryKind::folder;
        if (!isFolder && entry.kind != FolderEntryKind::file)
            return true;
        const std::string_view name(entry.name);
        if (checked) {
            child.resize(childStart);
            child.append(name);
            if (isIgnoredByGitIgnore(*inner, std::string_view(child), isFolder))
                return true;
        }
        if (isFolder) {
            if (isSkippedFolderName(name))
                return true;
            auto sub = std::make_unique<WalkedFolder>();
            sub->path = childBytes(folder.path, name);
            sub->outerChain = inner;
            folder.order.push_back(-1 - int32_t(folder.subfolders.size()));
            folder.subfolders.push_back(std::move(sub));
            return !overflow.load(std::memory_order_relaxed);
        }
        if (isCancelled())
            return false;
        folder.order.push_back(int32_t(folder.nameStarts.size()));
        folder.nameStarts.push_back(uint32_t(folder.names.size()));
        folder.names.append(name);
        folder.names.push_back('\0');
        if (found.fetch_add(1, std::memory_order_relaxed) + 1 > limit) {
            overflow = true;
            return false;
        }
        return !overflow.load(std::memory_order_relaxed);
    });
    if (pathOrder && everyFolderSorted.load(std::memory_order_relaxed) && !sortInPathOrder(folder))
        everyFolderSorted = false;
    // Work is taken from the top: the entries go on in reverse name
    // order, so that files are visited roughly in the order the results
    // sort them (a search limited to its first matches can then pass
    // over most of the files after them).
    const auto byName = [](std::string_view a, std::string_view b) {
        const int folded = ::strcasecmp(a.data(), b.data());
        return folded != 0 ? folded < 0 : a < b;
    };
    struct Entry {
        std::string_view name; // NUL-terminated
        int32_t index; // a file's, or -1 - a subfolder's
    };
    std::vector<Entry> entries;
    entries.reserve(folder.order.size());
    for (const int32_t entry : folder.order) {
        if (entry >= 0 && visit) {
            entries.push_back({folder.name(size_t(entry)), entry});
        } else if (entry < 0) {
            const QByteArray& path = folder.subfolders[size_t(-1 - entry)]->path;
            entries.push_back({path.constData() + path.lastIndexOf('/') + 1, entry});
        }
    }
    std::sort(entries.begin(), entries.end(),
        [&](const Entry& a, const Entry& b) { return byName(a.name, b.name); });
    for (const Entry& entry : entries) {
        if (entry.index >= 0)
            folder.visitOrder.push_back(uint32_t(entry.index));
    }
    // From the last name to the first, runs of files in batches.
    uint32_t filesLeft = uint32_t(folder.visitOrder.size());
    uint32_t batchEnd = filesLeft;
    const auto flush = [&] {
        if (batchEnd > filesLeft)
            more.push_back({&folder, filesLeft, batchEnd, false});
        batchEnd = filesLeft;
    };
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->index >= 0) {
            --filesLeft;
            if (batchEnd - filesLeft == kBatch)
                flush();
            continue;
        }
        flush();
        more.push_back({folder.subfolders[size_t(-1 - entry->index)].get(), 0, 0, true});
    }
    flush();
}

bool ParallelWalk::sortInPathOrder(WalkedFolder& folder) const
{
    // Each entry's name found once, not at every comparison.
    struct Entry {
        std::string_view name;
        int32_t index; // as in `order`
    };
    std::vector<Entry> entries;
    entries.reserve(folder.order.size());
    for (const int32_t entry : folder.order) {
        std::string_view name;
        if (entry >= 0) {
            name = folder.name(size_t(entry));
        } else {
            const QByteArray& path = folder.subfolders[size_t(-1 - entry)]->path;
            const qsizetype start = path.lastIndexOf('/') + 1;
            name = std::string_view(path.constData() + start, size_t(path.size() - start));
        }
        if (!pathOrder->coversBytes(name))
            return false;
        entries.push_back({name, entry});
    }
    const auto compare = [&](const Entry& a, const Entry& b) {
        return pathOrder->compareSiblings(a.name, a.index < 0, b.name, b.index < 0);
    };
    std::sort(
        entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
    for (size_t i = 0; i < entries.size(); ++i)
        folder.order[i] = entries[i].index;
    return std::adjacent_find(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return compare(a, b) == 0;
    }) == entries.end();
}

void ParallelWalk::makeUrlsOf(WalkedFolder& folder, const LocalFileUrls& urlOf) const
{
    folder.urls.reserve(folder.nameStarts.size());
    if (readingForQuickOpen)
        folder.quickOpen.reserve(qsizetype(folder.nameStarts.size()),
            folder.nameStarts.size() * size_t(folder.path.size()) + folder.names.size());
    for (uint32_t file = 0; file < folder.nameStarts.size() && !overflow.load(std::memory_order_relaxed);
         ++file) {
        const QString path = pathOf({&folder, file});
        folder.urls.push_back(urlOf(path));
        if (readingForQuickOpen)
            folder.quickOpen.add(std::string_view(folder.path.constData(), size_t(folder.path.size())),
                folder.name(file), path);
    }
}

void ParallelWalk::visitFiles(int thread, const Task& task, QByteArray& path)
{
    WalkedFolder& folder = *task.folder;
    const std::vector<uint32_t>& files = folder.visitOrder;
    for (uint32_t i = task.begin; i < task.end && !overflow.load(std::memory_order_relaxed) && !isCancelled();
         ++i) {
        const std::string_view name = folder.name(files[i]);
        path.resize(0);
        path.append(folder.path);
        if (!path.endsWith('/'))
            path.append('/');
        path.append(name.data(), qsizetype(name.size()));
        (*visit)(thread, path);
    }
}

void inWalkOrder(const WalkedFolder& folder, std::vector<std::pair<const WalkedFolder*, uint32_t>>& files)
{
    for (const int32_t entry : folder.order) {
        if (entry < 0)
            inWalkOrder(*folder.subfolders[size_t(-1 - entry)], files);
        else
            files.emplace_back(&folder, uint32_t(entry));
    }
}

Root rootOf(const QUrl& url)
{
    Root root;
    root.path = QDir::cleanPath(url.toLocalFile());
    if (root.path.isEmpty())
        return root;
    // A root is taken as the user chose it: a link to a folder is walked.
    struct stat info;
    if (::stat(nativeFileName(root.path).constData(), &info) != 0)
        return root;
    root.kind = S_ISREG(info.st_mode) ? Root::Kind::file
        : S_ISDIR(info.st_mode)       ? Root::Kind::folder
                                      : Root::Kind::none;
    return root;
}

std::unique_ptr<WalkedFolder> walkedRoot(const QString& path)
{
    auto walked = std::make_unique<WalkedFolder>();
    walked->path = nativeFileName(path);
    walked->outerChain = std::make_shared<const GitIgnoreChain>(
        GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(path)));
    return walked;
}

} // namespace projectfiles
