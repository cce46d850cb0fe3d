// How work leaves the GUI thread. Every background job of the editor starts
// here: a named serial queue for work that must run in order, one job on the
// shared pool whose result comes back to an owner's thread, the freeing of a
// large value off the GUI thread, and one job split over every core. Which
// thread owns what is written down in docs/THREADING.md.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstddef>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

namespace workers
{

// The name the OS gives the thread of the queue `queueName`: the name
// without its "TollveraCode." prefix, cut to the 15 bytes Linux keeps, so
// that `ps -T` and debuggers tell the queues apart.
QString threadName(QStringView queueName);
inline QString threadName(const char* queueName)
{
    return threadName(QString::fromLatin1(queueName));
}

// Gives the calling thread the name of the queue `queueName`, for a thread
// started outside the queues and pools below.
void nameCurrentThread(const char* queueName);

// One named worker thread that runs its jobs one at a time, in the order
// they were started; its thread carries threadName(name). A priority below
// normal raises the thread's nice value (Qt's own thread priorities do
// nothing on Linux), and that thread then lives as long as the queue.
// Destroying the queue waits for every job started on it (call clear() first
// to drop those not yet begun).
class SerialQueue : public QThreadPool
{
public:
    explicit SerialQueue(const QString& name, QThread::Priority priority = QThread::InheritPriority,
        QObject* parent = nullptr);
    ~SerialQueue() override;

    // Waits for every job started. Qt ends a pool's threads once waited
    // for: a queue of low priority lowers the thread its next job starts.
    void waitForDone();

    const QString& name() const { return queueName; }

private:
    void lowerItsThread();

    QString queueName;
    int loweredBy = 0; // steps of nice below the starter
    std::mutex drained;
};

// The pool of work nobody waits for at once: a whole text's colour pass,
// its line-separator scan, a journal base's hash. Its threads ("Background"
// in `ps -T`) run below the priority of the thread that starts them: at
// nice +5 one of them weighs a third of the GUI thread on a core they
// share, and at SCHED_BATCH its wake-ups never preempt it, so with every
// core busy a keystroke's paint waits less behind a pass. All of them are
// started, by the pool's first thread, when it is first used, and kept, so
// that a job after a whole text's swap finds one waiting rather than the
// GUI thread creating it. Jobs reach it through runInBackground and
// runForFuture.
QThreadPool* backgroundPool();

// Puts the calling thread of backgroundPool() at its priority, once; any
// other thread stays as it is.
void keepCurrentThreadInBackground();

// Runs `work` on `pool` (the shared pool when none is given) and hands its
// result to `done` on `owner`'s thread; `done` is dropped if `owner` is gone
// by then. Call it on `owner`'s thread. The result is moved to `done`, so the
// last reference to it is wherever `done` lets it go.
template <typename Work, typename Done>
void runInBackground(QObject* owner, Work work, Done done, QThreadPool* pool = nullptr)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)]() mutable {
            watcher->deleteLater();
            if constexpr (std::is_void_v<Result>)
                done();
            else
                done(watcher->future().takeResult());
        });
    if (pool == backgroundPool()) {
        watcher->setFuture(QtConcurrent::run(pool, [work = std::move(work)]() mutable {
            keepCurrentThreadInBackground();
            return work();
        }));
        return;
    }
    watcher->setFuture(QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(work)));
}

// Starts `work` on backgroundPool() and returns its future, for a caller
// that looks for the result itself while painting: a caller that waits for
// it would wait behind a thread of lower priority than its own.
template <typename Work> auto runForFuture(Work work)
{
    return QtConcurrent::run(backgroundPool(), [work = std::move(work)]() mutable {
        keepCurrentThreadInBackground();
        return work();
    });
}

// Gives the pages of freed heap memory back to the system. glibc keeps what
// a thread frees in that thread's arena, resident and of use to that arena
// alone, and gives back by itself only the free end of a heap: the
// megabytes a colour pass or a dropped text let go of would stay counted
// against the process until the same arena needs them again. It walks every
// arena, holding each one's lock in turn (about 2 ms for a 100 MiB text's
// heaps): call it off the GUI thread, after large values are gone.
void returnFreedMemory();
// How many times returnFreedMemory has run; tests count it.
int freedMemoryReturns();

// The bytes of the allocator's heaps that live allocations hold (blocks it
// maps on their own are given back when freed, and are not counted).
std::size_t heapBytesInUse();

// What a release must have freed before its pages are given back: a trim
// walks every arena, so it is worth its time after a whole text or a
// colouring's old runs, not after a value that shared most of its memory
// with the one that replaced it.
constexpr std::size_t kReturnAfterFreedBytes = std::size_t(1) << 20;

// The one thread that frees what releaseOnWorker hands it, in order. It is
// started by the background pool's first thread and never ends, so that a
// release (two or three of them in a whole text's swap) never makes the GUI
// thread start a thread: creating one maps its stack, which waits for the
// process's memory-map lock while workers map and unmap megabytes.
QThreadPool* releasePool();

// Whether a release gives the freed pages back to the system.
enum class FreedPages {
    // When at least kReturnAfterFreedBytes were freed: for a whole text or a
    // colouring, whose pages nothing reuses soon.
    returned,
    // Never: for a value replaced by one of about its size (a project's file
    // list published again), whose pages the new one reuses. A trim holds
    // each heap's lock while it gives pages back, the GUI thread's heap among
    // them, and the release thread runs at a low priority: on a busy machine
    // the GUI thread waited up to 100 ms for that lock at every new list.
    kept,
};

// Frees `value` on the release thread: letting go of the last reference to
// a large text or attribute list on the GUI thread would cost a frame. When
// that freed at least kReturnAfterFreedBytes and `pages` allows, the pages
// go back to the system.
template <typename T> void releaseOnWorker(T value, FreedPages pages = FreedPages::returned)
{
    struct Release : QRunnable {
        Release(T&& value, FreedPages pages)
            : held(std::move(value))
            , pages(pages)
        {
        }
        void run() override
        {
            if (pages == FreedPages::kept) {
                [[maybe_unused]] T dropped = std::move(held);
                return;
            }
            const std::size_t before = heapBytesInUse();
            {
                [[maybe_unused]] T dropped = std::move(held);
            }
            const std::size_t after = heapBytesInUse();
            if (before > after && before - after >= kReturnAfterFreedBytes)
                returnFreedMemory();
        }
        T held;
        FreedPages pages;
    };
    // Once the process has begun to end the pool may be gone: `value` is
    // then freed here, as the function returns.
    if (QThreadPool* pool = releasePool())
        pool->start(new Release(std::move(value), pages));
}

// Runs `work()` on the calling thread and, at once, on up to `helpers`
// threads of the shared pool that are free now; returns once every run has
// ended. The runs share the job's pieces among themselves, so the job ends
// even when the pool is busy with long work: no run waits for a thread.
void runWithFreeHelpers(int helpers, const std::function<void()>& work);

// The number of threads a job split over every core uses: the cores the
// process may run on.
int coreCount();

// Runs `work(0)` on the calling thread and `work(1)` … `work(threads - 1)` on
// threads of their own, and returns once all of them have. For one job that
// already runs off the GUI thread and spreads its own pieces: its helpers
// never wait behind other jobs in the shared pool, nor hold its threads.
void runOnThreads(int threads, const std::function<void(int index)>& work);
// The same with the helper threads named `name` (one of ThreadNames.h), for
// a job whose threads should be told apart from others.
void runOnNamedThreads(const char* name, int threads, const std::function<void(int index)>& work);

} // namespace workers
