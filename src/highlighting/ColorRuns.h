// The colours of a whole text from a highlighting pass, as runs that cover
// the text in order. A pass over a large file makes millions of runs, so
// runs are kept encoded, most in two bytes (a colour byte and a variable-
// length length), in chunks that a reader may let go of as it goes.
#pragma once

#include "highlighting/ColorSpan.h"

#include <QColor>
#include <QList>

#include <cstddef>
#include <memory>
#include <vector>

// Maps the pages wholly inside [begin, begin + bytes) for writing in one call,
// instead of one fault per page as the writes reach them; memory that is
// mapped already, and blocks of a few pages, are left alone. Only a hint: an
// older kernel that does not know the request leaves the pages to fault.
void mapPagesForWriting(void* begin, std::size_t bytes);

class ColorRuns
{
public:
    ColorRuns() = default;
    ColorRuns(ColorRuns&& other) noexcept;
    ColorRuns& operator=(ColorRuns&& other) noexcept;
    ColorRuns(const ColorRuns& other);
    ColorRuns& operator=(const ColorRuns& other);
    ~ColorRuns() = default;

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
    // Colour 0 up to `start` (not before length()), then `length` units of
    // `color` (not 0): the two appends of a token, as one step.
    template <typename PrepareChunk>
    void appendAt(qsizetype start, qsizetype length, quint16 color, PrepareChunk&& prepare);
    qsizetype length() const { return total; }
    // The colour number of the last run and where it starts (runs of one
    // colour joined); colour 0 from 0 when there are none.
    quint16 lastColor() const { return pendingColor; }
    qsizetype lastStart() const { return total - pendingLength; }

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
    template <typename PrepareChunk> void startChunk(PrepareChunk& prepare);
    // The encoded bytes of chunk `index`.
    size_t chunkSize(size_t index) const
    {
        return index + 1 == chunks.size() ? size_t(writeEnd - chunks[index].bytes.get()) : chunks[index].size;
    }

    struct Chunk {
        std::unique_ptr<unsigned char[]> bytes; // kChunkBytes, not initialised
        size_t size = 0; // set once the next chunk is started
    };
    std::vector<Chunk> chunks;
    // Where the next run is encoded, in the last chunk, and that chunk's end.
    unsigned char* writeEnd = nullptr;
    unsigned char* writeLimit = nullptr;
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

template <typename PrepareChunk>
void ColorRuns::appendAt(qsizetype start, qsizetype length, quint16 color, PrepareChunk&& prepare)
{
    if (length <= 0)
        return;
    if (start > total) {
        // A gap: most tokens follow another token of a different colour.
        if (pendingColor == 0) {
            pendingLength += start - total;
        } else {
            encodePending(prepare);
            pendingColor = 0;
            pendingLength = start - total;
        }
        total = start;
    }
    append(length, color, prepare);
}

template <typename PrepareChunk> void ColorRuns::startChunk(PrepareChunk& prepare)
{
    if (!chunks.empty())
        chunks.back().size = size_t(writeEnd - chunks.back().bytes.get());
    chunks.push_back({std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes), 0});
    writeEnd = chunks.back().bytes.get();
    writeLimit = writeEnd + kChunkBytes;
    prepare(writeEnd, kChunkBytes);
}

template <typename PrepareChunk> void ColorRuns::encodePending(PrepareChunk& prepare)
{
    if (pendingLength <= 0)
        return;
    if (size_t(writeLimit - writeEnd) < kMaxEncodedRun) [[unlikely]]
        startChunk(prepare);
    unsigned char* out = writeEnd;
    // The colour in one byte, or 0xFF and two bytes; then the length, seven
    // bits a byte, low bits first, the high bit set on all bytes but the last.
    if (pendingColor < 0xFF) [[likely]] {
        *out++ = (unsigned char)(pendingColor);
    } else {
        out[0] = 0xFF;
        out[1] = (unsigned char)(pendingColor & 0xFF);
        out[2] = (unsigned char)(pendingColor >> 8);
        out += 3;
    }
    auto value = quint64(pendingLength);
    while (value >= 0x80) {
        *out++ = (unsigned char)(value | 0x80);
        value >>= 7;
    }
    *out++ = (unsigned char)(value);
    writeEnd = out;
    encodedColoredRuns += pendingColor != 0 ? 1 : 0;
    pendingLength = 0;
}
