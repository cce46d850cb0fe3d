// How work leaves the GUI thread. Every background job of the editor starts
// here: a named serial queue for work that must run in order, one job on the
// shared pool whose result comes back to an owner's thread, the freeing of a
// large value off the GUI thread, and one job split over every core. Which
// thread owns what is written down in docs/THREADING.md.
#pragma once

#include "text/ThreadSanitizer.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#ifdef TOLLVERA_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace workers
{

// A job reaches a pool's thread, and a result comes back, through Qt's own
// locks and queues, which are not built with the thread sanitizer and so are
// invisible to it. handOver(key) on one thread and takeOver(key) on the
// other tell it that everything the first did before the hand-over came
// before what the second does after taking over, as the lock that carried
// the job does; nothing in any other build. `key` is any address both sides
// know that lives as long as the hand-off (the job itself, its shared state).
inline void handOver([[maybe_unused]] const void* key)
{
#ifdef TOLLVERA_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(key));
#endif
}
inline void takeOver([[maybe_unused]] const void* key)
{
#ifdef TOLLVERA_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(key));
#endif
}

// A pool's job whose start is handed over: the job, with all it holds, is
// made on the starting thread and then handed over; its run begins by
// taking it over. The pool deletes it once it has run.
template <typename Job> class HandedOverJob : public QRunnable
{
public:
    explicit HandedOverJob(Job job)
        : job(std::move(job))
    {
    }
    void run() override
    {
        takeOver(this);
        job();
    }

private:
    Job job;
};

// `job` as a runnable to give to QThreadPool::start or tryStart (a runnable
// that tryStart turns down is the caller's to delete).
template <typename Job> QRunnable* handedOver(Job job)
{
    QRunnable* runnable = new HandedOverJob<Job>(std::move(job));
    handOver(runnable);
    return runnable;
}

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

    // Starts `job` after the jobs started before it. (QThreadPool's own
    // start is hidden: this one hands the job over, see handedOver.)
    void start(std::function<void()> job);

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
    // What the job made, handed back over to the owner's thread.
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    };
    auto outcome = std::make_shared<Outcome>();
    // The watcher hears of the end through Qt's own queue.
    QFutureInterface<void> finished;
    finished.reportStarted();
    auto* watcher = new QFutureWatcher<void>(owner);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, owner, [watcher, outcome, done = std::move(done)]() mutable {
            watcher->deleteLater();
            takeOver(outcome.get());
            if constexpr (std::is_void_v<Result>) {
                done();
            } else {
                Result result = std::move(*outcome->result);
                outcome->result.reset();
                done(std::move(result));
            }
        });
    watcher->setFuture(finished.future());
    const bool inBackground = pool && pool == backgroundPool();
    if (!pool)
        pool = QThreadPool::globalInstance();
    pool->start(handedOver([work = std::move(work), outcome, finished, inBackground]() mutable {
        if (inBackground)
            keepCurrentThreadInBackground();
        {
            // What the work holds goes before the hand-over.
            Work running = std::move(work);
            if constexpr (std::is_void_v<Result>) {
                running();
                outcome->result = true;
            } else {
                outcome->result.emplace(running());
            }
        }
        handOver(outcome.get());
        finished.reportFinished();
    }));
}

// The result of a job on backgroundPool() for a caller that looks for it
// itself while painting.
template <typename T> class PolledResult
{
public:
    // None: not valid.
    PolledResult() = default;

    bool isValid() const { return state != nullptr; }
    bool isFinished() const { return state && state->stage.load(std::memory_order_acquire) == finishedStage; }
    // Waits for the result and takes it, leaving this not valid. A job no
    // thread has begun yet runs here, at the caller's priority: waiting for
    // it would wait behind a thread of lower priority than the caller's.
    T takeResult()
    {
        std::shared_ptr<State> taken = std::move(state);
        taken->runUnlessBegun();
        taken->stage.wait(runningStage, std::memory_order_acquire);
        return std::move(*taken->result);
    }

    // Starts `work` on backgroundPool().
    static PolledResult start(std::function<T()> work)
    {
        auto state = std::make_shared<State>();
        state->work = std::move(work);
        backgroundPool()->start(handedOver([state] { state->runUnlessBegun(); }));
        return PolledResult(std::move(state));
    }

private:
    static constexpr int queuedStage = 0;
    static constexpr int runningStage = 1;
    static constexpr int finishedStage = 2;

    struct State {
        std::function<T()> work;
        std::optional<T> result;
        std::atomic<int> stage {queuedStage};

        void runUnlessBegun()
        {
            int queued = queuedStage;
            if (!stage.compare_exchange_strong(queued, runningStage, std::memory_order_acquire))
                return;
            keepCurrentThreadInBackground();
            result.emplace(work());
            work = nullptr;
            stage.store(finishedStage, std::memory_order_release);
            stage.notify_all();
        }
    };

    explicit PolledResult(std::shared_ptr<State> state)
        : state(std::move(state))
    {
    }

    std::shared_ptr<State> state;
};

// Starts `work` on backgroundPool() and returns its result to poll, for a
// caller that looks for it itself while painting: a caller that waits for
// it would wait behind a thread of lower priority than its own.
template <typename Work> auto runForFuture(Work work)
{
    return PolledResult<std::invoke_result_t<Work>>::start(std::move(work));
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
            takeOver(this);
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
    if (QThreadPool* pool = releasePool()) {
        auto* release = new Release(std::move(value), pages);
        handOver(release);
        pool->start(release);
    }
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
