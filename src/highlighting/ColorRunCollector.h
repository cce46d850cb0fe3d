// A sink that remembers the last colour written to each UTF-16 unit and hands
// the result back as colour runs: the private storage of a background pass.
// Scanners write tokens in text order, so writes are kept as a list of runs
// while each starts at or after the end of the previous one; the first write
// that goes back (the mode-driven passes overwrite each other) switches to
// one colour index per unit.
#pragma once

#include "highlighting/ColorSink.h"
#include "highlighting/ColorSpan.h"

#include <QColor>
#include <QList>

#include <cstdint>
#include <vector>

class ColorRunCollector final : public ColorSink
{
public:
    explicit ColorRunCollector(qsizetype length);

    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange, bool) override { }

    // Runs of equal colour in text order; units never coloured are left out.
    QList<ColorSpan> runs() const;

private:
    quint16 paletteIndex(const QColor& color);
    void switchToUnits();

    qsizetype length;
    QList<ColorSpan> orderedRuns; // the result while writes come in order
    quint16 lastRunColor = 0; // palette index of orderedRuns.last()
    bool perUnit = false;
    std::vector<quint16> units; // per unit once perUnit: 0 none, else 1 + palette index
    QList<QColor> palette;
    qsizetype lastIndex = -1;
};
