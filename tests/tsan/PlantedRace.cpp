// A check on the thread sanitizer's own set-up, run by `make tsan`: each
// case either holds a race the sanitizer must report under the project's
// suppressions, or hands values between threads only through the workers'
// hand-offs, which it must not report. The sanitizer makes a program that
// reported anything end with a failing status; `make tsan` fails when a
// race case ends well or the hand-off case does not.
#include "text/ChildProcesses.h"
#include "text/TextBlocks.h"
#include "text/TextStorageAttributeRuns.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// Written by a worker while the main thread reads it, with nothing between.
int planted = 0;
// Tells the main thread the worker is done without ordering anything.
std::atomic<bool> written {false};

void writePlanted()
{
    for (int i = 1; i <= 1000; ++i)
        planted = i;
    written.store(true, std::memory_order_relaxed);
}

long readPlantedUntilWritten()
{
    long sum = 0;
    do
        sum += planted;
    while (!written.load(std::memory_order_relaxed));
    return sum;
}

// A race through QtConcurrent::run, as the sanitizer sees it without help.
int raceThroughConcurrentRun()
{
    QFuture<void> future = QtConcurrent::run(writePlanted);
    const long sum = readPlantedUntilWritten();
    future.waitForFinished();
    return sum >= 0 ? 0 : 1;
}

// A race past a job's hand-over: the hand-off covers what came before the
// start, not what the main thread does while the job runs.
int raceThroughRunInBackground(QCoreApplication& app)
{
    workers::runInBackground(&app, [] { writePlanted(); }, [&app] { app.quit(); });
    const long sum = readPlantedUntilWritten();
    app.exec();
    return sum >= 0 ? 0 : 1;
}

// A race through a std::thread after this thread started a child process.
// Qt runs the child in this process's memory until it execs, which left
// this thread's sanitizer state blind to its accesses and hand-offs; the
// test programs and this one start such children as forks instead
// (tests/support/ThreadSanitizerChildren.cpp).
int raceAfterAChildProcess()
{
    QProcess child;
    childprocesses::endWithParent(child);
    child.start(QStringLiteral("/bin/true"), {});
    child.waitForFinished();
    std::thread writer(writePlanted);
    const long sum = readPlantedUntilWritten();
    writer.join();
    return sum >= 0 ? 0 : 1;
}

// Values a worker read and let go of, then changed in place here: the
// decrement of their shared count on the worker is all that orders the
// worker's reads before these writes, so the sanitizer must see this
// thread take it over.
int changesAfterALastHolderLetGo()
{
    // One block that holds its buffer alone, changed in place.
    TextBlocks text(QString::fromLatin1("a short text in one block"));
    TextStorageAttributeRuns runs;
    runs.append(text.size(), TextAttributes {});
    std::atomic<bool> dropped {false};
    std::thread reader([textSnapshot = text, runsSnapshot = runs, &dropped]() mutable {
        qsizetype read = 0;
        textSnapshot.forEachPiece(0, textSnapshot.size(), [&read](QStringView piece, qsizetype) {
            for (QChar unit : piece)
                read += unit.unicode();
        });
        runsSnapshot.forEachRun(0, runsSnapshot.length(),
            [&read](qsizetype, qsizetype length, TextAttributes) { read += length; });
        textSnapshot = TextBlocks();
        runsSnapshot = TextStorageAttributeRuns();
        dropped.store(read > 0, std::memory_order_relaxed);
    });
    while (!dropped.load(std::memory_order_relaxed)) { }
    text.replace(2, 5, QStringLiteral("brief"));
    runs.modify(2, 7, [](TextAttributes& attributes) { attributes.color = 1; });
    reader.join();
    return text.toString() == QStringLiteral("a brief text in one block") && runs.at(2).color == 1 ? 0 : 1;
}

// Values handed to and from every kind of job, with no other ordering: the
// sanitizer must see each hand-off.
int handOffs(QCoreApplication& app)
{
    struct Plain {
        int value = 0;
    };
    auto* input = new Plain {7};
    int failures = 0;
    int pending = 2;
    const auto oneDone = [&] {
        if (--pending == 0)
            app.quit();
    };
    workers::runInBackground(&app, [input] { return Plain {input->value * 2}; },
        [&](Plain result) {
            failures += result.value == 14 ? 0 : 1;
            oneDone();
        });
    workers::runInBackground(&app, [input] { return Plain {input->value * 3}; },
        [&](Plain result) {
            failures += result.value == 21 ? 0 : 1;
            oneDone();
        },
        workers::backgroundPool());
    app.exec();
    auto polled = workers::runForFuture([input] { return Plain {input->value + 1}; });
    while (!polled.isFinished()) { }
    failures += polled.takeResult().value == 8 ? 0 : 1;
    {
        workers::SerialQueue queue(QStringLiteral("TollveraCode.Check"));
        auto* queued = new Plain {1};
        queue.start([queued] { queued->value += 1; });
        queue.start([queued] { queued->value += 1; });
        queue.waitForDone();
        failures += queued->value == 3 ? 0 : 1;
        delete queued;
    }
    int helped = 0;
    std::mutex helpedLock;
    workers::runWithFreeHelpers(2, [&] {
        const std::lock_guard lock(helpedLock);
        helped += input->value;
    });
    failures += helped >= 7 ? 0 : 1;
    workers::releaseOnWorker(std::unique_ptr<Plain>(input));
    failures += changesAfterALastHolderLetGo();
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* which = argc > 1 ? argv[1] : "";
    if (std::strcmp(which, "concurrent-run") == 0)
        return raceThroughConcurrentRun();
    if (std::strcmp(which, "run-in-background") == 0)
        return raceThroughRunInBackground(app);
    if (std::strcmp(which, "after-child-process") == 0)
        return raceAfterAChildProcess();
    if (std::strcmp(which, "hand-offs") == 0)
        return handOffs(app);
    std::fprintf(stderr, "usage: %s concurrent-run|run-in-background|after-child-process|hand-offs\n", argv[0]);
    return 2;
}
