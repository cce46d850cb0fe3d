// The scroll-back of a terminal: lines with a limit, oldest first. Lines are
// kept as runs: a line with cells is a run of one, and blank lines in a row
// on one background (see TerminalLine::blank) are one run of any length, so
// appending costs O(1) whatever the count, as does dropping from the front.
// A dropped line's storage is handed back to the caller for reuse as the
// next blank row.
#pragma once

#include "terminal/TerminalCell.h"

#include <cstdint>
#include <vector>

class ScrollbackBuffer
{
public:
    // A line whose cells outside [from, to) are erased on `background` but
    // not written yet; they are written when the line is first read, so a
    // line dropped unread never costs them.
    struct UnwrittenCells {
        int from = 0;
        int to = 0;
        TerminalColor background = TerminalColor::defaultBackground();
    };

    explicit ScrollbackBuffer(int limit = 10000);

    int count() const { return int(m_count); }
    int limit() const { return m_limit; }
    bool isEmpty() const { return m_count == 0; }

    // Line i, 0 being the oldest; i must lie in 0 ... count() - 1.
    const TerminalLine& at(int i) const;

    // Appends `line` as the newest line. On return `line` holds storage for
    // the caller to reuse (a dropped line, the line itself, or nothing).
    // Returns the number of lines dropped from the front (0 or 1).
    int append(TerminalLine& line);
    // append() for a line with cells not written yet.
    int append(TerminalLine& line, const UnwrittenCells& unwritten);

    // Appends `count` blank lines on `background` in O(1). Returns the number
    // of lines dropped from the front.
    int64_t appendBlankLines(TerminalColor background, int64_t count);

    // Removes and returns the newest line; the buffer must not be empty.
    TerminalLine takeLast();

    // Sets the limit (negative counts as 0) and drops the oldest lines beyond
    // it; returns the number dropped.
    int setLimit(int limit);

    // Empties the buffer and releases its storage.
    void clear();

private:
    // `length` copies of `line`, the first of them numbered `first` (lines
    // are numbered in the order they came, from 0).
    struct Run {
        int64_t first = 0;
        int64_t length = 1;
        TerminalLine line;
        bool hasUnwritten = false;
        UnwrittenCells unwritten;
    };
    // Writes the run's unwritten cells.
    static void writeCells(Run& run);
    static bool isBlankRun(const TerminalLine& line) { return line.blank && !line.wrapped; }
    // Drops the `lines` oldest lines; the storage of the last dropped line
    // with cells goes to `reuse` when given.
    void dropFront(int64_t lines, TerminalLine* reuse);

    // The runs, oldest first, in a ring of slots.
    Run& run(int64_t i) const { return m_slots[size_t(slotIndex(i))]; }
    int64_t slotIndex(int64_t i) const
    {
        const int64_t j = head + i;
        return j < int64_t(m_slots.size()) ? j : j - int64_t(m_slots.size());
    }
    // Adds a run after the last one and gives its slot, whose line is stale.
    Run& pushRun(int64_t first, int64_t length);
    void pushBlankRun(int64_t first, int64_t length, TerminalColor background);
    void popFrontRun();
    void releaseRuns();

    // Mutable: reading a line writes its unwritten cells.
    mutable std::vector<Run> m_slots;
    // The storage of a line with cells that was dropped (or found stale in a
    // slot) while nobody took it,
    // handed out by the next append, so a row printed after every scroll
    // allocates nothing.
    TerminalRow m_spare;
    int64_t head = 0; // slot of the oldest run
    int64_t runCount = 0;
    int64_t m_front = 0; // the number of the oldest line
    int64_t m_count = 0;
    int m_limit = 0;
};
