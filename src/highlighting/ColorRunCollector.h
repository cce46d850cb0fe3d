// A sink that remembers the last colour written to each UTF-16 unit and hands
// the result back as colour runs: the private storage of a background pass.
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

    std::vector<quint16> units; // 0: no colour, else 1 + index into palette
    QList<QColor> palette;
    qsizetype lastIndex = -1;
};
