// Timing what a window's user waits for in a benchmark: the wall time of one
// step, and the longest time the event loop went without a turn while it ran
// on its own (the longest freeze a user would have seen).
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The wall time of `function`, in seconds.
template <typename Function> double seconds(Function&& function)
{
    QElapsedTimer clock;
    clock.start();
    function();
    return double(clock.nsecsElapsed()) / 1e9;
}

// The longest time between two turns of the event loop over `ms`, in seconds.
inline double longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (now >= qint64(ms) * 1'000'000)
            loop.quit();
    });
    tick.start();
    loop.exec();
    return double(longest) / 1e9;
}
