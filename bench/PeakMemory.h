// Peak memory of a benchmark's child process after an editing session: the
// figures one child sends back to the parent that compares them.
#pragma once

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
