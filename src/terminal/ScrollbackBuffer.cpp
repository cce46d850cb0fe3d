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
    const int size = static_cast<int>(slots_.size());
    if (count_ >= limit_) {
        // Full: the slots hold exactly the limit, so the oldest slot is also
        // the one after the newest.
        std::swap(slots_[head_], line);
        head_ = head_ + 1 == size ? 0 : head_ + 1;
        return 1;
    }
    if (count_ < size) {
        std::swap(slots_[slotIndex(count_)], line);
        ++count_;
        return 0;
    }
    if (head_ != 0)
        linearize();
    slots_.push_back(std::move(line));
    line = TerminalLine {};
    ++count_;
    return 0;
}

TerminalLine ScrollbackBuffer::takeLast()
{
    TerminalLine line = std::move(slots_[slotIndex(count_ - 1)]);
    --count_;
    return line;
}

int ScrollbackBuffer::setLimit(int limit)
{
    limit_ = std::max(limit, 0);
    int dropped = 0;
    if (count_ > limit_) {
        dropped = count_ - limit_;
        for (int i = 0; i < dropped; ++i)
            slots_[slotIndex(i)] = TerminalLine {};
        head_ = count_ == 0 ? 0 : slotIndex(dropped);
        count_ = limit_;
    }
    if (static_cast<int>(slots_.size()) > limit_) {
        // Keep the full-ring invariant of append(): no more slots than the limit.
        linearize();
        slots_.resize(count_);
        slots_.shrink_to_fit();
    }
    if (count_ == 0)
        head_ = 0;
    return dropped;
}

void ScrollbackBuffer::clear()
{
    slots_.clear();
    slots_.shrink_to_fit();
    head_ = 0;
    count_ = 0;
}

void ScrollbackBuffer::resizeColumns(int columns)
{
    for (int i = 0; i < count_; ++i) {
        TerminalRow& cells = at(i).cells;
        const bool cut = int(cells.size()) > columns;
        cells.resize(columns, TerminalCell::blank());
        if (cut)
            repairWideCells(cells);
    }
}

void ScrollbackBuffer::forgetWrapping()
{
    for (int i = 0; i < count_; ++i)
        at(i).wrapped = false;
}

void ScrollbackBuffer::linearize()
{
    std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
    head_ = 0;
}
