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
// mapForWriting in the source).
#pragma once

#include "highlighting/ColorRuns.h"
#include "highlighting/ColorSink.h"

#include <QColor>
#include <QList>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Thrown by a collector's write once its cancel flag is set: it ends the
// scan that writes to it.
struct ColorPassCancelled { };

class ColorRunCollector final : public ColorSink
{
public:
    // With a cancel flag, each write first checks it and throws
    // ColorPassCancelled once it is set.
    explicit ColorRunCollector(qsizetype length, const std::atomic<bool>* cancel = nullptr);

    void setForegroundColor(TextRange range, const QColor& color) override;
    void setLinkUnderline(TextRange, bool) override { }

    // Runs of equal colour covering the text in order (units never coloured
    // have colour 0). Hands the collected runs over: call once, at the end
    // of the pass.
    ColorRuns takeRuns();

private:
    quint16 paletteIndex(const QColor& color);
    void switchToUnits();
    void appendRun(TextRange range, quint16 index);

    qsizetype length;
    const std::atomic<bool>* cancel;
    ColorRuns orderedRuns; // the result while writes come in order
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
