// Scattered edits applied to a text in blocks while its old blocks are let
// go (see TextBlocks::rewrite).
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"

#include <QHash>

#include <sys/mman.h>
#include <unistd.h>

#include <vector>

namespace
{

// Units written into fresh blocks of kTargetBlock units each (one more where
// the cut would split a surrogate pair), every block its own buffer.
class BlockWriter
{
public:
    explicit BlockWriter(QList<TextBlock>& blocks)
        : out(blocks)
    {
    }

    void append(QStringView units)
    {
        while (!units.isEmpty()) {
            const bool splitsPair
                = !current.isEmpty() && current.back().isHighSurrogate() && units.front().isLowSurrogate();
            if (current.size() >= TextBlocks::kTargetBlock && !splitsPair)
                flush();
            if (current.capacity() == 0)
                current.reserve(TextBlocks::kTargetBlock + 1);
            const qsizetype take = std::min(
                units.size(), std::max<qsizetype>(TextBlocks::kTargetBlock - current.size(), 1));
            current.append(units.first(take));
            units = units.sliced(take);
            written += take;
        }
    }

    void flush()
    {
        if (current.isEmpty())
            return;
        const qsizetype length = current.size();
        out.append(TextBlock {std::exchange(current, QString()), 0, length, 0});
    }

    qsizetype written = 0;

private:
    QList<TextBlock>& out;
    QString current;
};

// A buffer that the old blocks slice, held here once while they are read.
struct HeldBuffer {
    QString buffer;
    size_t lastSlice = 0;
    qsizetype sliceEnd = 0; // of the last slice seen, in units
    bool ascending = true; // each slice starts where the one before ended, or after
    quintptr releasedTo = 0; // address up to which its pages were given back
};

// Buffers this large give back the pages read so far, a step at a time.
constexpr qsizetype kReleasedBufferUnits = qsizetype(1) << 20;
constexpr quintptr kReleaseStep = quintptr(1) << 20;

// Gives back the whole pages of the units [0, readUnits) of a buffer that
// nothing else holds: they are never read again, and the buffer itself is
// freed only after its last slice. The page holding the buffer's header
// stays.
void releaseReadPages(HeldBuffer& held, qsizetype readUnits)
{
    if (!held.ascending || held.buffer.size() < kReleasedBufferUnits || !held.buffer.isDetached())
        return;
    static const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<quintptr>(held.buffer.constData());
    const quintptr from = std::max((base + page - 1) & ~(page - 1), held.releasedTo);
    const quintptr to = (base + quintptr(readUnits) * sizeof(QChar)) & ~(page - 1);
    if (to < from + kReleaseStep)
        return;
    madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    held.releasedTo = to;
}

} // namespace

ScatteredEdits TextBlocks::rewrite(const ScatteredEdits& edits)
{
    // The slices of the old text in order, with their buffers held once
    // each: once the blocks are gone, a buffer no other text shares is
    // held only here.
    struct Slice {
        size_t buffer = 0;
        qsizetype offset = 0;
        qsizetype length = 0;
    };
    std::vector<HeldBuffer> buffers;
    std::vector<Slice> slices;
    {
        QHash<const QChar*, size_t> indexOf;
        const QList<Chunk> old = std::exchange(chunks, {});
        for (const Chunk& chunk : old) {
            for (const Block& block : chunk.blocks) {
                if (block.length == 0)
                    continue;
                const auto found = indexOf.constFind(block.buffer.constData());
                const size_t index = found != indexOf.cend() ? *found : buffers.size();
                if (found == indexOf.cend()) {
                    indexOf.insert(block.buffer.constData(), index);
                    buffers.push_back({block.buffer});
                }
                HeldBuffer& held = buffers[index];
                held.ascending = held.ascending && block.offset >= held.sliceEnd;
                held.sliceEnd = block.offset + block.length;
                held.lastSlice = slices.size();
                slices.push_back({index, block.offset, block.length});
            }
        }
    }
    total = 0;
    hintChunk.store(0, std::memory_order_relaxed);
    hintBlock.store(0, std::memory_order_relaxed);

    QList<Block> fresh;
    BlockWriter writer(fresh);
    ScatteredEdits undo;
    ScatteredEdits::Reader reader(edits);
    ScatteredEdits::Edit edit;
    bool pending = reader.next(edit);
    qsizetype oldAt = 0;
    qsizetype skipping = 0; // units the current edit still removes
    qsizetype undoLocation = 0;
    qsizetype insertedLength = 0;
    QString removed;
    const auto finishEdit = [&] {
        undo.append(undoLocation, insertedLength, removed);
        removed.clear();
        pending = reader.next(edit);
    };
    const auto startEdit = [&] {
        undoLocation = writer.written;
        insertedLength = edit.inserted.size();
        writer.append(edit.inserted);
        skipping = edit.removed;
        if (skipping == 0)
            finishEdit();
    };
    for (size_t s = 0; s < slices.size(); ++s) {
        const Slice& slice = slices[s];
        HeldBuffer& held = buffers[slice.buffer];
        const QStringView units = QStringView(held.buffer).sliced(slice.offset, slice.length);
        qsizetype at = 0;
        while (at < units.size()) {
            if (skipping > 0) {
                const qsizetype n = std::min(skipping, units.size() - at);
                removed.append(units.sliced(at, n));
                at += n;
                oldAt += n;
                skipping -= n;
                if (skipping == 0)
                    finishEdit();
            } else if (pending && edit.location <= oldAt) {
                startEdit();
            } else {
                const qsizetype stop
                    = pending ? std::min(units.size(), at + (edit.location - oldAt)) : units.size();
                writer.append(units.sliced(at, stop - at));
                oldAt += stop - at;
                at = stop;
            }
        }
        if (s == held.lastSlice)
            held.buffer = QString();
        else
            releaseReadPages(held, slice.offset + slice.length);
    }
    // What is left starts at the end of the text: insertions there, or an
    // edit whose removal the text was too short for.
    if (skipping > 0) {
        skipping = 0;
        finishEdit();
    }
    while (pending) {
        startEdit();
        if (skipping > 0) {
            skipping = 0;
            finishEdit();
        }
    }
    writer.flush();
    total = writer.written;
    setBlocks(fresh);
    undo.squeeze();
    return undo;
}
