// The worker toolset as the OS sees it: the names `ps -T` shows for the
// queues, the nice value of a low-priority queue's thread and of the
// background pool's (every one of them started ahead), a job helped by free
// pool threads that still ends when the pool is full, and the pages of a
// released value given back only when it freed a megabyte.
#include "text/Workers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QSet>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

// What the OS calls the calling thread, and what /proc says about it.
struct OsThread {
    QString name;
    QString comm;
    int nice = 0;
};

OsThread describeCurrentThread()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(gettid()));
    const bool opened = comm.open(QIODevice::ReadOnly);
    return {QString::fromUtf8(name), opened ? QString::fromUtf8(comm.readAll().trimmed()) : QString(),
        getpriority(PRIO_PROCESS, 0)};
}

// Runs `job` on `queue`'s thread and returns its result. Not through
// QFuture::result(), which runs a job not yet begun on the waiting thread.
template <typename Job> auto onQueue(QThreadPool& queue, Job job)
{
    std::promise<decltype(job())> promise;
    queue.start([&] { promise.set_value(job()); });
    return promise.get_future().get();
}

OsThread describeQueueThread(QThreadPool& queue)
{
    return onQueue(queue, describeCurrentThread);
}

} // namespace

TEST(WorkersTest, ThreadNamesDropThePrefixAndFitLinux)
{
    const struct {
        QString queue;
        QString thread;
    } cases[] = {
        {"TollveraCode.ProjectAutoSave", "ProjectAutoSave"},
        {"TollveraCode.GitLineDiff", "GitLineDiff"},
        {"TollveraCode.ALongerNameThanFifteen", "ALongerNameThan"},
        {"Elsewhere.Queue", "Elsewhere.Queue"},
        // 16 bytes of two-byte characters: the cut keeps whole characters.
        {QString::fromUtf8("TollveraCode.\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"),
            QString::fromUtf8("\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(workers::threadName(c.queue), c.thread) << c.queue.toStdString();
}

TEST(WorkersTest, EveryQueueOfTheEditorHasAThreadNameOfItsOwn)
{
    // The queues docs/THREADING.md names, as `ps -T` shows their threads.
    const QString queues[] = {"TollveraCode.DocumentSave", "TollveraCode.EditJournal",
        "TollveraCode.ProjectAutoSave", "TollveraCode.GitLineDiff", "TollveraCode.FileIndex",
        "TollveraCode.TreeWatcher", "TollveraCode.PTYReaper", "TollveraCode.ProjectSearch"};
    QSet<QString> seen;
    for (const QString& name : queues) {
        workers::SerialQueue queue(name);
        EXPECT_EQ(queue.name(), name);
        const OsThread thread = describeQueueThread(queue);
        EXPECT_EQ(thread.name, workers::threadName(name));
        EXPECT_EQ(thread.comm, thread.name);
        EXPECT_FALSE(seen.contains(thread.comm)) << thread.comm.toStdString();
        seen.insert(thread.comm);
    }
}

TEST(WorkersTest, ALowPriorityQueueAndWhatItStartsRunNicerThanTheStarter)
{
    const int starter = getpriority(PRIO_PROCESS, 0);
    if (starter >= 19)
        GTEST_SKIP() << "already at the lowest priority";

    workers::SerialQueue normal(QStringLiteral("TollveraCode.Normal"));
    EXPECT_EQ(describeQueueThread(normal).nice, starter);

    workers::SerialQueue low(QStringLiteral("TollveraCode.Low"), QThread::LowestPriority);
    const OsThread first = describeQueueThread(low);
    EXPECT_GT(first.nice, starter);
    EXPECT_EQ(describeQueueThread(low).nice, first.nice);
    // Qt ends a pool's threads once waited for; the next one is lowered too.
    low.waitForDone();
    EXPECT_EQ(describeQueueThread(low).nice, first.nice);
    // What the queue's jobs start inherits the priority.
    const int childNice = onQueue(low, [] {
        int nice = 0;
        std::thread([&nice] { nice = getpriority(PRIO_PROCESS, 0); }).join();
        return nice;
    });
    EXPECT_EQ(childNice, first.nice);
}

TEST(WorkersTest, BackgroundJobsRunBelowTheStarterAndSharedPoolJobsDoNot)
{
    const int starter = getpriority(PRIO_PROCESS, 0);
    if (starter >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    struct Seen {
        int nice = 0;
        int policy = -1;
        QString name;
    };
    const auto ranOn = [](QThreadPool* pool) {
        QObject owner;
        std::optional<Seen> seen;
        workers::runInBackground(
            &owner,
            [] {
                sched_param parameters {};
                int policy = -1;
                pthread_getschedparam(pthread_self(), &policy, &parameters);
                return Seen {getpriority(PRIO_PROCESS, 0), policy, describeCurrentThread().name};
            },
            [&seen](Seen result) { seen = result; }, pool);
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.has_value(); }, 10000));
        return seen.value_or(Seen {});
    };
    // A caller that runs a background job itself (waiting for its future
    // before a thread took it) keeps its own priority.
    workers::keepCurrentThreadInBackground();
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), starter);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
    // A future polled while painting comes from the background pool too.
    const auto polledOn = [] {
        auto future = workers::runForFuture([] {
            sched_param parameters {};
            int policy = -1;
            pthread_getschedparam(pthread_self(), &policy, &parameters);
            return Seen {getpriority(PRIO_PROCESS, 0), policy, describeCurrentThread().name};
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 10000));
        return future.isFinished() ? future.takeResult() : Seen {};
    };
    // Twice each: a thread lowered for one job stays so for the next, and
    // the shared pool's threads stay at the starter's priority.
    for (int round = 0; round < 2; ++round) {
        for (const Seen& background : {ranOn(workers::backgroundPool()), polledOn()}) {
            EXPECT_GT(background.nice, starter);
            EXPECT_EQ(background.policy, SCHED_BATCH);
            EXPECT_EQ(background.name, QStringLiteral("Background"));
        }
        const Seen shared = ranOn(nullptr);
        EXPECT_EQ(shared.nice, starter);
        EXPECT_EQ(shared.policy, SCHED_OTHER);
    }
}

TEST(WorkersTest, TheBackgroundPoolHasEveryThreadWaitingBelowTheStarterOnceUsed)
{
    // A job after a whole text's swap must find its thread made already:
    // one per core, each lowered before any job of its own.
    const int starter = getpriority(PRIO_PROCESS, 0);
    if (starter >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    QObject owner;
    bool ran = false;
    workers::runInBackground(
        &owner, [] {}, [&ran] { ran = true; }, workers::backgroundPool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, 10000));
    struct Task {
        int nice = 0;
        int policy = -1;
    };
    const auto backgroundTasks = [] {
        std::vector<Task> tasks;
        const QDir all(QStringLiteral("/proc/self/task"));
        for (const QString& id : all.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(all.filePath(id + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Background")
                tasks.push_back(
                    {getpriority(PRIO_PROCESS, id_t(id.toInt())), sched_getscheduler(id.toInt())});
        }
        return tasks;
    };
    std::vector<Task> tasks;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            tasks = backgroundTasks();
            return int(tasks.size()) == workers::coreCount()
                && std::ranges::all_of(tasks, [&](const Task& task) { return task.nice > starter; });
        },
        10000));
    EXPECT_EQ(int(tasks.size()), workers::coreCount());
    // Each one step below the starter, none lowered twice by inheriting
    // a lowered thread's nice value.
    for (const Task& task : tasks) {
        EXPECT_EQ(task.nice, std::min(starter + 5, 19));
        EXPECT_EQ(task.policy, SCHED_BATCH);
    }
}

TEST(WorkersTest, FreeHelpersJoinAJobAndAFullPoolLeavesItToTheCaller)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const std::thread::id caller = std::this_thread::get_id();

    std::atomic<int> runs {0};
    std::atomic<int> elsewhere {0};
    const auto work = [&] {
        ++runs;
        if (std::this_thread::get_id() != caller)
            ++elsewhere;
    };
    pool->waitForDone();
    workers::runWithFreeHelpers(2, work);
    EXPECT_EQ(runs.load(), 1 + std::min(2, pool->maxThreadCount()));
    EXPECT_EQ(elsewhere.load(), runs.load() - 1);

    // Every pool thread busy: the caller does the job alone and does not wait.
    std::latch release(1);
    std::vector<QFuture<void>> busy;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        busy.push_back(QtConcurrent::run(pool, [&release] { release.wait(); }));
    runs = 0;
    elsewhere = 0;
    workers::runWithFreeHelpers(4, work);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(elsewhere.load(), 0);
    release.count_down();
    for (QFuture<void>& future : busy)
        future.waitForFinished();
}

TEST(WorkersTest, OnlyAReleaseThatFreesAMegabyteGivesPagesBack)
{
    constexpr std::size_t megabyte = std::size_t(1) << 20;
    // In pieces of a few KiB, as texts and attribute runs are: blocks the
    // allocator keeps in its heaps rather than mapping each on its own.
    using Pieces = std::vector<std::vector<char>>;
    const auto filled = [](std::size_t bytes) {
        constexpr std::size_t piece = 4096;
        return std::make_shared<Pieces>(bytes / piece, std::vector<char>(piece, 'x'));
    };
    const auto stillHeld = filled(4 * megabyte);
    struct Case {
        const char* name;
        std::shared_ptr<Pieces> released;
        bool givesBack;
    };
    Case cases[] = {
        {"a small value", filled(64 * 1024), false},
        {"just under the threshold", filled(workers::kReturnAfterFreedBytes - 64 * 1024), false},
        {"a large value", filled(4 * megabyte), true},
        {"a large value another holder keeps", stillHeld, false},
    };
    QThreadPool* pool = workers::releasePool();
    pool->waitForDone();
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = workers::freedMemoryReturns();
        workers::releaseOnWorker(std::move(c.released));
        pool->waitForDone();
        EXPECT_EQ(workers::freedMemoryReturns() - before, c.givesBack ? 1 : 0);
    }
}

TEST(WorkersTest, ReleasesRunOnOneKeptThread)
{
    // Its thread is started by the background pool's first thread, never
    // by a thread that releases a value, and is there for the next one
    // (waitForDone would end it: Qt lets a waited-for pool's threads go).
    workers::backgroundPool();
    using Seen = std::vector<std::pair<std::thread::id, QString>>;
    struct Shared {
        std::mutex mutex;
        Seen threads;
        std::size_t count()
        {
            std::lock_guard lock(mutex);
            return threads.size();
        }
    } shared;
    struct Noted {
        Shared* shared;
        explicit Noted(Shared* to)
            : shared(to)
        {
        }
        Noted(const Noted&) = delete;
        Noted(Noted&& other) noexcept
            : shared(std::exchange(other.shared, nullptr))
        {
        }
        ~Noted()
        {
            if (!shared)
                return;
            std::lock_guard lock(shared->mutex);
            shared->threads.emplace_back(std::this_thread::get_id(), QThread::currentThread()->objectName());
        }
    };
    workers::releaseOnWorker(Noted(&shared));
    workers::releaseOnWorker(Noted(&shared));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.count() == 2; }, 10000));
    workers::releaseOnWorker(Noted(&shared)); // after a pause
    ASSERT_TRUE(QTest::qWaitFor([&] { return shared.count() == 3; }, 10000));
    std::lock_guard lock(shared.mutex);
    for (const auto& [id, name] : shared.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, shared.threads.front().first);
        EXPECT_EQ(name, QStringLiteral("Release"));
    }
}
