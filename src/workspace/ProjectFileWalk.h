// The walk behind the project's file list and project find, shared by the
// files that make the list: each root's folders listed on several threads,
// the serial walk a root past the limit is walked again with, and the
// helpers they share (slices over every core, a thread's heap room).
// Internal to the listing: callers include ProjectFileEnumeration.h.
#pragma once

#include "project/GitIgnore.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"
#include "workspace/QuickOpenFiles.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class ProjectPathOrder;

namespace projectfiles
{

class LocalFileUrls;

// The helper threads of a listing, and of a search that visits files as the
// walk finds them.
constexpr const char* kListingThreadName = workers::threads::kProjectFiles;
constexpr const char* kSearchThreadName = workers::threads::kProjectSearch;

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
    explicit ThreadHeapRoom(size_t bytes);
    ~ThreadHeapRoom() { std::free(last); }
    ThreadHeapRoom(const ThreadHeapRoom&) = delete;
    ThreadHeapRoom& operator=(const ThreadHeapRoom&) = delete;

private:
    static constexpr size_t kBlock = 120 * 1024;
    void* last = nullptr;
};

// Puts the pages of `size` bytes from `block` in memory in one call, as if
// written (their contents stay): a large buffer a thread is about to fill
// then takes no fault a page (where the kernel cannot, it takes them).
void fillPages(void* block, size_t size);

inline bool isSet(const std::atomic<bool>* flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// The serial walk of one folder, in the same order, stopping at `limit` or
// at the next entry once `cancelled` is set.
void collectPaths(const QString& folderPath, const GitIgnoreChain& ignoreFiles, QStringList& result,
    qsizetype limit, const std::atomic<bool>* cancelled);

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
    // Each file's URL, by index, when the walk makes them; moved into the
    // list once the list is made.
    mutable std::vector<QUrl> urls;
    // Quick open's reading of the files, by index, when the walk makes it;
    // moved into quick open's list once the list is made.
    mutable QuickOpenFiles::Batch quickOpen;
    std::string_view name(size_t file) const { return names.data() + nameStarts[file]; }
};

// A file the walk found: its folder and its place among the folder's names.
using WalkedFile = std::pair<const WalkedFolder*, uint32_t>;

// A walked file's path in one string of its size, its name widened in
// place when it is ASCII (no string of its own).
QString pathOf(const WalkedFile& file);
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
    // the walk. With `forQuickOpen`, quick open's reading of the files too.
    void makeUrls(bool forQuickOpen = false)
    {
        makingUrls = true;
        readingForQuickOpen = forQuickOpen;
    }

    // False, having given up, when the walk finds more than the limit.
    // The calling thread walks; up to `threads` - 1 helpers join it, each
    // started only once more folders wait than threads are free, so that
    // a small tree costs no threads.
    bool run(WalkedFolder& root, int threads);
    qsizetype filesFound() const { return found; }

private:
    struct Task {
        WalkedFolder* folder;
        uint32_t begin, end; // files by sorted position, for a batch
        bool list;
    };
    static constexpr uint32_t kBatch = 16;

    void work(int thread);

    // With the lock held: a helper for each waiting task no free thread
    // will take, up to the most threads.
    void startHelpersForWaitingTasks();

    void list(WalkedFolder& folder, std::vector<Task>& more);

    // Puts a folder's entries in the order of their paths; false where the
    // table cannot say: a name it does not cover, or two folders named
    // alike but for letter case.
    bool sortInPathOrder(WalkedFolder& folder) const;

    void makeUrlsOf(WalkedFolder& folder, const LocalFileUrls& urlOf) const;

    void visitFiles(int thread, const Task& task, QByteArray& path);

    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }

    const qsizetype limit;
    const Visit* visit;
    const char* threadName;
    const std::atomic<bool>* cancelled;
    const PassOver* passOver;
    const ProjectPathOrder* pathOrder = nullptr;
    bool makingUrls = false;
    bool readingForQuickOpen = false;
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

void inWalkOrder(const WalkedFolder& folder, std::vector<std::pair<const WalkedFolder*, uint32_t>>& files);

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

template <typename List> void permute(List& items, const std::vector<qsizetype>& order)
{
    List sorted;
    sorted.reserve(items.size());
    for (qsizetype index : order)
        sorted.append(std::move(items[index]));
    items = std::move(sorted);
}

// A root as the walk takes it: a file, a folder, or nothing.
struct Root {
    enum class Kind { none, file, folder } kind = Kind::none;
    QString path;
};
Root rootOf(const QUrl& url);

std::unique_ptr<WalkedFolder> walkedRoot(const QString& path);

} // namespace projectfiles
