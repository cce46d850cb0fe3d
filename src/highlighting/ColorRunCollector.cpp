// Colour runs of a background pass; see the header.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>
#include <cstdint>
#include <utility>

ColorRunCollector::ColorRunCollector(qsizetype length)
    : length(std::max<qsizetype>(length, 0))
{
}

quint16 ColorRunCollector::paletteIndexSlow(const QColor& color, RecentColor& slot)
{
    qsizetype index = palette.indexOf(color);
    if (index < 0) {
        palette.append(color);
        index = palette.size() - 1;
    }
    slot = {&color, color, quint16(index)};
    return quint16(index);
}

void ColorRunCollector::appendRun(TextRange range, quint16 index)
{
    const auto prepare = [](void* chunk, std::size_t bytes) { mapPagesForWriting(chunk, bytes); };
    orderedRuns.append(range.location - orderedRuns.length(), 0, prepare);
    orderedRuns.append(range.length, quint16(index + 1), prepare);
}

void ColorRunCollector::switchToUnits()
{
    perUnit = true;
    units.reserve(std::size_t(length));
    mapPagesForWriting(units.data(), std::size_t(length) * sizeof(quint16));
    units.assign(std::size_t(length), 0);
    for (ColorRuns::Reader run(orderedRuns, true); !run.atEnd(); run.next())
        std::fill(units.begin() + run.start(), units.begin() + run.end(), run.color());
    orderedRuns = {};
}

void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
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
