// Colour runs of a background pass; see the header.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>

ColorRunCollector::ColorRunCollector(qsizetype length)
    : length(std::max<qsizetype>(length, 0))
{
}

quint16 ColorRunCollector::paletteIndex(const QColor& color)
{
    // Scanners write a handful of theme colours over and over; the last one
    // used is the likeliest next.
    if (lastIndex >= 0 && palette[lastIndex] == color)
        return quint16(lastIndex);
    qsizetype index = palette.indexOf(color);
    if (index < 0) {
        palette.append(color);
        index = palette.size() - 1;
    }
    lastIndex = index;
    return quint16(index);
}

void ColorRunCollector::switchToUnits()
{
    perUnit = true;
    units.assign(size_t(length), 0);
    for (const ColorSpan& run : std::as_const(orderedRuns)) {
        const quint16 index = quint16(palette.indexOf(run.color) + 1);
        std::fill(units.begin() + run.range.location, units.begin() + run.range.end(), index);
    }
    orderedRuns = {};
}

void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
    const TextRange clipped = range.clamped(length);
    if (clipped.isEmpty())
        return;
    const quint16 index = paletteIndex(color);
    if (!perUnit) {
        if (orderedRuns.isEmpty() || clipped.location >= orderedRuns.last().range.end()) {
            if (!orderedRuns.isEmpty() && orderedRuns.last().range.end() == clipped.location
                && lastRunColor == index)
                orderedRuns.last().range.length += clipped.length;
            else
                orderedRuns.append({clipped, palette[index]});
            lastRunColor = index;
            return;
        }
        switchToUnits();
    }
    std::fill(units.begin() + clipped.location, units.begin() + clipped.end(), quint16(index + 1));
}

QList<ColorSpan> ColorRunCollector::runs() const
{
    if (!perUnit)
        return orderedRuns;
    QList<ColorSpan> result;
    qsizetype start = 0;
    while (start < length) {
        const quint16 index = units[size_t(start)];
        qsizetype end = start + 1;
        while (end < length && units[size_t(end)] == index)
            ++end;
        if (index != 0)
            result.append({{start, end - start}, palette[index - 1]});
        start = end;
    }
    return result;
}
