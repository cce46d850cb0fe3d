// Timing what a window's user waits for in a benchmark: the wall time of one
// step, and the longest time the event loop went without a turn (the longest
// freeze a user would have seen), while it ran on its own or while it ran the
// benchmark's steps beside a heartbeat.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

// The calling thread's time on a CPU and its time waiting for one (ready to
// run, not running), in nanoseconds since it began; zeros where the kernel
// keeps no such counts.
struct ThreadSchedule {
    qint64 onCpu = 0;
    qint64 waiting = 0;
};

// The calling thread's time on a CPU in nanoseconds: cheap enough to read
// on every beat of a heartbeat.
inline qint64 threadCpuNanoseconds()
{
    timespec spent {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return qint64(spent.tv_sec) * 1'000'000'000 + spent.tv_nsec;
}

inline ThreadSchedule threadSchedule()
{
    ThreadSchedule schedule;
    if (FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long onCpu = 0;
        long long waiting = 0;
        if (std::fscanf(file, "%lld %lld", &onCpu, &waiting) == 2)
            schedule = {onCpu, waiting};
        std::fclose(file);
    }
    return schedule;
}

// The wall time of `function`, in seconds.
template <typename Function> double seconds(Function&& function)
{
    QElapsedTimer clock;
    clock.start();
    function();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The same in milliseconds.
template <typename Function> double millisecondsOf(Function&& function)
{
    return seconds(std::forward<Function>(function)) * 1e3;
}

// Runs the event loop until `condition` holds (true) or `limitMs` have
// passed (false).
template <typename Condition> bool waitUntil(Condition&& condition, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() >= limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A 1 ms heartbeat on the event loop that keeps the longest time between
// two of its beats while the loop runs whatever else it has to (keys,
// paints, workers' results): the longest freeze a user would have seen.
// `onBeat` runs on every beat, after the gap is taken. The GUI thread's time
// on a CPU within the longest gap tells work (most of the gap) from waiting
// (for a core, a lock or the memory map).
// With TOLLVERA_BENCH_TRACE_GAPS set, each gap over 12 ms is printed to
// stderr with its CLOCK_MONOTONIC span (the clock of `perf record -k
// CLOCK_MONOTONIC`, to find what ran in it) and how much of it the GUI
// thread spent on a CPU and how much waiting for one.
class LoopHeartbeat
{
public:
    LoopHeartbeat()
    {
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNanoseconds();
            if (tracesGaps)
                traceGap(now - last);
            if (now - last > longest) {
                longest = now - last;
                longestEnd = now;
                longestCpu = cpu - lastCpu;
            }
            last = now;
            lastCpu = cpu;
            if (onBeat)
                onBeat();
        });
    }

    void start()
    {
        if (tracesGaps)
            lastSchedule = threadSchedule();
        clock.start();
        lastCpu = threadCpuNanoseconds();
        last = 0;
        longest = 0;
        longestEnd = 0;
        longestCpu = 0;
        tick.start();
    }

    // Since start(), in nanoseconds.
    qint64 elapsed() const { return clock.nsecsElapsed(); }
    // The longest time between two beats (or from start() to the first), in
    // seconds.
    double longestGap() const { return double(longest) / 1e9; }
    // When the longest gap began and ended, in nanoseconds since start().
    qint64 longestGapStart() const { return longestEnd - longest; }
    qint64 longestGapEnd() const { return longestEnd; }
    // The GUI thread's time on a CPU within the longest gap, in seconds.
    double longestGapCpu() const { return double(longestCpu) / 1e9; }

    std::function<void()> onBeat;

private:
    void traceGap(qint64 gap)
    {
        const ThreadSchedule schedule = threadSchedule();
        if (gap > kTracedGap) {
            timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double end = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
            std::fprintf(stderr, "gap %.6f-%.6f: %.1f ms, on a CPU %.1f ms, waiting for one %.1f ms\n",
                end - double(gap) / 1e9, end, double(gap) / 1e6,
                double(schedule.onCpu - lastSchedule.onCpu) / 1e6,
                double(schedule.waiting - lastSchedule.waiting) / 1e6);
        }
        lastSchedule = schedule;
    }

    static constexpr qint64 kTracedGap = 12'000'000;
    const bool tracesGaps = qEnvironmentVariableIsSet("TOLLVERA_BENCH_TRACE_GAPS");
    ThreadSchedule lastSchedule;
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longestEnd = 0;
    qint64 lastCpu = 0;
    qint64 longestCpu = 0;
};

// The longest time between two turns of the event loop over `ms`, in seconds.
inline double longestStall(int ms)
{
    QEventLoop loop;
    LoopHeartbeat heartbeat;
    heartbeat.onBeat = [&] {
        if (heartbeat.elapsed() >= qint64(ms) * 1'000'000)
            loop.quit();
    };
    heartbeat.start();
    loop.exec();
    return heartbeat.longestGap();
}

// Counts the paint events a widget (a view's viewport) receives, so a figure
// is known to include the painting it claims.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* viewport)
        : viewport(viewport)
    {
        viewport->installEventFilter(this);
    }
    ~PaintCounter() override { viewport->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    QWidget* viewport;
    int paints = 0;
};
