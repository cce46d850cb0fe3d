// Stopping a colour pass part-way. A background pass is given a cancel flag;
// its collector checks the flag at every token it is written. A scan inside
// one long token (a comment or string that never closes, a heredoc, a run of
// blank lines) writes nothing for as long as the token lasts, so every walk
// that may pass many units without writing checks the flag itself, each time
// it has passed another kPassCheckUnits units (see PassCheckpoint).
//
// The flag reaches those walks through the thread: a PassCancellation names
// it for the pass running on the calling thread while it lives.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>

// Thrown once a pass's cancel flag is set: it ends the scan. `position` is
// how far the scan had read when it stopped (the end of the token being
// written, or where a long walk checked).
struct ColorPassCancelled {
    qsizetype position = -1;
    // What the pass had collected, handed over so its owner can free it
    // after letting go of the text (freeing it while the stack unwinds would
    // keep an edit waiting for the text).
    std::shared_ptr<void> collected;
};

// While it lives, long walks on the calling thread throw ColorPassCancelled
// once `flag` is set (no flag: they never do). Scopes nest; the outer flag
// holds again when an inner scope ends.
class PassCancellation
{
public:
    explicit PassCancellation(const std::atomic<bool>* flag)
        : previous(current)
    {
        current = flag;
    }
    ~PassCancellation() { current = previous; }
    PassCancellation(const PassCancellation&) = delete;
    PassCancellation& operator=(const PassCancellation&) = delete;

    // Throws ColorPassCancelled (at `position`) when the calling thread's
    // pass was cancelled.
    // Out of line: the walks that call it are the scanners' hot loops.
    static void check(qsizetype position);

private:
    static inline constinit thread_local const std::atomic<bool>* current = nullptr;
    const std::atomic<bool>* previous;
};

namespace scan
{

// How many units a walk may pass between two checks of the cancel flag: a
// few microseconds of scanning, and a check costs a thread-local load.
inline constexpr qsizetype kPassCheckUnits = qsizetype(1) << 16;

// The checks of one long walk: the walk reports its position with reached()
// (one comparison while no check is due), and a search that runs many units
// at once stops at bound() to report there.
class PassCheckpoint
{
public:
    explicit PassCheckpoint(qsizetype from)
        : checkAt(std::max<qsizetype>(from, 0) + kPassCheckUnits)
    {
    }

    // `limit`, or where the next check is due when that comes first.
    qsizetype bound(qsizetype limit) const { return limit < checkAt ? limit : checkAt; }
    // The walk is at `position`: past the point where a check is due, the
    // cancel flag is checked.
    void reached(qsizetype position)
    {
        if (position >= checkAt) [[unlikely]]
            checkAndMoveOn(position);
    }

private:
    void checkAndMoveOn(qsizetype position);

    qsizetype checkAt;
};

} // namespace scan
