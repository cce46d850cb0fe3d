// Run-length scroll-back in a ring of slots; see ScrollbackBuffer.h.
#include "terminal/ScrollbackBuffer.h"

#include <algorithm>
#include <iterator>
#include <utility>

ScrollbackBuffer::ScrollbackBuffer(int limit)
    : limit_(std::max(limit, 0))
{
}

void ScrollbackBuffer::writeCells(Run& run)
{
    TerminalRow& cells = run.line.cells;
    const TerminalCell erased = TerminalCell::erased(run.unwritten.background);
    const int to = std::min(run.unwritten.to, int(cells.size()));
    std::fill(cells.begin(), cells.begin() + std::min(run.unwritten.from, to), erased);
    std::fill(cells.begin() + to, cells.end(), erased);
    run.hasUnwritten = false;
}

const TerminalLine& ScrollbackBuffer::at(int i) const
{
    // Every run is one line while there are as many runs as lines.
    if (runCount_ == count_) {
        Run& found = run(i);
        if (found.hasUnwritten)
            writeCells(found);
        return found.line;
    }
    const int64_t number = front_ + i;
    int64_t low = 0; // the last run starting at or before `number` lies in [low, high)
    int64_t high = runCount_;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (run(middle).first <= number)
            low = middle;
        else
            high = middle;
    }
    Run& found = run(low);
    if (found.hasUnwritten)
        writeCells(found);
    return found.line;
}

ScrollbackBuffer::Run& ScrollbackBuffer::pushRun(int64_t first, int64_t length)
{
    if (runCount_ == int64_t(slots_.size())) {
        std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
        head_ = 0;
        slots_.resize(std::max<size_t>(16, slots_.size() * 2));
    }
    Run& slot = run(runCount_++);
    slot.first = first;
    slot.length = length;
    slot.hasUnwritten = false;
    return slot;
}

void ScrollbackBuffer::pushBlankRun(int64_t first, int64_t length, TerminalColor background)
{
    // A stale line in the slot keeps its storage for a later line with cells.
    TerminalLine& line = pushRun(first, length).line;
    line.wrapped = false;
    line.blank = true;
    line.blankBackground = background;
}

void ScrollbackBuffer::popFrontRun()
{
    head_ = slotIndex(1);
    --runCount_;
}

void ScrollbackBuffer::releaseRuns()
{
    slots_.clear();
    slots_.shrink_to_fit();
    spare_ = {};
    head_ = 0;
    runCount_ = 0;
}

void ScrollbackBuffer::dropFront(int64_t lines, TerminalLine* reuse)
{
    while (lines > 0) {
        Run& front = run(0);
        const int64_t left = front.first + front.length - front_;
        if (left > lines) {
            front_ += lines;
            count_ -= lines;
            return;
        }
        front_ += left;
        count_ -= left;
        lines -= left;
        if (!front.line.blank) {
            if (reuse)
                std::swap(*reuse, front.line);
            else if (spare_.capacity() == 0)
                spare_ = std::move(front.line.cells);
        }
        popFrontRun();
    }
}

int ScrollbackBuffer::append(TerminalLine& line, const UnwrittenCells& unwritten)
{
    if (line.blank)
        return append(line);
    const int dropped = append(line);
    if (limit_ > 0) {
        Run& added = run(runCount_ - 1);
        added.hasUnwritten = true;
        added.unwritten = unwritten;
    }
    return dropped;
}

int ScrollbackBuffer::append(TerminalLine& line)
{
    if (limit_ == 0)
        return 1; // the line itself is dropped and stays with the caller
    int dropped = 0;
    TerminalLine reuse;
    if (count_ >= limit_) {
        dropFront(1, &reuse);
        dropped = 1;
    }
    if (isBlankRun(line) && runCount_ > 0 && isBlankRun(run(runCount_ - 1).line)
        && run(runCount_ - 1).line.blankBackground == line.blankBackground) {
        // One more of the same blank line: `line` keeps its storage.
        ++run(runCount_ - 1).length;
    } else {
        // The line takes the slot; the storage handed back is the slot's
        // stale line, the dropped line's or the spare, whichever has some.
        std::swap(pushRun(front_ + count_, 1).line, line);
        if (line.cells.capacity() == 0)
            std::swap(line.cells, reuse.cells.capacity() != 0 ? reuse.cells : spare_);
        if (reuse.cells.capacity() != 0 && spare_.capacity() == 0)
            spare_ = std::move(reuse.cells);
    }
    ++count_;
    return dropped;
}

int64_t ScrollbackBuffer::appendBlankLines(TerminalColor background, int64_t lines)
{
    if (lines <= 0)
        return 0;
    if (limit_ == 0)
        return lines;
    const int64_t dropped = std::max<int64_t>(count_ + lines - limit_, 0);
    const int64_t kept = std::min<int64_t>(lines, limit_);
    if (kept == limit_) {
        // They push out every line there is; the slots stay as storage, and
        // the first becomes the one run (a stale line in it keeps its cells).
        front_ += count_ + lines - kept;
        count_ = kept;
        head_ = 0;
        runCount_ = 0;
        pushBlankRun(front_, kept, background);
        return dropped;
    } else {
        dropFront(std::max<int64_t>(count_ + kept - limit_, 0), nullptr);
    }
    if (runCount_ > 0 && isBlankRun(run(runCount_ - 1).line)
        && run(runCount_ - 1).line.blankBackground == background) {
        run(runCount_ - 1).length += kept;
    } else {
        pushBlankRun(front_ + count_, kept, background);
    }
    count_ += kept;
    return dropped;
}

TerminalLine ScrollbackBuffer::takeLast()
{
    Run& last = run(runCount_ - 1);
    if (last.hasUnwritten)
        writeCells(last);
    --count_;
    // The front run may have lost lines already.
    if (last.length - std::max<int64_t>(front_ - last.first, 0) > 1) {
        --last.length;
        return TerminalLine {{}, false, true, last.line.blankBackground};
    }
    TerminalLine line = std::move(last.line);
    last.line = TerminalLine {};
    --runCount_;
    return line;
}

int ScrollbackBuffer::setLimit(int limit)
{
    limit_ = std::max(limit, 0);
    const int64_t dropped = std::max<int64_t>(count_ - limit_, 0);
    dropFront(dropped, nullptr);
    if (runCount_ == 0) {
        releaseRuns();
    } else if (slots_.size() > 2 * std::max<size_t>(size_t(runCount_), 16)) {
        // Free the slots (and the stale lines in them) a lower limit leaves unused.
        std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
        head_ = 0;
        slots_.resize(size_t(runCount_));
        slots_.shrink_to_fit();
    }
    return int(dropped);
}

void ScrollbackBuffer::clear()
{
    front_ += count_;
    count_ = 0;
    releaseRuns();
}
