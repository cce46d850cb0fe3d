// The colours of a whole text from a highlighting pass, as runs that cover
// the text in order. A pass over a large file makes millions of runs, so
// runs are kept encoded, most in two bytes (a colour byte and a variable-
// length length), in chunks that a reader may let go of as it goes.
#pragma once

#include "highlighting/ColorSpan.h"

#include <QColor>
#include <QList>

#include <cstddef>
#include <vector>

// Maps the pages wholly inside [begin, begin + bytes) for writing in one call,
// instead of one fault per page as the writes reach them; memory that is
// mapped already, and blocks of a few pages, are left alone. Only a hint: an
// older kernel that does not know the request leaves the pages to fault.
void mapPagesForWriting(void* begin, std::size_t bytes);

class ColorRuns
{
public:
    // The runs of `spans` (in order, not overlapping) over a text of
    // `length` units.
    static ColorRuns fromSpans(const QList<ColorSpan>& spans, qsizetype length);

    // Colour 0 is "not coloured"; colour n is palette()[n - 1].
    const QList<QColor>& palette() const { return colors; }
    void setPalette(QList<QColor> palette) { colors = std::move(palette); }
    // The colour number of `color`, added to the palette when new.
    quint16 colorIndex(const QColor& color);

    // `length` more units of colour number `color`; joins the last run when
    // its colour is the same.
    void append(qsizetype length, quint16 color) { append(length, color, [](void*, size_t) { }); }
    // The same; `prepare(begin, bytes)` is called on each new chunk's buffer
    // before it is written (the collector maps its pages in one go).
    template <typename PrepareChunk> void append(qsizetype length, quint16 color, PrepareChunk&& prepare);
    qsizetype length() const { return total; }

    // The coloured runs as spans; for small texts.
    QList<ColorSpan> spans() const;

    // Reading the runs front to back. A reader made with `release` lets each
    // chunk go once it has read past it; the runs are then spent.
    class Reader
    {
    public:
        explicit Reader(const ColorRuns& runs);
        Reader(ColorRuns& runs, bool release);
        bool atEnd() const { return ended; }
        qsizetype start() const { return runStart; }
        qsizetype end() const { return runStart + runLength; }
        quint16 color() const { return runColor; }
        void next();

    private:
        const ColorRuns& runs;
        ColorRuns* releasing = nullptr;
        size_t chunk = 0;
        size_t offset = 0;
        bool pendingRead = false;
        bool ended = false;
        qsizetype runStart = 0;
        qsizetype runLength = 0;
        quint16 runColor = 0;
    };

private:
    static constexpr size_t kChunkBytes = size_t(1) << 18;
    static constexpr size_t kMaxEncodedRun = 3 + 10; // colour, then a 64-bit length

    template <typename PrepareChunk> void encodePending(PrepareChunk& prepare);

    std::vector<std::vector<unsigned char>> chunks;
    // The last run, encoded once a run of another colour follows.
    qsizetype pendingLength = 0;
    quint16 pendingColor = 0;
    // Encoded runs of a colour other than 0: spans() sizes its list at once.
    qsizetype encodedColoredRuns = 0;
    QList<QColor> colors;
    qsizetype total = 0;
};

template <typename PrepareChunk> void ColorRuns::append(qsizetype length, quint16 color, PrepareChunk&& prepare)
{
    if (length <= 0)
        return;
    total += length;
    if (pendingLength > 0 && pendingColor == color) {
        pendingLength += length;
        return;
    }
    encodePending(prepare);
    pendingColor = color;
    pendingLength = length;
}

template <typename PrepareChunk> void ColorRuns::encodePending(PrepareChunk& prepare)
{
    if (pendingLength <= 0)
        return;
    if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < kMaxEncodedRun) {
        chunks.emplace_back();
        chunks.back().reserve(kChunkBytes);
        prepare(chunks.back().data(), kChunkBytes);
    }
    std::vector<unsigned char>& out = chunks.back();
    // The colour in one byte, or 0xFF and two bytes; then the length, seven
    // bits a byte, low bits first, the high bit set on all bytes but the last.
    if (pendingColor < 0xFF) {
        out.push_back((unsigned char)(pendingColor));
    } else {
        out.push_back(0xFF);
        out.push_back((unsigned char)(pendingColor & 0xFF));
        out.push_back((unsigned char)(pendingColor >> 8));
    }
    auto value = quint64(pendingLength);
    while (value >= 0x80) {
        out.push_back((unsigned char)(value | 0x80));
        value >>= 7;
    }
    out.push_back((unsigned char)(value));
    if (pendingColor != 0)
        ++encodedColoredRuns;
    pendingLength = 0;
}
