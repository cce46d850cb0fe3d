// Colour runs of a background pass; see the header.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// Runs whose pages are mapped at a time, and the bounds of the first
// reservation: a scan writes about one run per four units of source, and
// only the pages written are ever mapped.
constexpr qsizetype kMapStepRuns = (1 << 20) / qsizetype(sizeof(ColorSpan));
constexpr qsizetype kMinimumReservation = 256;
constexpr qsizetype kMaximumFirstReservation = 1 << 22;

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

ColorRunCollector::ColorRunCollector(qsizetype length)
    : length(std::max<qsizetype>(length, 0))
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
    const qsizetype size = orderedRuns.size();
    if (size == mappedRuns) {
        if (size == orderedRuns.capacity()) {
            // Grow into a buffer whose pages are mapped before the copy
            // writes them.
            QList<ColorSpan> bigger;
            bigger.reserve(
                std::max({size * 2, std::min(length / 4, kMaximumFirstReservation), kMinimumReservation}));
            mapForWriting(bigger.data(), std::size_t(std::min(bigger.capacity(), size + kMapStepRuns))
                    * sizeof(ColorSpan));
            for (const ColorSpan& run : std::as_const(orderedRuns))
                bigger.append(run);
            orderedRuns.swap(bigger);
        } else {
            const qsizetype stop = std::min(orderedRuns.capacity(), size + kMapStepRuns);
            mapForWriting(orderedRuns.data() + size, std::size_t(stop - size) * sizeof(ColorSpan));
        }
        mappedRuns = std::min(orderedRuns.capacity(), size + kMapStepRuns);
    }
    orderedRuns.append({range, palette[index]});
    orderedEnd = range.end();
    lastRunColor = index;
}

void ColorRunCollector::switchToUnits()
{
    perUnit = true;
    units.reserve(std::size_t(length));
    mapForWriting(units.data(), std::size_t(length) * sizeof(quint16));
    units.assign(std::size_t(length), 0);
    for (const ColorSpan& run : std::as_const(orderedRuns)) {
        const quint16 index = quint16(palette.indexOf(run.color) + 1);
        std::fill(units.begin() + run.range.location, units.begin() + run.range.end(), index);
    }
    orderedRuns = {};
    mappedRuns = 0;
}

void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
    const TextRange clipped = range.clamped(length);
    if (clipped.isEmpty())
        return;
    const quint16 index = paletteIndex(color);
    if (!perUnit) {
        if (orderedRuns.isEmpty() || clipped.location >= orderedEnd) {
            if (!orderedRuns.isEmpty() && orderedEnd == clipped.location && lastRunColor == index) {
                orderedRuns.last().range.length += clipped.length;
                orderedEnd = clipped.end();
            } else {
                appendRun(clipped, index);
            }
            return;
        }
        switchToUnits();
    }
    std::fill(units.begin() + clipped.location, units.begin() + clipped.end(), quint16(index + 1));
}

QList<ColorSpan> ColorRunCollector::takeRuns()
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
    mappedRuns = 0;
    return std::exchange(orderedRuns, {});
}
