// The scroll-back of a terminal: a ring of lines with a limit, oldest first.
// Appending costs O(1) at any limit: when the ring is full the oldest line's
// slot takes the new line, and the dropped line's storage is handed back to
// the caller for reuse as the next blank row. A run of blank lines that
// fills the whole scroll-back (a huge scroll count) is kept as a count in
// front of the ring, so it costs O(1) too.
#pragma once

#include "terminal/TerminalCell.h"

#include <cstdint>
#include <vector>

class ScrollbackBuffer
{
public:
    explicit ScrollbackBuffer(int limit = 10000);

    int count() const { return blankCount_ + realCount_; }
    int limit() const { return limit_; }
    bool isEmpty() const { return count() == 0; }

    // Line i, 0 being the oldest; i must lie in 0 ... count() - 1.
    const TerminalLine& at(int i) const
    {
        return i < blankCount_ ? blankLine_ : slots_[slotIndex(i - blankCount_)];
    }

    // Appends `line` as the newest line. On return `line` holds storage for
    // the caller to reuse (a dropped line, a stale slot, or nothing). Returns
    // the number of lines dropped from the front (0 or 1).
    int append(TerminalLine& line);

    // Appends `count` blank lines (see TerminalLine::blank) on `background`;
    // the work is bounded by the limit whatever the count, and is O(1) when
    // they fill the whole scroll-back. Returns the number of lines dropped
    // from the front.
    int64_t appendBlankLines(TerminalColor background, int64_t count);

    // Removes and returns the newest line; the buffer must not be empty.
    TerminalLine takeLast();

    // Sets the limit (negative counts as 0) and drops the oldest lines beyond
    // it; returns the number dropped.
    int setLimit(int limit);

    // Empties the buffer and releases its storage.
    void clear();

    // Cuts or pads (with blank cells) every line to `columns` cells; blank
    // lines have no cells to change.
    void resizeColumns(int columns);

    // Sets every wrapped flag to false.
    void forgetWrapping();

private:
    int slotIndex(int i) const
    {
        const int j = head_ + i;
        return j < static_cast<int>(slots_.size()) ? j : j - static_cast<int>(slots_.size());
    }
    void linearize();

    // The oldest `blankCount_` lines are copies of `blankLine_`; the others
    // are `realCount_` lines in the ring of slots.
    int blankCount_ = 0;
    TerminalLine blankLine_ {{}, false, true, TerminalColor::defaultBackground()};
    std::vector<TerminalLine> slots_; // never more slots than the limit (or the lines, when more)
    int head_ = 0; // slot of the oldest real line
    int realCount_ = 0;
    int limit_ = 0;
};
