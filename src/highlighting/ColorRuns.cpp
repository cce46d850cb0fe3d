// Compact colour runs of a whole text; see the header.
#include "highlighting/ColorRuns.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

void mapPagesForWriting(void* begin, std::size_t bytes)
{
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    static const std::uintptr_t pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(begin) + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t stop = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(pageSize - 1);
    if (stop < start + 4 * pageSize)
        return;
    // Memory the process used before (the last pass's runs, given back) is
    // mapped already, and asking again costs a walk over every page: look at
    // the last page only.
    unsigned char resident = 0;
    if (mincore(reinterpret_cast<void*>(stop - pageSize), pageSize, &resident) == 0 && (resident & 1))
        return;
    madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

ColorRuns::ColorRuns(ColorRuns&& other) noexcept
    : chunks(std::exchange(other.chunks, {}))
    , writeEnd(std::exchange(other.writeEnd, nullptr))
    , writeLimit(std::exchange(other.writeLimit, nullptr))
    , pendingLength(std::exchange(other.pendingLength, 0))
    , pendingColor(std::exchange(other.pendingColor, 0))
    , encodedColoredRuns(std::exchange(other.encodedColoredRuns, 0))
    , colors(std::exchange(other.colors, {}))
    , total(std::exchange(other.total, 0))
{
}

ColorRuns& ColorRuns::operator=(ColorRuns&& other) noexcept
{
    if (this != &other) {
        chunks = std::exchange(other.chunks, {});
        writeEnd = std::exchange(other.writeEnd, nullptr);
        writeLimit = std::exchange(other.writeLimit, nullptr);
        pendingLength = std::exchange(other.pendingLength, 0);
        pendingColor = std::exchange(other.pendingColor, 0);
        encodedColoredRuns = std::exchange(other.encodedColoredRuns, 0);
        colors = std::exchange(other.colors, {});
        total = std::exchange(other.total, 0);
    }
    return *this;
}

ColorRuns::ColorRuns(const ColorRuns& other)
    : pendingLength(other.pendingLength)
    , pendingColor(other.pendingColor)
    , encodedColoredRuns(other.encodedColoredRuns)
    , colors(other.colors)
    , total(other.total)
{
    // Each chunk is copied as far as it is written; the copy's last chunk
    // keeps its room for more runs.
    chunks.reserve(other.chunks.size());
    for (size_t index = 0; index < other.chunks.size(); ++index) {
        const size_t size = other.chunkSize(index);
        chunks.push_back({std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes), size});
        std::copy_n(other.chunks[index].bytes.get(), size, chunks.back().bytes.get());
    }
    if (!chunks.empty()) {
        writeEnd = chunks.back().bytes.get() + chunks.back().size;
        writeLimit = chunks.back().bytes.get() + kChunkBytes;
    }
}

ColorRuns& ColorRuns::operator=(const ColorRuns& other)
{
    if (this != &other)
        *this = ColorRuns(other);
    return *this;
}

ColorRuns ColorRuns::fromSpans(const QList<ColorSpan>& spans, qsizetype length)
{
    ColorRuns runs;
    for (const ColorSpan& span : spans) {
        const TextRange clipped = span.range.clamped(length);
        if (clipped.isEmpty() || clipped.location < runs.total)
            continue;
        runs.append(clipped.location - runs.total, 0);
        runs.append(clipped.length, runs.colorIndex(span.color));
    }
    runs.append(length - runs.total, 0);
    return runs;
}

quint16 ColorRuns::colorIndex(const QColor& color)
{
    qsizetype index = colors.indexOf(color);
    if (index < 0) {
        colors.append(color);
        index = colors.size() - 1;
    }
    return quint16(index + 1);
}

QList<ColorSpan> ColorRuns::spans() const
{
    // A whole file's pass gives millions of spans: one allocation of the
    // exact size, its pages mapped in one go, instead of a list that grows
    // (and is copied) as it fills.
    const qsizetype count = encodedColoredRuns + (pendingLength > 0 && pendingColor != 0 ? 1 : 0);
    QList<ColorSpan> result;
    result.reserve(count);
    mapPagesForWriting(result.data(), size_t(count) * sizeof(ColorSpan));
    for (Reader run(*this); !run.atEnd(); run.next()) {
        if (run.color() != 0)
            result.append({{run.start(), run.end() - run.start()}, colors[run.color() - 1]});
    }
    return result;
}

ColorRuns::Reader::Reader(const ColorRuns& runs)
    : runs(runs)
{
    next();
    runStart = 0;
}

ColorRuns::Reader::Reader(ColorRuns& runs, bool release)
    : runs(runs)
    , releasing(release ? &runs : nullptr)
{
    next();
    runStart = 0;
}

void ColorRuns::Reader::next()
{
    runStart += runLength;
    while (chunk < runs.chunks.size() && offset == runs.chunkSize(chunk)) {
        // The last chunk is kept: it is where appends go on.
        if (releasing && chunk + 1 < runs.chunks.size())
            releasing->chunks[chunk].bytes.reset();
        ++chunk;
        offset = 0;
    }
    if (chunk == runs.chunks.size()) {
        // The last run is not encoded yet.
        if (pendingRead || runs.pendingLength == 0) {
            ended = true;
            runLength = 0;
            return;
        }
        pendingRead = true;
        runColor = runs.pendingColor;
        runLength = runs.pendingLength;
        return;
    }
    const unsigned char* in = runs.chunks[chunk].bytes.get() + offset;
    const unsigned char* const begin = in;
    runColor = *in++;
    if (runColor == 0xFF) {
        runColor = quint16(in[0] | (in[1] << 8));
        in += 2;
    }
    quint64 value = 0;
    int shift = 0;
    while (*in & 0x80) {
        value |= quint64(*in++ & 0x7F) << shift;
        shift += 7;
    }
    value |= quint64(*in++) << shift;
    runLength = qsizetype(value);
    offset += size_t(in - begin);
}
