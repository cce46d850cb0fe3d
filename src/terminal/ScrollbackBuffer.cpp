// Ring-buffer scroll-back; see ScrollbackBuffer.h.
#include "terminal/ScrollbackBuffer.h"

#include <algorithm>
#include <utility>

ScrollbackBuffer::ScrollbackBuffer(int limit)
    : limit_(std::max(limit, 0))
{
}

int ScrollbackBuffer::append(TerminalLine& line)
{
    if (limit_ == 0)
        return 1; // the line itself is dropped and stays with the caller
    int dropped = 0;
    if (count() >= limit_) {
        if (blankCount_ == 0) {
            // Full of real lines: the slots hold exactly the limit, so the
            // oldest slot is also the one after the newest.
            std::swap(slots_[head_], line);
            head_ = head_ + 1 == static_cast<int>(slots_.size()) ? 0 : head_ + 1;
            return 1;
        }
        --blankCount_;
        dropped = 1;
    }
    if (realCount_ < static_cast<int>(slots_.size())) {
        std::swap(slots_[slotIndex(realCount_)], line);
        ++realCount_;
        return dropped;
    }
    if (head_ != 0)
        linearize();
    slots_.push_back(std::move(line));
    line = TerminalLine {};
    ++realCount_;
    return dropped;
}

int64_t ScrollbackBuffer::appendBlankLines(TerminalColor background, int64_t lines)
{
    if (lines <= 0)
        return 0;
    if (limit_ == 0)
        return lines;
    if (lines >= limit_) {
        // They push out every line there is: the whole scroll-back becomes
        // blank. The real lines' slots stay as storage to reuse.
        const int64_t dropped = count() + lines - limit_;
        blankCount_ = limit_;
        blankLine_.blankBackground = background;
        realCount_ = 0;
        head_ = 0;
        return dropped;
    }
    int64_t dropped = 0;
    for (int64_t i = 0; i < lines; ++i) {
        if (count() >= limit_ && blankCount_ == 0) {
            // The oldest line's slot becomes the newest, keeping its storage.
            TerminalLine& slot = slots_[head_];
            slot.blank = true;
            slot.blankBackground = background;
            slot.wrapped = false;
            head_ = head_ + 1 == static_cast<int>(slots_.size()) ? 0 : head_ + 1;
            ++dropped;
            continue;
        }
        TerminalLine line {{}, false, true, background};
        dropped += append(line);
    }
    return dropped;
}

TerminalLine ScrollbackBuffer::takeLast()
{
    if (realCount_ == 0) {
        --blankCount_;
        return blankLine_;
    }
    TerminalLine line = std::move(slots_[slotIndex(realCount_ - 1)]);
    --realCount_;
    return line;
}

int ScrollbackBuffer::setLimit(int limit)
{
    limit_ = std::max(limit, 0);
    int dropped = 0;
    if (count() > limit_) {
        dropped = count() - limit_;
        const int blanks = std::min(dropped, blankCount_);
        blankCount_ -= blanks;
        const int reals = dropped - blanks;
        for (int i = 0; i < reals; ++i)
            slots_[slotIndex(i)] = TerminalLine {};
        head_ = realCount_ == 0 ? 0 : slotIndex(reals);
        realCount_ -= reals;
    }
    if (static_cast<int>(slots_.size()) > limit_) {
        // Keep the full-ring invariant of append(): no more slots than the limit.
        linearize();
        slots_.resize(realCount_);
        slots_.shrink_to_fit();
    }
    if (realCount_ == 0)
        head_ = 0;
    return dropped;
}

void ScrollbackBuffer::clear()
{
    slots_.clear();
    slots_.shrink_to_fit();
    head_ = 0;
    realCount_ = 0;
    blankCount_ = 0;
}

void ScrollbackBuffer::resizeColumns(int columns)
{
    for (int i = 0; i < realCount_; ++i) {
        TerminalLine& line = slots_[slotIndex(i)];
        if (line.blank)
            continue;
        const bool cut = int(line.cells.size()) > columns;
        line.cells.resize(columns, TerminalCell::blank());
        if (cut)
            repairWideCells(line.cells);
    }
}

void ScrollbackBuffer::forgetWrapping()
{
    for (int i = 0; i < realCount_; ++i)
        slots_[slotIndex(i)].wrapped = false;
}

void ScrollbackBuffer::linearize()
{
    std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
    head_ = 0;
}
