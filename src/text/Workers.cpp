#include "text/Workers.h"

#include "text/ThreadNames.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace workers
{

namespace
{

std::atomic<int> returns {0}; // calls of returnFreedMemory

// How many steps of nice a priority below normal adds to the thread's own.
int niceSteps(QThread::Priority priority)
{
    switch (priority) {
    case QThread::IdlePriority:
        return 19;
    case QThread::LowestPriority:
        return 10;
    case QThread::LowPriority:
        return 5;
    default:
        return 0;
    }
}

// Lowers the calling thread's priority by `steps` of nice. On Linux the nice
// value belongs to the thread, and threads and processes it starts inherit it.
void lowerCurrentThreadPriority(int steps)
{
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (current == -1 && errno != 0)
        return;
    setpriority(PRIO_PROCESS, 0, std::min(current + steps, 19));
}

} // namespace

// Whether a sanitizer's allocator stands in for glibc's (g++ says so with
// its own macros, clang through __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOLLVERA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TOLLVERA_SANITIZER_ALLOCATOR 1
#endif
#endif

#ifdef TOLLVERA_SANITIZER_ALLOCATOR
// The sanitizer runtimes' count of live allocations (declared here: g++
// ships the runtime without this header).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#ifndef TOLLVERA_SANITIZER_ALLOCATOR
namespace
{

// glibc maps each allocation of 128 KiB or more on its own and unmaps it when
// freed, but once such a block is freed it raises that threshold to the
// block's size (up to 32 MiB), and the trim threshold to twice that. Opening
// a file frees its read buffer, so from then on a colour pass's window runs,
// an assembled window or a layout's arrays (a few hundred KiB each) come from
// the heaps and stay resident after they are freed. Thresholds fixed as the
// program starts keep such transient blocks out of the heaps for good.
[[maybe_unused]] const bool allocatorThresholdsFixed = [] {
    constexpr int kThresholdBytes = 128 * 1024;
    return mallopt(M_MMAP_THRESHOLD, kThresholdBytes) == 1 && mallopt(M_TRIM_THRESHOLD, kThresholdBytes) == 1;
}();

} // namespace
#endif

void returnFreedMemory()
{
    returns.fetch_add(1, std::memory_order_relaxed);
#ifdef TOLLVERA_SANITIZER_ALLOCATOR
    // No trim: it would only set up glibc's arenas for a thread that never
    // allocates from them, which glibc's checks then fault when that
    // thread ends.
#else
    malloc_trim(0);
#endif
}

int freedMemoryReturns()
{
    return returns.load(std::memory_order_relaxed);
}

std::size_t heapBytesInUse()
{
#ifdef TOLLVERA_SANITIZER_ALLOCATOR
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

QString threadName(QStringView queueName)
{
    constexpr QStringView prefix = u"TollveraCode.";
    QStringView name = queueName.startsWith(prefix) ? queueName.mid(prefix.size()) : queueName;
    QByteArray bytes = name.toUtf8();
    // Linux keeps 15 bytes; a cut never splits a UTF-8 sequence.
    qsizetype length = std::min<qsizetype>(bytes.size(), 15);
    while (length > 0 && length < bytes.size() && (bytes[length] & 0xC0) == 0x80)
        --length;
    return QString::fromUtf8(bytes.first(length));
}

void nameCurrentThread(const char* queueName)
{
    pthread_setname_np(pthread_self(), threadName(queueName).toUtf8().constData());
}

SerialQueue::SerialQueue(const QString& name, QThread::Priority priority, QObject* parent)
    : QThreadPool(parent)
    , queueName(name)
{
    // Qt names a pool's threads after the pool.
    setObjectName(threadName(name));
    setMaxThreadCount(1);
    setThreadPriority(priority);
    loweredBy = niceSteps(priority);
    if (loweredBy) {
        // A thread that expired and was started again would be back at its
        // starter's priority, so it never expires.
        setExpiryTimeout(-1);
        lowerItsThread();
    }
}

SerialQueue::~SerialQueue()
{
    QThreadPool::waitForDone();
}

void SerialQueue::start(std::function<void()> job)
{
    QThreadPool::start(handedOver(std::move(job)));
}

void SerialQueue::waitForDone()
{
    // The pool's own wait hands over inside Qt, where the thread sanitizer
    // cannot see it; a last job that releases a mutex the waiter then takes
    // shows it that every job, and the release of what each job held, came
    // before the wait's end.
    start([this] { std::lock_guard lock(drained); });
    QThreadPool::waitForDone();
    {
        std::lock_guard lock(drained);
    }
    if (loweredBy)
        lowerItsThread();
}

// Queued first, this job starts the queue's thread and lowers it before
// any other job runs there.
void SerialQueue::lowerItsThread()
{
    start([steps = loweredBy] { lowerCurrentThreadPriority(steps); });
}

namespace
{

// Lives until the process ends, as Qt's shared pool does, and waits then for
// the jobs it still runs.
struct BackgroundPool : QThreadPool {
    BackgroundPool()
    {
        // Qt names a pool's threads after the pool.
        setObjectName(threadName(threads::kBackground));
        setMaxThreadCount(coreCount());
        // Qt starts a thread on the thread that starts a job when none is
        // free, which after a whole text's swap is the GUI thread in its
        // busiest turn: the first thread starts the others now, and none
        // ever ends (one started anew would be back at its starter's
        // priority).
        setExpiryTimeout(-1);
        // Statics end in the reverse order of their making: made first, the
        // release pool outlives this one, whose jobs (the filling job among
        // them) may still hand it work while this waits for them at exit.
        releasePool();
        start(handedOver([this] { startEveryThread(); }));
    }

    // Waits while this is still a BackgroundPool: the filling job may be
    // starting threads through it when the process ends, and QThreadPool's
    // own destructor would wait only once this part of the object is gone.
    ~BackgroundPool() { waitForDone(); }

    // Each job holds its thread until all are running, so that every
    // tryStart finds no free thread and starts one; a job started from
    // elsewhere meanwhile may take the last place, which ends the filling.
    // This thread lowers itself last: a thread inherits its starter's
    // nice value and lowers itself from there.
    void startEveryThread()
    {
        struct Gate {
            std::mutex mutex;
            std::condition_variable opened;
            bool open = false;
        };
        auto gate = std::make_shared<Gate>();
        for (int started = 1; started < maxThreadCount(); ++started) {
            QRunnable* held = handedOver([gate] {
                keepCurrentThreadInBackground();
                std::unique_lock lock(gate->mutex);
                gate->opened.wait(lock, [&gate] { return gate->open; });
            });
            if (!tryStart(held)) {
                delete held;
                break;
            }
        }
        // The release thread too is started here, off the GUI thread.
        if (QThreadPool* pool = releasePool())
            pool->start([] {});
        keepCurrentThreadInBackground();
        {
            std::lock_guard lock(gate->mutex);
            gate->open = true;
        }
        gate->opened.notify_all();
    }
};

Q_GLOBAL_STATIC(BackgroundPool, theBackgroundPool)

// One thread, kept for good, at the priority of the thread that starts it:
// a release holds the allocator's and the memory map's locks, which the
// GUI thread may be waiting for, so it is not made to wait behind others.
struct ReleasePool : QThreadPool {
    ReleasePool()
    {
        setObjectName(threadName(threads::kRelease));
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
    // Waits while this is still a ReleasePool (see ~BackgroundPool).
    ~ReleasePool() { waitForDone(); }
};

Q_GLOBAL_STATIC(ReleasePool, theReleasePool)

} // namespace

QThreadPool* releasePool()
{
    return theReleasePool();
}

QThreadPool* backgroundPool()
{
    return theBackgroundPool();
}

void keepCurrentThreadInBackground()
{
    // Once per thread: a thread cannot take back a nice step without
    // privileges, and the pool's threads do nothing else.
    thread_local bool lowered = false;
    if (lowered)
        return;
    // A caller that waits for a future runs the job itself when no thread
    // has begun it yet: its own priority stays.
    if (QThread::currentThread()->objectName() != threadName(threads::kBackground))
        return;
    lowered = true;
    // SCHED_BATCH keeps the nice value and stops the thread's wake-ups
    // from preempting a running thread; the nice step shrinks its share.
    const sched_param parameters {};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters);
    lowerCurrentThreadPriority(niceSteps(QThread::LowPriority));
}

void runWithFreeHelpers(int helpers, const std::function<void()>& work)
{
    struct Joined {
        std::mutex mutex;
        std::condition_variable done;
        int running = 0;
    } joined;
    QThreadPool* pool = QThreadPool::globalInstance();
    helpers = std::min(helpers, std::max(pool->maxThreadCount(), 1));
    for (int i = 0; i < helpers; ++i) {
        {
            std::lock_guard lock(joined.mutex);
            ++joined.running;
        }
        QRunnable* helper = handedOver([&joined, &work] {
            work();
            std::lock_guard lock(joined.mutex);
            if (--joined.running == 0)
                joined.done.notify_all();
        });
        if (!pool->tryStart(helper)) {
            delete helper;
            std::lock_guard lock(joined.mutex);
            --joined.running;
            break;
        }
    }
    work();
    std::unique_lock lock(joined.mutex);
    joined.done.wait(lock, [&joined] { return joined.running == 0; });
}

int coreCount()
{
    // The cores this process may run on (taskset, a container's cpuset),
    // not every core of the machine: more threads than that only take
    // turns on the same cores, each switch costing the others time.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0)
            return count;
    }
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void runOnThreads(int threads, const std::function<void(int index)>& work)
{
    std::vector<std::thread> helpers;
    helpers.reserve(std::max(0, threads - 1));
    for (int index = 1; index < threads; ++index)
        helpers.emplace_back(work, index);
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
}

void runOnNamedThreads(const char* name, int threads, const std::function<void(int index)>& work)
{
    runOnThreads(threads, [&](int index) {
        if (index > 0)
            nameCurrentThread(name);
        work(index);
    });
}

} // namespace workers
