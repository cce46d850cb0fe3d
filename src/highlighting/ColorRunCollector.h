// A sink that remembers the last colour written to each UTF-16 unit and hands
// the result back as colour runs: the private storage of a background pass.
// Scanners write tokens in text order, so writes are kept as a list of runs
// while each starts at or after the end of the previous one; the first write
// that goes back (the mode-driven passes overwrite each other) switches to
// one colour index per unit.
//
// A pass over a large file produces many megabytes of runs. Touching fresh
// memory one page at a time costs more than the scan itself, so the buffers
// grow in large steps and have their next pages mapped in one call ahead of
// the writes (see appendRun and mapForWriting in the source).
#pragma once

#include "highlighting/ColorSink.h"
#include "highlighting/ColorSpan.h"

#include <QColor>
#include <QList>

#include <array>
#include <cstdint>
#include <vector>

class ColorRunCollector final : public ColorSink
{
public:
    explicit ColorRunCollector(qsizetype length);

    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange, bool) override { }

    // Runs of equal colour in text order; units never coloured are left out.
    // Hands the collected runs over: call once, at the end of the pass.
    QList<ColorSpan> takeRuns();

private:
    quint16 paletteIndex(const QColor& color);
    void switchToUnits();
    void appendRun(TextRange range, quint16 index);

    qsizetype length;
    QList<ColorSpan> orderedRuns; // the result while writes come in order
    qsizetype orderedEnd = 0; // end of orderedRuns.last()
    quint16 lastRunColor = 0; // palette index of orderedRuns.last()
    qsizetype mappedRuns = 0; // orderedRuns' slots whose pages are mapped
    bool perUnit = false;
    std::vector<quint16> units; // per unit once perUnit: 0 none, else 1 + palette index
    QList<QColor> palette;
    // Scanners pass the same few theme colours by reference over and over:
    // the palette index of each recently seen address (checked by value, as
    // an address may be reused for another colour).
    struct RecentColor {
        const QColor* address = nullptr;
        quint16 index = 0;
    };
    std::array<RecentColor, 32> recent {};
};
