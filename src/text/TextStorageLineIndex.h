// The line-start index of a TextStorage: the ascending positions at which its
// lines begin.
//
// Entries are kept in chunks of at most kChunkEntries, each knowing its first
// position and its first index: an entry is its offset from its chunk's first
// position, in four bytes, so a line costs about four bytes whatever the
// size of the text. An edit rebuilds the chunk or two it touches and moves
// the chunks after it; that move is kept pending past a boundary chunk and
// settled only between the old and the new boundary, so edits in one area
// cost O(chunk) and edits anywhere O(chunk + chunks), never O(lines).
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <vector>

class TextStorageLineIndex
{
public:
    static constexpr qsizetype kChunkEntries = 128;
    // A chunk's entries lie less than this after its first one (so that
    // their offsets fit in 32 bits).
    static constexpr qsizetype kChunkSpan = qsizetype(1) << 32;

    TextStorageLineIndex()
        : TextStorageLineIndex(kChunkEntries, kChunkSpan)
    {
    }
    // Smaller chunks or spans, for tests.
    TextStorageLineIndex(qsizetype chunkEntries, qsizetype chunkSpan);

    // Replaces every entry; `newStarts` begins with 0 and ascends.
    void reset(const std::vector<qsizetype>& newStarts);

    // Adds `more` (ascending, after the last entry) at the end: an index
    // built a batch at a time never holds its entries in eight bytes each.
    void append(const std::vector<qsizetype>& more);

    // Hands every entry over and leaves {0}.
    std::vector<qsizetype> take();

    qsizetype count() const { return total; }
    qsizetype at(qsizetype index) const
    {
        const size_t chunk = chunkOfIndex(index);
        const Chunk& held = chunks[chunk];
        return startOf(chunk) + qsizetype(held.offsets[size_t(index - firstOf(chunk))]);
    }
    // Entries [first, first + count), cut to those there are, into `out`
    // (replacing what it held): one search, then a walk of the chunks.
    void copyRange(qsizetype first, qsizetype count, std::vector<qsizetype>& out) const;
    // The index of the last start at or before `position` (0 for position 0).
    qsizetype lineFor(qsizetype position) const
    {
        return std::max<qsizetype>(startsAtOrBefore(position) - 1, 0);
    }
    // The index of the first start at or after `position` (count() if none).
    qsizetype firstAtOrAfter(qsizetype position) const { return startsAtOrBefore(position - 1); }

    // Entries [from, to) give way to `fresh` (positions in the new text), and
    // the entries from `to` on move by `delta`.
    void replace(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta);

    // How many chunks hold the entries; for tests.
    qsizetype chunkCount() const { return qsizetype(chunks.size()); }

private:
    struct Chunk {
        // Both stored less the pending move when at or after shiftFrom.
        qsizetype start = 0;
        qsizetype first = 0;
        std::vector<quint32> offsets; // never empty
    };

    qsizetype startOf(size_t chunk) const { return chunks[chunk].start + (chunk >= shiftFrom ? shift : 0); }
    qsizetype firstOf(size_t chunk) const
    {
        return chunks[chunk].first + (chunk >= shiftFrom ? countShift : 0);
    }
    size_t chunkOfIndex(qsizetype index) const;
    // How many starts lie at or before `position`: the one search behind
    // lineFor and firstAtOrAfter.
    qsizetype startsAtOrBefore(qsizetype position) const;
    // The last chunk starting at or before `position` (0 when none does).
    size_t chunkOfPosition(qsizetype position) const;
    void settleShiftAt(size_t boundary);
    // Cuts `entries` (ascending positions, entry `firstIndex` onwards) into
    // chunks appended to `out`.
    void appendChunks(std::vector<Chunk>& out, const std::vector<qsizetype>& entries, qsizetype firstIndex,
        qsizetype perChunk) const;

    std::vector<Chunk> chunks;
    qsizetype total = 0;
    qsizetype chunkEntries;
    qsizetype chunkSpan;
    // Chunks at and after shiftFrom are stored `shift` too early and
    // `countShift` entries too soon.
    size_t shiftFrom = 0;
    qsizetype shift = 0;
    qsizetype countShift = 0;
};
