// Colour runs of a background pass; see the header.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Maps the pages wholly inside [begin, begin + bytes) for writing in one call,
// instead of one fault per page as the writes reach them. Only a hint: an
// older kernel that does not know the request leaves the pages to fault.
void mapForWriting(void* begin, std::size_t bytes)
{
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    static const std::uintptr_t pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t stop = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(pageSize - 1);
    if (stop < start + 4 * pageSize)
        return;
    // Memory the process used before (the last pass's runs, given back) is
    // mapped already, and asking again costs a walk over every page: look at
    // the last page only.
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(stop - pageSize), pageSize, &resident) == 0 && (resident & 1))
        return;
    madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

} // namespace

ColorRunCollector::ColorRunCollector(qsizetype length, const std::atomic<bool>* cancel)
    : length(std::max<qsizetype>(length, 0))
    , cancel(cancel)
{
}

quint16 ColorRunCollector::paletteIndex(const QColor& color)
{
    RecentColor& slot = recent[(reinterpret_cast<std::uintptr_t>(&color) >> 4) % recent.size()];
    if (slot.address == &color && palette[slot.index] == color)
        return slot.index;
    qsizetype index = palette.indexOf(color);
    if (index < 0) {
        palette.append(color);
        index = palette.size() - 1;
    }
    slot = {&color, quint16(index)};
    return quint16(index);
}

void ColorRunCollector::appendRun(TextRange range, quint16 index)
{
    const auto prepare = [](void* chunk, std::size_t bytes) { mapForWriting(chunk, bytes); };
    orderedRuns.append(range.location - orderedRuns.length(), 0, prepare);
    orderedRuns.append(range.length, quint16(index + 1), prepare);
}

void ColorRunCollector::switchToUnits()
{
    perUnit = true;
    units.reserve(std::size_t(length));
    mapForWriting(units.data(), std::size_t(length) * sizeof(quint16));
    units.assign(std::size_t(length), 0);
    for (ColorRuns::Reader run(orderedRuns, true); !run.atEnd(); run.next())
        std::fill(units.begin() + run.start(), units.begin() + run.end(), run.color());
    orderedRuns = {};
}

void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw ColorPassCancelled();
    const TextRange clipped = range.clamped(length);
    if (clipped.isEmpty())
        return;
    const quint16 index = paletteIndex(color);
    if (!perUnit) {
        if (clipped.location >= orderedRuns.length()) {
            appendRun(clipped, index);
            return;
        }
        switchToUnits();
    }
    std::fill(units.begin() + clipped.location, units.begin() + clipped.end(), quint16(index + 1));
}

ColorRuns ColorRunCollector::takeRuns()
{
    if (perUnit) {
        qsizetype start = 0;
        while (start < length) {
            const quint16 index = units[size_t(start)];
            qsizetype end = start + 1;
            while (end < length && units[size_t(end)] == index)
                ++end;
            if (index != 0)
                appendRun({start, end - start}, quint16(index - 1));
            start = end;
        }
        perUnit = false;
        units = {};
    }
    orderedRuns.append(length - orderedRuns.length(), 0);
    ColorRuns runs = std::exchange(orderedRuns, {});
    runs.setPalette(palette);
    return runs;
}
