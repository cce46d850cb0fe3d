// Peak memory of a benchmark's child process after an editing session: the
// figures one child sends back to the parent that compares them.
#pragma once

#include "EventLoopTiming.h"
#include "editor/document/HighlightScheduler.h"

#include <QString>

#include <sys/resource.h>

// The peak resident set of this process so far, in MiB.
inline double peakRssMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct MemoryFigures {
    double peakRssMiB = 0; // for a peer stopped at its limit, its peak until then
    double stepsSeconds = 0; // from the open until the whole-text pass ended
    bool passRan = false; // ours: the last key started a whole-text pass
    bool ok = false;
};

constexpr int kMemoryKeys = 100;

// Types kMemoryKeys letters where the caret is, lets their colouring end,
// then types "=", which starts a whole-text colour pass, and waits until the
// pass has ended and its result is painted. `type(key, text)` types one key
// and sends its paint. Whether the "=" started a pass.
template <typename TypeKey> bool typeThenAWholeTextPass(HighlightScheduler& scheduler, TypeKey&& type)
{
    constexpr int passStartWaitMs = 5000;
    constexpr int passEndWaitMs = 120000;
    const auto passesEnded = [&] { return scheduler.backgroundPassesInFlight() == 0; };
    for (int i = 0; i < kMemoryKeys; ++i)
        type(Qt::Key_X, QStringLiteral("x"));
    waitUntil(passesEnded, passEndWaitMs);
    type(Qt::Key_Equal, QStringLiteral("="));
    const bool passRan = waitUntil([&] { return scheduler.backgroundPassesInFlight() > 0; }, passStartWaitMs);
    waitUntil(passesEnded, passEndWaitMs);
    longestStall(500); // the result applied and painted
    return passRan;
}
