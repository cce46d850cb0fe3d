// Line-start index in chunks with a pending move; see the header.
#include "text/TextStorageLineIndex.h"

#include <algorithm>

namespace
{

// The first index in [0, count) for which `before` fails.
template <typename Before> size_t partitionPoint(size_t count, Before before)
{
    size_t low = 0;
    size_t high = count;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (before(mid))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

// chunkEntries is at least 2 and chunkSpan lies in [1, kChunkSpan], so every offset fits in a
// quint32; reset({0}) leaves one chunk holding the single entry 0.
TextStorageLineIndex::TextStorageLineIndex(qsizetype chunkEntries, qsizetype chunkSpan)
    : chunkEntries(std::max<qsizetype>(chunkEntries, 2))
    , chunkSpan(std::clamp<qsizetype>(chunkSpan, 1, kChunkSpan))
{
    reset({0});
}

void TextStorageLineIndex::appendChunks(std::vector<Chunk>& out, const std::vector<qsizetype>& entries,
    qsizetype firstIndex, qsizetype perChunk) const
{
    const size_t count = entries.size();
    for (size_t i = 0; i < count;) {
        const qsizetype start = entries[i];
        size_t end = i + 1;
        // A chunk closes at perChunk entries, or before an entry lying chunkSpan or more past its
        // first; with perChunk 3, entries {0, 5, 9, 20} become chunks {0, 5, 9} and {20}.
        while (end < count && qsizetype(end - i) < perChunk && entries[end] - start < chunkSpan)
            ++end;
        // `first` is the chunk's first entry's index in the whole index, counted from firstIndex.
        Chunk chunk {start, firstIndex + qsizetype(i), std::vector<quint32>(end - i)};
        for (size_t j = i; j < end; ++j)
            chunk.offsets[j - i] = quint32(entries[j] - start);
        out.push_back(std::move(chunk));
        i = end;
    }
}

void TextStorageLineIndex::reset(const std::vector<qsizetype>& newStarts)
{
    chunks.clear();
    appendChunks(chunks, newStarts, 0, chunkEntries);
    total = qsizetype(newStarts.size());
    // With the boundary at the end no chunk lies under the move, so shift and countShift are
    // zeroed with it.
    shiftFrom = chunks.size();
    shift = 0;
    countShift = 0;
}

void TextStorageLineIndex::append(const std::vector<qsizetype>& more)
{
    const size_t from = chunks.size();
    appendChunks(chunks, more, total, chunkEntries);
    // New chunks lie after any pending move: they are stored less it.
    for (size_t c = from; c < chunks.size(); ++c) {
        chunks[c].start -= shift;
        chunks[c].first -= countShift;
    }
    total += qsizetype(more.size());
}

std::vector<qsizetype> TextStorageLineIndex::take()
{
    std::vector<qsizetype> taken;
    taken.reserve(size_t(total));
    // Positions come through startOf, so any pending move is applied before the entries leave.
    for (size_t c = 0; c < chunks.size(); ++c) {
        const qsizetype start = startOf(c);
        for (const quint32 offset : chunks[c].offsets)
            taken.push_back(start + qsizetype(offset));
    }
    reset({0});
    return taken;
}

size_t TextStorageLineIndex::chunkOfIndex(qsizetype index) const
{
    // Chunk firsts ascend, so this finds the last chunk whose first index is at or before `index`;
    // an index below 0 gives chunk 0.
    const size_t after = partitionPoint(chunks.size(), [&](size_t c) { return firstOf(c) <= index; });
    return after > 0 ? after - 1 : 0;
}

void TextStorageLineIndex::copyRange(qsizetype first, qsizetype count, std::vector<qsizetype>& out) const
{
    out.clear();
    first = std::clamp<qsizetype>(first, 0, total);
    // A negative count becomes 0, and a range running past the end is cut at total.
    count = std::clamp<qsizetype>(count, 0, total - first);
    out.reserve(size_t(count));
    for (size_t chunk = chunkOfIndex(first); qsizetype(out.size()) < count; ++chunk) {
        const std::vector<quint32>& offsets = chunks[chunk].offsets;
        const qsizetype start = startOf(chunk);
        // Only the first chunk is entered partway; every later chunk's firstOf is past `first`, so
        // it is read from offset 0.
        for (size_t i = size_t(std::max<qsizetype>(first - firstOf(chunk), 0));
             i < offsets.size() && qsizetype(out.size()) < count; ++i)
            out.push_back(start + qsizetype(offsets[i]));
    }
}

size_t TextStorageLineIndex::chunkOfPosition(qsizetype position) const
{
    const size_t after = partitionPoint(chunks.size(), [&](size_t c) { return startOf(c) <= position; });
    return after > 0 ? after - 1 : 0;
}

qsizetype TextStorageLineIndex::startsAtOrBefore(qsizetype position) const
{
    if (chunks.empty())
        return 0;
    // The chunk after this one starts past `position`, so the count ends
    // within it.
    const size_t chunk = chunkOfPosition(position);
    const std::vector<quint32>& offsets = chunks[chunk].offsets;
    // `local` is negative when `position` lies before chunk 0's start, and then no offset counts;
    // with start 100, offsets {0, 4, 9} and position 105, local is 5 and the count adds 2 to
    // firstOf.
    const qsizetype local = position - startOf(chunk);
    return firstOf(chunk)
        + qsizetype(partitionPoint(offsets.size(), [&](size_t i) { return qsizetype(offsets[i]) <= local; }));
}

void TextStorageLineIndex::settleShiftAt(size_t boundary)
{
    // Moving the boundary from 5 to 7 with shift 10 adds 10 to the stored starts of chunks 5 and
    // 6, which are no longer read with the shift, so the positions they give stay the same.
    boundary = std::min(boundary, chunks.size());
    if (shift != 0 || countShift != 0) {
        // Chunks between the two boundaries change sides; their stored
        // values change so that their effective values stay the same.
        for (size_t c = shiftFrom; c < boundary; ++c) {
            chunks[c].start += shift;
            chunks[c].first += countShift;
        }
        for (size_t c = boundary; c < shiftFrom; ++c) {
            chunks[c].start -= shift;
            chunks[c].first -= countShift;
        }
    }
    shiftFrom = boundary;
    if (boundary == chunks.size()) {
        shift = 0;
        countShift = 0;
    }
}

void TextStorageLineIndex::replace(
    qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta)
{
    // Negative when more entries are removed than `fresh` brings.
    const qsizetype added = qsizetype(fresh.size()) - (to - from);
    if (chunks.empty()) {
        reset(fresh);
        return;
    }
    // The chunks [low, high] are rebuilt: those holding the replaced
    // entries, or the one the fresh entries go into.
    size_t low = from < total ? chunkOfIndex(from) : chunks.size() - 1;
    size_t high = to > from ? chunkOfIndex(to - 1) : low;
    const auto sizeOf = [&](size_t c) { return qsizetype(chunks[c].offsets.size()); };
    // Their entries that stay: those before `from` and those from `to` on.
    const qsizetype highEnd = firstOf(high) + sizeOf(high);
    // With low == high holding indexes 0 to 127, from 10 and to 20, this keeps 10 + (128 - 20) =
    // 118 entries.
    qsizetype kept = (from - firstOf(low)) + (highEnd - std::min(to, highEnd));
    // A chunk left small takes in a neighbour, so that deletions leave no
    // trail of tiny chunks.
    if (kept + qsizetype(fresh.size()) < chunkEntries / 4) {
        if (high + 1 < chunks.size())
            kept += sizeOf(++high);
        else if (low > 0)
            kept += sizeOf(--low);
    }
    // Settling at high + 1 puts the rebuilt chunks out of the pending move, so their startOf and
    // firstOf below give true values; the chunks after them stay stored less the old shift.
    settleShiftAt(high + 1);

    std::vector<qsizetype> entries;
    entries.reserve(size_t(kept) + fresh.size());
    for (size_t c = low; c <= high; ++c) {
        const qsizetype first = firstOf(c);
        const qsizetype start = startOf(c);
        const std::vector<quint32>& offsets = chunks[c].offsets;
        const qsizetype before = std::clamp<qsizetype>(from - first, 0, sizeOf(c));
        for (qsizetype i = 0; i < before; ++i)
            entries.push_back(start + qsizetype(offsets[size_t(i)]));
    }
    entries.insert(entries.end(), fresh.begin(), fresh.end());
    for (size_t c = low; c <= high; ++c) {
        const qsizetype first = firstOf(c);
        // Kept entries from `to` on are in old-text positions and take `delta`; `fresh` is already
        // in new-text positions.
        const qsizetype start = startOf(c) + delta;
        const std::vector<quint32>& offsets = chunks[c].offsets;
        for (qsizetype i = std::clamp<qsizetype>(to - first, 0, sizeOf(c)); i < sizeOf(c); ++i)
            entries.push_back(start + qsizetype(offsets[size_t(i)]));
    }

    const qsizetype count = qsizetype(entries.size());
    // The entries are spread evenly over the fewest chunks that hold them: 130 entries with
    // chunkEntries 128 make pieces 2 and 65 per chunk, not 128 and 2; a span limit may still cut
    // more.
    const qsizetype pieces = std::max<qsizetype>(1, (count + chunkEntries - 1) / chunkEntries);
    std::vector<Chunk> rebuilt;
    // The entries before `from` are kept, so the first rebuilt chunk's first index is still
    // firstOf(low).
    appendChunks(rebuilt, entries, firstOf(low), (count + pieces - 1) / pieces);

    // The rebuilt chunks take the places of the old ones, the first few in
    // place.
    const size_t replaced = high - low + 1;
    const size_t common = std::min(replaced, rebuilt.size());
    // As many rebuilt chunks as old ones are moved over them in place; then the surplus old ones
    // are erased or the surplus rebuilt ones inserted.
    std::move(rebuilt.begin(), rebuilt.begin() + common, chunks.begin() + low);
    if (replaced > common)
        chunks.erase(chunks.begin() + low + common, chunks.begin() + low + replaced);
    else
        chunks.insert(chunks.begin() + low + common, std::make_move_iterator(rebuilt.begin() + common),
            std::make_move_iterator(rebuilt.end()));

    total += added;
    // The chunks after the rebuilt ones still hold their positions less the old shift, so adding
    // delta and added to the pending move gives their new positions and indexes; with none after,
    // the move is dropped.
    shiftFrom = low + rebuilt.size();
    shift += delta;
    countShift += added;
    if (shiftFrom >= chunks.size()) {
        shift = 0;
        countShift = 0;
    }
}
