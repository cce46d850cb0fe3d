// Colour runs of a background pass; see the header.
#include "highlighting/ColorRunCollector.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// A negative length counts as 0, so every write clips to nothing and takeRuns pads nothing.
ColorRunCollector::ColorRunCollector(qsizetype length, const std::atomic<bool>* cancel)
    : length(std::max<qsizetype>(length, 0))
    , cancel(cancel)
{
}

// This is the slow path of indexOf. It searches the palette by value, so equal colours share one
// index, and appends the colour when none matches. The slot then gets this address, a copy of the
// colour and its index, so the next call from the same address is answered inline.
quint16 ColorPalette::indexOfSlow(const QColor& color, RecentColor& slot)
{
    qsizetype index = colors.indexOf(color);
    if (index < 0) {
        colors.append(color);
        index = colors.size() - 1;
    }
    slot = {&color, color, quint16(index)};
    return quint16(index);
}

// The run stores index + 1, because colour 0 in the runs means not coloured, and appendAt first
// fills any gap since the runs' end with colour 0. For example, runs 10 units long and the range
// {14, 3} with index 2 add 4 units of colour 0 and then 3 units of colour 3. Each new chunk has
// its pages mapped before it is written.
void ColorRunCollector::appendRun(TextRange range, quint16 index)
{
    const auto prepare = [](void* chunk, std::size_t bytes) { mapPagesForWriting(chunk, bytes); };
    orderedRuns.appendAt(range.location, range.length, quint16(index + 1), prepare);
}

// Reserving before mapping gives the buffer its address, so the zeroing in assign writes to pages
// already mapped. The releasing reader frees each chunk once it has read past it. Run colours are
// already index + 1, the same encoding as units, so they are copied as they are; units past the
// runs' end stay 0.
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

// The cancel check comes before clipping, so even a write that clips to nothing stops the pass,
// and it reports the unclipped end. While in runs mode, a write starting at or after the runs' end
// is appended. The first write starting earlier (runs cover 0 to 20, a write at 15) moves
// everything into units, where later writes simply overwrite earlier ones.
void ColorRunCollector::setForegroundColor(TextRange range, const QColor& color)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw ColorPassCancelled {range.end(), nullptr};
    const TextRange clipped = range.clamped(length);
    if (clipped.isEmpty())
        return;
    const quint16 index = palette.indexOf(color);
    if (!perUnit) {
        if (clipped.location >= orderedRuns.length()) {
            appendRun(clipped, index);
            return;
        }
        switchToUnits();
    }
    std::fill(units.begin() + clipped.location, units.begin() + clipped.end(), quint16(index + 1));
}

// Both stores go out in one shared_ptr<void>, so the owner frees them by dropping it without
// knowing their type; the palette stays behind.
std::shared_ptr<void> ColorRunCollector::takeCollected()
{
    return std::make_shared<std::pair<ColorRuns, std::vector<quint16>>>(std::move(orderedRuns), std::move(units));
}

// Units become runs again by scanning stretches of equal value. Uncoloured stretches are skipped,
// as appendRun fills gaps with 0. Units [0,0,3,3,1] give appendRun({2,2},2) and then ({4,1},0),
// stored as colours 3 and 1. The palette goes with the runs, so colour n is palette entry n - 1.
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
    // Colour 0 fills up to the text's end, so the runs cover all length units; a gap of zero
    // appends nothing.
    orderedRuns.append(length - orderedRuns.length(), 0);
    ColorRuns runs = std::exchange(orderedRuns, {});
    runs.setPalette(palette.list());
    return runs;
}

SpanCollector::SpanCollector(qsizetype length)
    : length(std::max<qsizetype>(length, 0))
{
}

// As a worked case, room for up to 65,536 more spans is mapped at a time, never past capacity.
void SpanCollector::makeRoom()
{
    // Room for a quarter as many spans as units at first (code has a span
    // every four to ten units), more as needed; the pages are mapped a
    // block at a time as the spans reach them.
    constexpr qsizetype kBlockSpans = qsizetype(1) << 16;
    constexpr qsizetype kFirstRoomLimit = qsizetype(1) << 22;
    if (spans.size() == spans.capacity()) {
        // For a text of 1,000,000 units the first reserve is min(250,000, 1 << 22) + 16 = 250,016
        // spans; after that, the room doubles each time it fills.
        const qsizetype first = std::min(length / 4, kFirstRoomLimit) + 16;
        spans.reserve(std::max(first, spans.capacity() * 2));
    }
    roomEnd = std::min(spans.size() + kBlockSpans, spans.capacity());
    mapPagesForWriting(spans.data() + spans.size(), size_t(roomEnd - spans.size()) * sizeof(ColorSpan));
}

// The spans are replayed in order into a collector with no cancel flag. Their colours are palette
// colours, so the collector's palette gets equal values.
void SpanCollector::switchToRuns()
{
    runs = std::make_unique<ColorRunCollector>(length);
    for (const ColorSpan& span : std::as_const(spans))
        runs->setForegroundColor(span.range, span.color);
    spans = {};
}

// Once switched, the raw range goes on unclipped, since the collector clips it. lastEnd starts at
// 0, so the first write never goes back. roomEnd also starts at 0, so the first new span calls
// makeRoom.
void SpanCollector::setForegroundColor(TextRange range, const QColor& color)
{
    if (runs) {
        runs->setForegroundColor(range, color);
        return;
    }
    const TextRange clipped = range.clamped(length);
    if (clipped.isEmpty())
        return;
    if (clipped.location < lastEnd) {
        switchToRuns();
        runs->setForegroundColor(clipped, color);
        return;
    }
    const quint16 index = palette.indexOf(color);
    // A write that begins exactly where the last span ended, with the same palette index,
    // lengthens that span instead of adding one.
    if (clipped.location == lastEnd && index == lastIndex && !spans.isEmpty()) {
        spans.last().range.length += clipped.length;
    } else {
        if (spans.size() == roomEnd)
            makeRoom();
        // The palette's colour, as the encoded runs would give back.
        spans.append({clipped, palette[index]});
        lastIndex = index;
    }
    lastEnd = clipped.end();
}

// Once switched, the spans come from the runs. Otherwise, for example, 1,000 spans in room for
// 250,016 exceed 8 x 1,000 + 65,536 = 73,536, so the list is squeezed. The spans are moved out,
// leaving the collector empty.
QList<ColorSpan> SpanCollector::takeSpans()
{
    if (runs)
        return runs->takeRuns().spans();
    // Room far beyond what the text needed is given back; a little more is
    // kept, as shrinking may copy the spans (the unused pages past the
    // block being filled were never mapped).
    if (spans.capacity() > 8 * spans.size() + (qsizetype(1) << 16))
        spans.squeeze();
    return std::exchange(spans, {});
}
