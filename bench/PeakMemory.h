// Peak memory of a benchmark's child process after an editing session: the
// figures one child sends back to the parent that compares them.
#pragma once

#include "EventLoopTiming.h"
#include "editor/document/HighlightScheduler.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The peak resident set of this process so far, in MiB: the kernel's
// high-water mark of this image, which starts again at an exec (getrusage's
// would keep the forked image's from before it).
inline double peakRssMiB()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kib = std::atof(line + 6);
            break;
        }
    }
    std::fclose(status);
    return kib / 1024.0;
}

struct MemoryFigures {
    double peakRssMiB = 0; // at the end; for a peer stopped at its limit, its peak until then
    double afterOpenMiB = 0; // peak once the file is open and coloured
    double afterKeysMiB = 0; // peak once kMemoryKeys letters are typed (or Replace All has run)
    double stepsSeconds = 0; // from the open until the whole-text pass ended
    bool passRan = false; // ours: "/*" at the top started a whole-text pass
    bool undoRestored = false; // ours, after Replace All: undo gave the old text back exactly
    bool ok = false;
};

constexpr int kMemoryKeys = 100;

// Types kMemoryKeys letters where the caret is and lets their colouring end,
// then `toTop()` puts the caret at the top, where "/*" starts a whole-text
// colour pass (everything below becomes a comment); waits until the pass has
// ended and its result is painted. `type(key, text)` types one key and sends
// its paint. Whether the "/*" started a pass; the peak after the letters
// goes into `figures`.
template <typename TypeKey, typename ToTop>
bool typeThenAWholeTextPass(
    HighlightScheduler& scheduler, TypeKey&& type, ToTop&& toTop, MemoryFigures& figures)
{
    constexpr int passStartWaitMs = 5000;
    constexpr int passEndWaitMs = 120000;
    const auto passesEnded = [&] { return scheduler.backgroundPassesInFlight() == 0; };
    for (int i = 0; i < kMemoryKeys; ++i)
        type(Qt::Key_X, QStringLiteral("x"));
    waitUntil(passesEnded, passEndWaitMs);
    longestStall(300);
    figures.afterKeysMiB = peakRssMiB();
    toTop();
    type(Qt::Key_Slash, QStringLiteral("/"));
    type(Qt::Key_Asterisk, QStringLiteral("*"));
    const bool passRan = waitUntil([&] { return scheduler.backgroundPassesInFlight() > 0; }, passStartWaitMs);
    waitUntil(passesEnded, passEndWaitMs);
    longestStall(500); // the result applied and painted
    return passRan;
}

// The peer's same steps: kMemoryKeys letters, then "/*" at the top.
template <typename TypeKey, typename ToTop, typename Settle>
void typeLettersThenACommentAtTheTop(TypeKey&& type, ToTop&& toTop, Settle&& settle, MemoryFigures& figures)
{
    for (int i = 0; i < kMemoryKeys; ++i)
        type(Qt::Key_X, QStringLiteral("x"));
    settle();
    figures.afterKeysMiB = peakRssMiB();
    toTop();
    type(Qt::Key_Slash, QStringLiteral("/"));
    type(Qt::Key_Asterisk, QStringLiteral("*"));
    settle();
}

// " after open A, after the keys B, after /* C MiB (Ax, Bx, Cx the file)".
inline void printMemorySteps(const MemoryFigures& figures, double fileMiB)
{
    std::printf(
        " after open %.0f, after %d keys %.0f, after /* at the top %.0f MiB (%.2fx, %.2fx, %.2fx the file)",
        figures.afterOpenMiB, kMemoryKeys, figures.afterKeysMiB, figures.peakRssMiB,
        figures.afterOpenMiB / fileMiB, figures.afterKeysMiB / fileMiB, figures.peakRssMiB / fileMiB);
}
