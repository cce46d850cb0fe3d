// Run-length scroll-back in a ring of slots; see ScrollbackBuffer.h.
#include "terminal/ScrollbackBuffer.h"

#include <algorithm>
#include <iterator>
#include <utility>

ScrollbackBuffer::ScrollbackBuffer(int limit)
    : m_limit(std::max(limit, 0))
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
    if (runCount == m_count) {
        Run& found = run(i);
        if (found.hasUnwritten)
            writeCells(found);
        return found.line;
    }
    const int64_t number = m_front + i;
    int64_t low = 0; // the last run starting at or before `number` lies in [low, high)
    int64_t high = runCount;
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
    if (runCount == int64_t(m_slots.size())) {
        std::rotate(m_slots.begin(), m_slots.begin() + head, m_slots.end());
        head = 0;
        m_slots.resize(std::max<size_t>(16, m_slots.size() * 2));
    }
    Run& slot = run(runCount++);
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
    head = slotIndex(1);
    --runCount;
}

void ScrollbackBuffer::releaseRuns()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_spare = {};
    head = 0;
    runCount = 0;
}

void ScrollbackBuffer::dropFront(int64_t lines, TerminalLine* reuse)
{
    while (lines > 0) {
        Run& front = run(0);
        const int64_t left = front.first + front.length - m_front;
        if (left > lines) {
            m_front += lines;
            m_count -= lines;
            return;
        }
        m_front += left;
        m_count -= left;
        lines -= left;
        if (!front.line.blank) {
            if (reuse)
                std::swap(*reuse, front.line);
            else if (m_spare.capacity() == 0)
                m_spare = std::move(front.line.cells);
        }
        popFrontRun();
    }
}

int ScrollbackBuffer::append(TerminalLine& line, const UnwrittenCells& unwritten)
{
    if (line.blank)
        return append(line);
    const int dropped = append(line);
    if (m_limit > 0) {
        Run& added = run(runCount - 1);
        added.hasUnwritten = true;
        added.unwritten = unwritten;
    }
    return dropped;
}

int ScrollbackBuffer::append(TerminalLine& line)
{
    if (m_limit == 0)
        return 1; // the line itself is dropped and stays with the caller
    int dropped = 0;
    TerminalLine reuse;
    if (m_count >= m_limit) {
        dropFront(1, &reuse);
        dropped = 1;
    }
    if (isBlankRun(line) && runCount > 0 && isBlankRun(run(runCount - 1).line)
        && run(runCount - 1).line.blankBackground == line.blankBackground) {
        // One more of the same blank line: `line` keeps its storage.
        ++run(runCount - 1).length;
    } else {
        // The line takes the slot; the storage handed back is the slot's
        // stale line, the dropped line's or the spare, whichever has some.
        std::swap(pushRun(m_front + m_count, 1).line, line);
        if (line.cells.capacity() == 0)
            std::swap(line.cells, reuse.cells.capacity() != 0 ? reuse.cells : m_spare);
        if (reuse.cells.capacity() != 0 && m_spare.capacity() == 0)
            m_spare = std::move(reuse.cells);
    }
    ++m_count;
    return dropped;
}

int64_t ScrollbackBuffer::appendBlankLines(TerminalColor background, int64_t lines)
{
    if (lines <= 0)
        return 0;
    if (m_limit == 0)
        return lines;
    const int64_t dropped = std::max<int64_t>(m_count + lines - m_limit, 0);
    const int64_t kept = std::min<int64_t>(lines, m_limit);
    if (kept == m_limit) {
        // They push out every line there is; the slots stay as storage, and
        // the first becomes the one run (a stale line in it keeps its cells).
        m_front += m_count + lines - kept;
        m_count = kept;
        head = 0;
        runCount = 0;
        pushBlankRun(m_front, kept, background);
        return dropped;
    } else {
        dropFront(std::max<int64_t>(m_count + kept - m_limit, 0), nullptr);
    }
    if (runCount > 0 && isBlankRun(run(runCount - 1).line)
        && run(runCount - 1).line.blankBackground == background) {
        run(runCount - 1).length += kept;
    } else {
        pushBlankRun(m_front + m_count, kept, background);
    }
    m_count += kept;
    return dropped;
}

TerminalLine ScrollbackBuffer::takeLast()
{
    Run& last = run(runCount - 1);
    if (last.hasUnwritten)
        writeCells(last);
    --m_count;
    // The front run may have lost lines already.
    if (last.length - std::max<int64_t>(m_front - last.first, 0) > 1) {
        --last.length;
        return TerminalLine {{}, false, true, last.line.blankBackground};
    }
    TerminalLine line = std::move(last.line);
    last.line = TerminalLine {};
    --runCount;
    return line;
}

int ScrollbackBuffer::setLimit(int limit)
{
    m_limit = std::max(limit, 0);
    const int64_t dropped = std::max<int64_t>(m_count - m_limit, 0);
    dropFront(dropped, nullptr);
    if (runCount == 0) {
        releaseRuns();
    } else if (m_slots.size() > 2 * std::max<size_t>(size_t(runCount), 16)) {
        // Free the slots (and the stale lines in them) a lower limit leaves unused.
        std::rotate(m_slots.begin(), m_slots.begin() + head, m_slots.end());
        head = 0;
        m_slots.resize(size_t(runCount));
        m_slots.shrink_to_fit();
    }
    return int(dropped);
}

void ScrollbackBuffer::clear()
{
    m_front += m_count;
    m_count = 0;
    releaseRuns();
}
