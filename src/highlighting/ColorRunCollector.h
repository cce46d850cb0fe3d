// A sink that remembers the last colour written to each UTF-16 unit and hands
// the result back as colour runs: the private storage of a background pass.
// Scanners write tokens in text order, so writes are kept as a list of runs
// while each starts at or after the end of the previous one; the first write
// that goes back (the mode-driven passes overwrite each other) switches to
// one colour index per unit.
//
// A pass over a large file produces many megabytes of runs. Touching fresh
// memory one page at a time costs more than the scan itself, so each chunk
// of runs has its pages mapped in one call before the writes (see
// mapPagesForWriting in ColorRuns.h).
#pragma once

#include "highlighting/ColorRuns.h"
#include "highlighting/ColorSink.h"
#include "highlighting/PassCancellation.h"

#include <QColor>
#include <QList>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The colours a pass wrote, numbered in the order first seen. Scanners pass
// the same few theme colours by reference over and over: the number of each
// recently seen address is kept (checked by value, as an address may be
// reused for another colour).
class ColorPalette
{
public:
    // The palette index of `color` (equal colours share one), added when new.
    // Inline: every token of a pass asks, almost always with a colour seen
    // just before at the same address.
    quint16 indexOf(const QColor& color)
    {
        RecentColor& slot = recent[(reinterpret_cast<std::uintptr_t>(&color) >> 4) % recent.size()];
        // The same bytes are the same colour; a colour that compares equal
        // in another form only takes the slow path.
        if (slot.address == &color && std::memcmp(&slot.value, &color, sizeof(QColor)) == 0)
            return slot.index;
        return indexOfSlow(color, slot);
    }
    const QColor& operator[](quint16 index) const { return colors[index]; }
    const QList<QColor>& list() const { return colors; }

private:
    struct RecentColor {
        const QColor* address = nullptr;
        QColor value;
        quint16 index = 0;
    };
    quint16 indexOfSlow(const QColor& color, RecentColor& slot);

    QList<QColor> colors;
    std::array<RecentColor, 32> recent {};
};

class ColorRunCollector final : public ColorSink
{
public:
    // With a cancel flag, each write first checks it and throws
    // ColorPassCancelled (at the written token's end) once it is set.
    explicit ColorRunCollector(qsizetype length, const std::atomic<bool>* cancel = nullptr);

    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange, bool) override { }

    // Runs of equal colour covering the text in order (units never coloured
    // have colour 0). Hands the collected runs over: call once, at the end
    // of the pass.
    ColorRuns takeRuns();
    // Everything collected so far, moved out in one piece (a stopped pass
    // hands it to its owner to free later).
    std::shared_ptr<void> takeCollected();

private:
    void switchToUnits();
    void appendRun(TextRange range, quint16 index);

    qsizetype length;
    const std::atomic<bool>* cancel;
    ColorRuns orderedRuns; // the result while writes come in order
    bool perUnit = false;
    std::vector<quint16> units; // per unit once perUnit: 0 none, else 1 + palette index
    ColorPalette palette;
};

// A sink that hands back the colour spans of a pass (what
// ColorRunCollector::takeRuns().spans() gives, span for span) without the
// encoded runs in between: while writes come in text order each token
// extends the last span (same colour, no gap) or adds one. The first write
// that goes back hands what was collected to a ColorRunCollector, which
// takes every write from then on.
class SpanCollector final : public ColorSink
{
public:
    explicit SpanCollector(qsizetype length);

    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange, bool) override { }

    // The coloured spans in text order. Call once, at the end of the pass.
    QList<ColorSpan> takeSpans();

private:
    void makeRoom();
    void switchToRuns();

    qsizetype length;
    QList<ColorSpan> spans;
    quint16 lastIndex = 0; // palette index of spans.last()
    qsizetype lastEnd = 0; // where spans.last() ends; 0 when there is none
    qsizetype roomEnd = 0; // spans below this count have mapped memory
    ColorPalette palette;
    std::unique_ptr<ColorRunCollector> runs; // once a write went back
};
