// Per-unit colour indices, folded into runs at the end.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>

ColorRunCollector::ColorRunCollector(qsizetype length)
    : units(size_t(std::max<qsizetype>(length, 0)), 0)
{
}

quint16 ColorRunCollector::paletteIndex(const QColor& color)
{
    // Scanners write a handful of theme colours over and over; the last one
    // used is the likeliest next.
    if (lastIndex >= 0 && palette[lastIndex] == color)
        return quint16(lastIndex + 1);
    qsizetype index = palette.indexOf(color);
    if (index < 0) {
        palette.append(color);
        index = palette.size() - 1;
    }
    lastIndex = index;
    return quint16(index + 1);
}

void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
    const TextRange clipped = range.clamped(qsizetype(units.size()));
    if (clipped.isEmpty())
        return;
    const quint16 index = paletteIndex(color);
    std::fill(units.begin() + clipped.location, units.begin() + clipped.end(), index);
}

QList<ColorSpan> ColorRunCollector::runs() const
{
    QList<ColorSpan> result;
    const qsizetype length = qsizetype(units.size());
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
