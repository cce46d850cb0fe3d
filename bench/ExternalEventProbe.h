// The longest time an event from outside the GUI thread waits to be handled:
// what a user waits for when a key or a window-system event arrives. A helper
// thread writes a stamped record into a pipe every millisecond; a socket
// notifier on the GUI thread reads it and keeps the longest delay from the
// write to its handling, with the GUI thread's time on a CPU within it.
// Unlike a timer, the pipe wakes the event loop's poll directly, so a
// dispatcher that defers its timers cannot hide or inflate the figure.
#pragma once

#include <QSocketNotifier>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

class ExternalEventProbe
{
public:
    ExternalEventProbe()
    {
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            std::abort();
        pthread_getcpuclockid(pthread_self(), &guiCpuClock);
        notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readStamps(); });
    }
    ~ExternalEventProbe()
    {
        stop();
        notifier.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Starts the writer; figures count from here.
    void start()
    {
        stop();
        longest = 0;
        longestCpu = 0;
        longestEnd = 0;
        startedAt = now(CLOCK_MONOTONIC);
        running = true;
        writer = std::thread([this] { writeStamps(); });
    }

    void stop()
    {
        running = false;
        if (writer.joinable())
            writer.join();
    }

    // The longest delay from a write to its handling, and the GUI thread's
    // time on a CPU within it, in seconds.
    double longestDelay() const { return double(longest) / 1e9; }
    double longestDelayCpu() const { return double(longestCpu) / 1e9; }
    // When the longest delay ended, in nanoseconds since start().
    qint64 longestDelayEnd() const { return longestEnd - startedAt; }

private:
    struct Stamp {
        qint64 writtenAt; // CLOCK_MONOTONIC
        qint64 guiCpuAt; // the GUI thread's CPU clock at the write
    };

    static qint64 now(clockid_t clock)
    {
        timespec time {};
        clock_gettime(clock, &time);
        return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    }

    void writeStamps()
    {
        timespec next {};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (running) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) {
                next.tv_nsec -= 1'000'000'000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            const Stamp stamp {now(CLOCK_MONOTONIC), now(guiCpuClock)};
            // A full pipe (the GUI thread gone for seconds) drops the stamp:
            // the ones still queued show the delay.
            [[maybe_unused]] const ssize_t written = ::write(fds[1], &stamp, sizeof stamp);
        }
    }

    void readStamps()
    {
        Stamp stamps[64];
        for (;;) {
            const ssize_t got = ::read(fds[0], stamps, sizeof stamps);
            if (got <= 0)
                return;
            const qint64 handledAt = now(CLOCK_MONOTONIC);
            const qint64 cpu = now(CLOCK_THREAD_CPUTIME_ID);
            for (size_t i = 0; i < size_t(got) / sizeof(Stamp); ++i) {
                const qint64 delay = handledAt - stamps[i].writtenAt;
                if (tracesGaps && delay > kTracedDelay)
                    std::fprintf(stderr, "external event %.6f-%.6f: %.1f ms, GUI thread on a CPU %.1f ms\n",
                        double(stamps[i].writtenAt) / 1e9, double(handledAt) / 1e9, double(delay) / 1e6,
                        double(cpu - stamps[i].guiCpuAt) / 1e6);
                if (delay > longest) {
                    longest = delay;
                    longestCpu = cpu - stamps[i].guiCpuAt;
                    longestEnd = handledAt;
                }
            }
        }
    }

    static constexpr qint64 kTracedDelay = 12'000'000;
    const bool tracesGaps = qEnvironmentVariableIsSet("TOLLVERA_BENCH_TRACE_GAPS");
    int fds[2] {-1, -1};
    clockid_t guiCpuClock {};
    std::unique_ptr<QSocketNotifier> notifier;
    std::thread writer;
    std::atomic<bool> running {false};
    qint64 startedAt = 0;
    qint64 longest = 0;
    qint64 longestCpu = 0;
    qint64 longestEnd = 0;
};
