// Project file enumeration; see the header.
#include "workspace/ProjectFileEnumeration.h"

#include "project/FolderEntries.h"
#include "text/NativeFileNames.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QDir>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <strings.h>
#include <thread>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The helper threads of a listing, and of a search that visits files as the
// walk finds them.
constexpr const char* kListingThreadName = workers::threads::kProjectFiles;
constexpr const char* kSearchThreadName = workers::threads::kProjectSearch;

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

// File URLs as QUrl::fromLocalFile makes them, for absolute paths, at a
// fraction of its cost: it escapes "%" through a string matcher it builds
// for every path and checks the scheme of each URL anew, which took half of
// a listing's time. A path without "%" is the same in the form setPath
// parses, so it is set as it is on a copy of one "file" URL; a path with
// "%" or a host ("//") goes the long way.
class LocalFileUrls
{
public:
    LocalFileUrls() { file.setScheme(QStringLiteral("file")); }
    QUrl operator()(const QString& path) const
    {
        if (!path.startsWith(u'/') || path.startsWith(u"//") || path.contains(u'%'))
            return QUrl::fromLocalFile(path);
        QUrl url = file;
        url.setPath(path, QUrl::TolerantMode);
        return url;
    }

private:
    QUrl file;
};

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

// Room in the calling thread's heap for about `bytes`, its pages already in
// memory, while this lives. glibc grows a thread arena's heap a page at a
// time, each step an mprotect under the process's memory-map lock, and each
// new page then costs a fault: a fresh process's listing made some 2,000
// such calls, and 2,600 faults more than a warm one. Blocks just below the
// mmap threshold are taken, their pages filled in one call each, and freed
// but the last: that one keeps the others from the heap's free end, where
// a free would give their pages back at once, until this goes.
class ThreadHeapRoom
{
public:
    // Less than two blocks' worth is left to the faults.
    explicit ThreadHeapRoom(size_t bytes)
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
    ~ThreadHeapRoom() { std::free(last); }
    ThreadHeapRoom(const ThreadHeapRoom&) = delete;
    ThreadHeapRoom& operator=(const ThreadHeapRoom&) = delete;

private:
    static void fillPages(void* block, size_t size)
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

    static constexpr size_t kBlock = 120 * 1024;
    void* last = nullptr;
};

// What a walking thread keeps of its folders (names, orders, paths).
constexpr size_t kWalkHeapPerThread = 240 * 1024;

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

bool isSet(const std::atomic<bool>* flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// The serial walk of one folder, in the same order, stopping at `limit` or
// at the next entry once `cancelled` is set.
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

// One folder of a parallel walk: its files (names as bytes) and subfolders,
// and the order the listing gave them in.
struct WalkedFolder {
    QByteArray path; // standardized, as bytes
    QString text; // the same path as a path string
    std::shared_ptr<const GitIgnoreChain> outerChain; // the chain that applies to the folder itself
    std::string names; // each file's name followed by a NUL
    std::vector<uint32_t> nameStarts;
    std::vector<std::unique_ptr<WalkedFolder>> subfolders;
    std::vector<int32_t> order; // listing order: a file's index, or -1 - a subfolder's index
    std::vector<uint32_t> visitOrder; // the files by name, when they are visited
    std::vector<QUrl> urls; // each file's URL, by index, when the walk makes them
    std::string_view name(size_t file) const { return names.data() + nameStarts[file]; }
};

// A file the walk found: its folder and its place among the folder's names.
using WalkedFile = std::pair<const WalkedFolder*, uint32_t>;

// A walked file's path in one string of its size, its name widened in
// place when it is ASCII (no string of its own).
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

// Walks one root's folders on several threads, handing each file to the
// visitor (when there is one) as soon as its folder is listed.
class ParallelWalk
{
public:
    using Visit = std::function<void(int thread, const QByteArray& path)>;
    using PassOver = std::function<bool(int thread, const QByteArray& folder)>;
    ParallelWalk(qsizetype limit, const Visit* visit, const char* threadName,
        const std::atomic<bool>* cancelled = nullptr, const PassOver* passOver = nullptr)
        : limit(limit)
        , visit(visit)
        , threadName(threadName)
        , cancelled(cancelled)
        , passOver(passOver && *passOver ? passOver : nullptr)
    {
    }

    // Lists each folder's entries in the order their paths sort in, where
    // `order`'s table can tell it, so that the walk's order is the sorted
    // list (see inPathOrder).
    void sortFoldersBy(const ProjectPathOrder& order) { pathOrder = &order; }
    // Whether every folder's entries are in path order: the walk order is
    // then sorted. False without sortFoldersBy.
    bool inPathOrder() const { return pathOrder && everyFolderSorted.load(std::memory_order_relaxed); }
    // Makes each folder's file URLs on the thread that listed it, once its
    // subfolders are handed out: the URLs then cost the list no time after
    // the walk.
    void makeUrls() { makingUrls = true; }

    // False, having given up, when the walk finds more than the limit.
    // The calling thread walks; up to `threads` - 1 helpers join it, each
    // started only once more folders wait than threads are free, so that
    // a small tree costs no threads.
    bool run(WalkedFolder& root, int threads)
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
    qsizetype filesFound() const { return found; }

private:
    struct Task {
        WalkedFolder* folder;
        uint32_t begin, end; // files by sorted position, for a batch
        bool list;
    };
    static constexpr uint32_t kBatch = 16;

    void work(int thread)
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
                    room.emplace(kWalkHeapPerThread);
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

    // With the lock held: a helper for each waiting task no free thread
    // will take, up to the most threads.
    void startHelpersForWaitingTasks()
    {
        while (running < mostThreads && !overflow && qsizetype(tasks.size()) > running - busy) {
            const int index = running++;
            helpers.emplace_back([this, index] {
                workers::nameCurrentThread(threadName);
                work(index);
            });
        }
    }

    void list(WalkedFolder& folder, std::vector<Task>& more)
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

    // Puts a folder's entries in the order of their paths; false where the
    // table cannot say: a name it does not cover, or two folders named
    // alike but for letter case.
    bool sortInPathOrder(WalkedFolder& folder) const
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
        std::sort(entries.begin(), entries.end(),
            [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
        for (size_t i = 0; i < entries.size(); ++i)
            folder.order[i] = entries[i].index;
        return std::adjacent_find(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            return compare(a, b) == 0;
        }) == entries.end();
    }

    void makeUrlsOf(WalkedFolder& folder, const LocalFileUrls& urlOf) const
    {
        folder.urls.reserve(folder.nameStarts.size());
        for (uint32_t file = 0; file < folder.nameStarts.size() && !overflow.load(std::memory_order_relaxed);
             ++file)
            folder.urls.push_back(urlOf(pathOf({&folder, file})));
    }

    void visitFiles(int thread, const Task& task, QByteArray& path)
    {
        WalkedFolder& folder = *task.folder;
        const std::vector<uint32_t>& files = folder.visitOrder;
        for (uint32_t i = task.begin;
             i < task.end && !overflow.load(std::memory_order_relaxed) && !isCancelled(); ++i) {
            const std::string_view name = folder.name(files[i]);
            path.resize(0);
            path.append(folder.path);
            if (!path.endsWith('/'))
                path.append('/');
            path.append(name.data(), qsizetype(name.size()));
            (*visit)(thread, path);
        }
    }

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }

    const qsizetype limit;
    const Visit* visit;
    const char* threadName;
    const std::atomic<bool>* cancelled;
    const PassOver* passOver;
    const ProjectPathOrder* pathOrder = nullptr;
    bool makingUrls = false;
    std::atomic<bool> everyFolderSorted {true};
    std::mutex lock;
    std::condition_variable wake;
    std::vector<Task> tasks;
    int busy = 0;
    int mostThreads = 1;
    int running = 1; // the calling thread and the helpers started
    std::vector<std::thread> helpers;
    std::atomic<qsizetype> found {0};
    std::atomic<bool> overflow {false};
};

void inWalkOrder(const WalkedFolder& folder, std::vector<std::pair<const WalkedFolder*, uint32_t>>& files)
{
    for (const int32_t entry : folder.order) {
        if (entry < 0)
            inWalkOrder(*folder.subfolders[size_t(-1 - entry)], files);
        else
            files.emplace_back(&folder, uint32_t(entry));
    }
}

// Runs `work(begin, end)` over slices of [0, count) on all cores, each
// thread's heap first given room for `heapPerItem` bytes an item.
template <typename Work> void inSlices(qsizetype count, Work work, size_t heapPerItem = 0)
{
    constexpr qsizetype kSmallestSlice = 2048;
    const int threads = int(std::clamp<qsizetype>(count / kSmallestSlice, 1, workers::coreCount()));
    const qsizetype slice = (count + threads - 1) / threads;
    workers::runOnNamedThreads(kListingThreadName, threads, [&](int index) {
        const std::optional<ThreadHeapRoom> room = heapPerItem > 0
            ? std::make_optional<ThreadHeapRoom>(size_t(slice) * heapPerItem)
            : std::nullopt;
        work(std::min(count, index * slice), std::min(count, (index + 1) * slice));
    });
}

// Heap per file of a list: a path string (UTF-16, about 70 characters), or
// a URL with its own copy of one.
constexpr size_t kHeapPerPath = 192;
constexpr size_t kHeapPerUrl = 320;

// The paths of walked files, in their order.
QStringList pathsOf(const std::vector<WalkedFile>& files)
{
    QStringList paths(qsizetype(files.size()));
    inSlices(
        paths.size(),
        [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                paths[i] = pathOf(files[size_t(i)]);
        },
        kHeapPerPath);
    return paths;
}

// The URLs of walked files, in their order, each holding its path string:
// those the walk made, else made here.
QList<QUrl> urlsOf(const std::vector<WalkedFile>& files)
{
    const auto madeByWalk = [](const WalkedFile& file) { return file.second < file.first->urls.size(); };
    if (std::all_of(files.begin(), files.end(), madeByWalk)) {
        // Shared copies only: no threads, no heap to speak of.
        QList<QUrl> urls;
        urls.reserve(qsizetype(files.size()));
        for (const auto& [folder, index] : files)
            urls.append(folder->urls[index]);
        return urls;
    }
    QList<QUrl> urls(qsizetype(files.size()));
    inSlices(
        urls.size(),
        [&](qsizetype begin, qsizetype end) {
            const LocalFileUrls urlOf;
            for (qsizetype i = begin; i < end; ++i) {
                const auto& [folder, index] = files[size_t(i)];
                urls[i]
                    = madeByWalk(files[size_t(i)]) ? folder->urls[index] : urlOf(pathOf(files[size_t(i)]));
            }
        },
        kHeapPerUrl);
    return urls;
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
    inSlices(
        paths.size(),
        [&](qsizetype begin, qsizetype end) {
            const LocalFileUrls urlOf;
            for (qsizetype i = begin; i < end; ++i)
                urls[i] = urlOf(paths[i]);
        },
        kHeapPerUrl);
    return urls;
}

// A root as the walk takes it: a file, a folder, or nothing.
struct Root {
    enum class Kind { none, file, folder } kind = Kind::none;
    QString path;
};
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

} // namespace

// ---- Order ----

namespace
{
// Printable ASCII but the capitals, in the order English collation ranks
// single characters: spaces and punctuation, symbols, digits, letters. A
// capital ranks as its small letter. Taken from the collation once and kept
// here, so that ordering ASCII paths needs none of its data; a test holds
// it to the collation's order.
constexpr std::string_view kEnglishRanks
    = " _-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$0123456789abcdefghijklmnopqrstuvwxyz";
static_assert(kEnglishRanks.size() == 0x7f - 0x20 - 26);
} // namespace

namespace
{

using Weights = std::array<uint8_t, 128>;

unsigned unitOf(QChar c)
{
    return c.unicode();
}
unsigned unitOf(char c)
{
    return static_cast<unsigned char>(c);
}

// By weights, then the shorter first, then by code units.
template <typename Text> int compareByWeights(const Weights& weights, const Text& a, const Text& b)
{
    const size_t n = std::min<size_t>(size_t(a.size()), size_t(b.size()));
    for (size_t i = 0; i < n; ++i) {
        const int wa = weights[unitOf(a[i])];
        const int wb = weights[unitOf(b[i])];
        if (wa != wb)
            return wa - wb;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int(unitOf(a[i])) - int(unitOf(b[i]));
    }
    return 0;
}

// Printable ASCII ranked as `locale`'s collation ranks each character alone,
// kept only when comparing through these weights orders every text of one
// or two such characters as the collation does (then the collation neither
// joins two characters into one, as Czech ranks "ch" after "h", nor passes
// over one) and "/" ranks alone; nothing otherwise. Worked out once per
// locale.
std::optional<Weights> collationWeights(const QLocale& locale)
{
    static std::mutex lock;
    static std::map<QString, std::optional<Weights>> known;
    const std::lock_guard guard(lock);
    const QString name = locale.bcp47Name();
    if (const auto found = known.find(name); found != known.end())
        return found->second;
    std::optional<Weights>& result = known[name];

    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList texts;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        texts.append(QString(QChar(c)));
    const qsizetype characters = texts.size();
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        for (char16_t d = 0x20; d < 0x7f; ++d)
            texts.append(QString(QChar(c)) + QChar(d));
    }
    std::vector<QCollatorSortKey> keys;
    keys.reserve(size_t(texts.size()));
    for (const QString& text : texts)
        keys.push_back(collator.sortKey(text));
    const auto byCollation = [&](qsizetype a, qsizetype b) {
        const int byKey = keys[size_t(a)].compare(keys[size_t(b)]);
        return byKey != 0 ? byKey : texts[a].compare(texts[b]);
    };

    std::vector<qsizetype> ranked(static_cast<size_t>(characters));
    std::iota(ranked.begin(), ranked.end(), qsizetype(0));
    std::sort(ranked.begin(), ranked.end(), [&](qsizetype a, qsizetype b) { return byCollation(a, b) < 0; });
    Weights weights {};
    int rank = 0;
    for (size_t i = 0; i < ranked.size(); ++i) {
        if (i == 0 || keys[size_t(ranked[i])].compare(keys[size_t(ranked[i - 1])]) != 0)
            ++rank;
        weights[texts[ranked[i]][0].unicode()] = uint8_t(rank);
    }
    if (std::count(weights.begin(), weights.end(), weights['/']) != 1)
        return result;

    std::vector<qsizetype> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return compareByWeights(weights, QStringView(texts[a]), QStringView(texts[b])) < 0;
    });
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        if (byCollation(order[i], order[i + 1]) >= 0)
            return result;
    }
    result = weights;
    return result;
}

} // namespace

ProjectPathOrder::ProjectPathOrder()
    : ProjectPathOrder(QLocale())
{
}

ProjectPathOrder::ProjectPathOrder(const QLocale& locale)
    : collator(locale)
{
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QLocale::Language language = locale.language();
    if (language == QLocale::C) {
        mode = Mode::codePoints;
        for (int c = 1; c < 128; ++c)
            weights[size_t(c)] = uint8_t(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    } else if (language == QLocale::English) {
        mode = Mode::weightTable;
        for (size_t rank = 0; rank < kEnglishRanks.size(); ++rank)
            weights[size_t(kEnglishRanks[rank])] = uint8_t(rank + 1);
        for (char16_t c = 'A'; c <= 'Z'; ++c)
            weights[c] = weights[c + ('a' - 'A')];
    } else if (const std::optional<Weights> derived = collationWeights(locale)) {
        mode = Mode::weightTable;
        weights = *derived;
    }
}

bool ProjectPathOrder::tableCovers(char16_t c) const
{
    return c < 128 && weights[c] != 0;
}

bool ProjectPathOrder::tableCovers(QStringView path) const
{
    return mode != Mode::keysOnly
        && std::all_of(path.begin(), path.end(), [this](QChar c) { return tableCovers(c.unicode()); });
}

const QCollator& ProjectPathOrder::readyCollator() const
{
    // The first key sets the collator up (ICU's data for the locale); the
    // threads that share it must find it set up.
    std::call_once(collatorSetUp, [this] { (void)collator.sortKey(QStringLiteral("a")); });
    return collator;
}

QCollatorSortKey ProjectPathOrder::keyOf(QStringView path) const
{
    return readyCollator().sortKey(keyText(path));
}

QString ProjectPathOrder::keyText(QStringView path) const
{
    // The C locale's keys keep the case: folding it first makes that order
    // case-insensitive too. Any other collation ignores the case itself, as
    // the locale has it (a fold first would make Turkish "I" an "i").
    return mode == Mode::codePoints ? path.toString().toCaseFolded() : path.toString();
}

template <typename Text> int ProjectPathOrder::compareByTable(const Text& a, const Text& b) const
{
    return compareByWeights(weights, a, b);
}

int ProjectPathOrder::compareKeys(
    QStringView a, const QCollatorSortKey& keyA, QStringView b, const QCollatorSortKey& keyB) const
{
    const int byKey = keyA.compare(keyB);
    return byKey != 0 ? byKey : a.compare(b);
}

int ProjectPathOrder::compare(QStringView a, QStringView b) const
{
    if (tableCovers(a) && tableCovers(b))
        return compareByTable(a, b);
    return compareKeys(a, keyOf(a), b, keyOf(b));
}

std::optional<int> ProjectPathOrder::compareBytes(std::string_view a, std::string_view b) const
{
    const auto covered = [this](std::string_view text) {
        return mode != Mode::keysOnly
            && std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
    };
    if (!covered(a) || !covered(b))
        return std::nullopt;
    return compareByTable(a, b);
}

bool ProjectPathOrder::everyPathUnderSortsAfter(std::string_view folder, std::string_view path) const
{
    const auto covered = [this](std::string_view text) {
        return std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
    };
    if (mode == Mode::keysOnly || !covered(folder) || !covered(path) || !tableCovers(u'/'))
        return false;
    // A path under the folder begins with it and "/": the first weight that
    // differs within that beginning decides for all of them; with none, each
    // is longer than `path` when `path` is no longer than the beginning.
    const size_t beginning = folder.size() + 1;
    const size_t n = std::min(beginning, path.size());
    for (size_t i = 0; i < n; ++i) {
        const int w = weights[i < folder.size() ? unitOf(folder[i]) : unsigned('/')];
        const int wp = weights[unitOf(path[i])];
        if (w != wp)
            return w > wp;
    }
    return path.size() <= beginning;
}

bool ProjectPathOrder::coversBytes(std::string_view text) const
{
    return mode != Mode::keysOnly && tableCovers(u'/')
        && std::all_of(text.begin(), text.end(), [this](char c) { return tableCovers(unitOf(c)); });
}

int ProjectPathOrder::compareSiblings(
    std::string_view a, bool aIsFolder, std::string_view b, bool bIsFolder) const
{
    // As compareByTable on the names with "/" after a folder's: the first
    // weight that differs decides for all paths below; a name that is the
    // beginning of the other sorts first (a folder's "/" never meets a
    // file's last letter, as no letter weighs what "/" does).
    const size_t lengthA = a.size() + (aIsFolder ? 1 : 0);
    const size_t lengthB = b.size() + (bIsFolder ? 1 : 0);
    const size_t n = std::min(lengthA, lengthB);
    // Equal bytes weigh alike: names of one folder often share a beginning.
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < common && a[i] == b[i])
        ++i;
    for (; i < n; ++i) {
        const int wa = weights[i < a.size() ? unitOf(a[i]) : unsigned('/')];
        const int wb = weights[i < b.size() ? unitOf(b[i]) : unsigned('/')];
        if (wa != wb)
            return wa - wb;
    }
    if (lengthA != lengthB)
        return lengthA < lengthB ? -1 : 1;
    if (aIsFolder || bIsFolder)
        return 0;
    return a.compare(b);
}

std::vector<qsizetype> ProjectPathOrder::sortedOrder(const QStringList& paths) const
{
    const qsizetype count = paths.size();
    std::vector<std::optional<QCollatorSortKey>> keys(static_cast<size_t>(count));
    std::vector<char> covered(static_cast<size_t>(count));
    inSlices(count, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            covered[size_t(i)] = tableCovers(paths[i]);
    });
    // A path the table cannot order is compared by keys, and so is any
    // path compared with it; such keys are made once, when first needed.
    const bool allCovered = std::all_of(covered.begin(), covered.end(), [](char c) { return c != 0; });
    if (!allCovered) {
        inSlices(count, [&](qsizetype begin, qsizetype end) {
            QCollator local = readyCollator();
            for (qsizetype i = begin; i < end; ++i) {
                if (!covered[size_t(i)])
                    keys[size_t(i)] = local.sortKey(keyText(paths[i]));
            }
        });
    }
    const auto key = [&](qsizetype i) -> const QCollatorSortKey& {
        if (!keys[size_t(i)])
            keys[size_t(i)] = keyOf(paths[i]);
        return *keys[size_t(i)];
    };
    std::vector<qsizetype> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        if (covered[size_t(a)] && covered[size_t(b)])
            return compareByTable(QStringView(paths[a]), QStringView(paths[b])) < 0;
        return compareKeys(paths[a], key(a), paths[b], key(b)) < 0;
    });
    return order;
}

// ---- Walk ----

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

namespace
{

// The files of the roots as the walk found them: either in path order, or
// in the order that sorts their paths once they were all made.
struct FoundFiles {
    std::vector<std::unique_ptr<WalkedFolder>> folders; // the files' folders
    std::vector<WalkedFile> files; // in path order when `sortedOrder` is none
    QStringList pastLimit; // the last root's files, walked again in order
    // With `paths`, those of `files` then `pastLimit`: the order sorting them.
    std::optional<std::vector<qsizetype>> sortedOrder;
    QStringList paths;
};

// A root that is a file, as a folder holding just that file.
std::unique_ptr<WalkedFolder> folderOfFile(const QString& path)
{
    auto folder = std::make_unique<WalkedFolder>();
    const qsizetype slash = path.lastIndexOf(u'/');
    folder->text = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    folder->path = nativeFileName(folder->text);
    folder->nameStarts.push_back(0);
    folder->names = nativeFileName(path.mid(slash + 1)).toStdString();
    folder->names.push_back('\0');
    return folder;
}

std::string_view bytesOf(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), size_t(bytes.size()));
}

// Walks every root. Each folder's entries come in path order where the
// table can tell, so that the roots' runs need only be merged; otherwise
// (or past the limit, where a root is walked again in order) the paths are
// sorted.
// With `withUrls`, the walk makes the URLs of the files it keeps.
FoundFiles findFiles(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled, bool withUrls)
{
    const ProjectPathOrder order;
    FoundFiles found;
    std::vector<size_t> runStarts;
    bool inPathOrder = true;
    QStringList& pastLimit = found.pastLimit;
    for (const QUrl& url : roots) {
        if (qsizetype(found.files.size()) >= limit || isSet(cancelled))
            break;
        const Root root = rootOf(url);
        if (root.kind == Root::Kind::none)
            continue;
        runStarts.push_back(found.files.size());
        if (root.kind == Root::Kind::file) {
            found.folders.push_back(folderOfFile(root.path));
            found.files.emplace_back(found.folders.back().get(), 0);
            inPathOrder = inPathOrder && order.coversBytes(bytesOf(nativeFileName(root.path)));
            continue;
        }
        // Walked on all cores; a root holding more files than the limit
        // leaves is walked again in order, so the files kept are the first
        // the walk finds, as ever.
        std::unique_ptr<WalkedFolder> walked = walkedRoot(root.path);
        ParallelWalk walk(limit - qsizetype(found.files.size()), nullptr, kListingThreadName, cancelled);
        walk.sortFoldersBy(order);
        if (withUrls)
            walk.makeUrls();
        if (!walk.run(*walked, workers::coreCount())) {
            collectPaths(
                root.path, *walked->outerChain, pastLimit, limit - qsizetype(found.files.size()), cancelled);
            inPathOrder = false;
            break;
        }
        inWalkOrder(*walked, found.files);
        inPathOrder = inPathOrder && walk.inPathOrder() && order.coversBytes(bytesOf(walked->path));
        found.folders.push_back(std::move(walked));
    }
    if (isSet(cancelled))
        return {};
    if (inPathOrder) {
        runStarts.push_back(found.files.size());
        std::string pathA, pathB;
        const auto bytes = [](const WalkedFile& file, std::string& into) {
            into.assign(bytesOf(file.first->path));
            if (!into.ends_with('/'))
                into.push_back('/');
            into.append(file.first->name(file.second));
        };
        const auto before = [&](const WalkedFile& a, const WalkedFile& b) {
            bytes(a, pathA);
            bytes(b, pathB);
            return order.compareBytes(pathA, pathB).value_or(0) < 0;
        };
        for (size_t run = 1; run + 1 < runStarts.size(); ++run)
            std::inplace_merge(found.files.begin(), found.files.begin() + qsizetype(runStarts[run]),
                found.files.begin() + qsizetype(runStarts[run + 1]), before);
        return found;
    }
    found.paths = pathsOf(found.files);
    found.paths.append(pastLimit);
    found.sortedOrder = order.sortedOrder(found.paths);
    return found;
}

} // namespace

QStringList enumerateProjectFilePaths(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled)
{
    FoundFiles found = findFiles(roots, limit, cancelled, false);
    if (!found.sortedOrder)
        return pathsOf(found.files);
    permute(found.paths, *found.sortedOrder);
    return std::move(found.paths);
}

QList<QUrl> enumerateProjectFiles(
    const QList<QUrl>& roots, qsizetype limit, const std::atomic<bool>* cancelled)
{
    const FoundFiles found = findFiles(roots, limit, cancelled, true);
    QList<QUrl> urls = urlsOf(found.files);
    if (found.sortedOrder) {
        urls.append(urlsOf(found.pastLimit));
        permute(urls, *found.sortedOrder);
    }
    return urls;
}

bool walkProjectFiles(const QList<QUrl>& roots, qsizetype limit, int threads,
    const std::function<void(int thread, const QByteArray& path)>& visit, const std::atomic<bool>* cancelled,
    const std::function<bool(int thread, const QByteArray& folder)>& passOver)
{
    qsizetype remaining = limit;
    for (const QUrl& url : roots) {
        const Root root = rootOf(url);
        if (root.kind == Root::Kind::file) {
            if (--remaining < 0)
                return false;
            visit(0, nativeFileName(root.path));
            continue;
        }
        if (root.kind != Root::Kind::folder)
            continue;
        const std::unique_ptr<WalkedFolder> walked = walkedRoot(root.path);
        ParallelWalk walk(remaining, &visit, kSearchThreadName, cancelled, &passOver);
        if (!walk.run(*walked, threads))
            return false;
        remaining -= walk.filesFound();
    }
    return true;
}

void sortByPath(QList<QUrl>& urls)
{
    QStringList paths;
    paths.reserve(urls.size());
    for (const QUrl& url : std::as_const(urls))
        paths.append(url.isLocalFile() ? url.toLocalFile() : url.path(QUrl::FullyDecoded));
    permute(urls, ProjectPathOrder().sortedOrder(paths));
}
