// Scattered edits applied to a text in blocks while its old blocks are let
// go (see TextBlocks::rewrite).
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"

#include <QHash>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace
{

// Units written into fresh pieces of a few MiB, taken as blocks in runs
// (cut into blocks once the text is made): a piece is one allocation where
// blocks of their own would be thousands.
class PieceWriter
{
public:
    explicit PieceWriter(QList<TextBlock>& blocks)
        : out(blocks)
    {
    }

    void append(QStringView units)
    {
        while (!units.isEmpty()) {
            qsizetype take = std::min(units.size(), kPieceUnits - used);
            if (take < units.size() && take > 0 && units.at(take - 1).isHighSurrogate()
                && units.at(take).isLowSurrogate())
                --take; // a pair stays in one piece
            if (take == 0) {
                startPiece();
                continue;
            }
            // Written through the pointer: the blocks that share the piece
            // slice only what was written before, which stays as it is.
            std::memcpy(data + used, units.data(), size_t(take) * sizeof(QChar));
            used += take;
            units = units.sliced(take);
        }
    }

    // Ends the run of units written since the last flush.
    void flush()
    {
        if (used > runStart)
            out.append(TextBlock {piece, runStart, used - runStart, 0});
        runStart = used;
    }

private:
    static constexpr qsizetype kPieceUnits = qsizetype(1) << 22;

    void startPiece()
    {
        flush();
        piece = QString(kPieceUnits, Qt::Uninitialized);
        data = piece.data();
        used = 0;
        runStart = 0;
    }

    QList<TextBlock>& out;
    QString piece;
    QChar* data = nullptr;
    // No piece yet: full, with nothing in a run, so the first units start one.
    qsizetype used = kPieceUnits;
    qsizetype runStart = kPieceUnits;
};

// A buffer that the old blocks slice, held here once while they are read.
// A large one that no other text shares takes the new text in place, behind
// the units read from it: its pages hold the new text rather than new
// blocks taking fresh pages (which cost far more than the copy itself).
struct HeldBuffer {
    QString buffer;
    size_t lastSlice = 0;
    qsizetype sliceEnd = 0; // of the last slice seen, in units
    bool ascending = true; // each slice starts where the one before ended, or after
    QChar* inPlace = nullptr; // its units, when the new text is written into it
    qsizetype read = 0; // units before this are read (or never were text)
    qsizetype written = 0; // units of the new text written in place
};

constexpr qsizetype kInPlaceBufferUnits = qsizetype(1) << 20;

// Gives back the whole pages of a buffer's units from `from` on, which
// hold nothing any more.
void releasePagesFrom(const HeldBuffer& held, qsizetype from)
{
    static const auto page = quintptr(sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<quintptr>(held.inPlace);
    const quintptr start = (base + quintptr(from) * sizeof(QChar) + page - 1) & ~(page - 1);
    const quintptr end = (base + quintptr(held.buffer.size()) * sizeof(QChar)) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

// One block of the old text: a slice of one of the held buffers.
struct Slice {
    size_t buffer = 0;
    qsizetype offset = 0;
    qsizetype length = 0;
};

// The slices of `old` in order, with their buffers held once each: once
// `old` is gone, a buffer no other text shares is held only here.
void gatherSlices(QList<TextBlockChunk> old, std::vector<HeldBuffer>& buffers, std::vector<Slice>& slices)
{
    QHash<const QChar*, size_t> indexOf;
    for (const TextBlockChunk& chunk : std::as_const(old)) {
        for (const TextBlock& block : chunk.blocks) {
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

} // namespace

ScatteredEdits TextBlocks::rewrite(const ScatteredEdits& edits)
{
    std::vector<HeldBuffer> buffers;
    std::vector<Slice> slices;
    gatherSlices(std::exchange(chunks, {}), buffers, slices);
    for (HeldBuffer& held : buffers) {
        if (held.ascending && held.buffer.size() >= kInPlaceBufferUnits && held.buffer.isDetached())
            held.inPlace = held.buffer.data();
    }
    total = 0;
    hintChunk.store(0, std::memory_order_relaxed);
    hintBlock.store(0, std::memory_order_relaxed);

    // The new text: runs written in place into a held buffer, and runs in
    // fresh pieces where a run cannot go there (a small or shared buffer, or
    // more units than were read from it yet).
    QList<Block> made;
    PieceWriter fresh(made);
    HeldBuffer* run = nullptr;
    qsizetype runStart = 0;
    qsizetype written = 0;
    const auto endRun = [&] {
        if (run && run->written > runStart)
            made.append(Block {run->buffer, runStart, run->written - runStart, 0});
        run = nullptr;
    };
    const auto write = [&](HeldBuffer& arena, QStringView units) {
        if (units.isEmpty())
            return;
        written += units.size();
        if (!arena.inPlace || arena.written + units.size() > arena.read) {
            endRun();
            fresh.append(units);
            return;
        }
        if (run != &arena) {
            endRun();
            fresh.flush();
            run = &arena;
            runStart = arena.written;
        }
        QChar* to = arena.inPlace + arena.written;
        if (to != units.data())
            std::memmove(to, units.data(), size_t(units.size()) * sizeof(QChar));
        arena.written += units.size();
    };

    ScatteredEdits undo;
    ScatteredEdits::Reader reader(edits);
    ScatteredEdits::Edit edit;
    bool pending = reader.next(edit);
    qsizetype oldAt = 0;
    qsizetype skipping = 0; // units the current edit still removes
    qsizetype undoLocation = 0;
    qsizetype insertedLength = 0;
    QString removed;
    HeldBuffer outside; // for insertions after the last slice: never in place
    // An edit's inserted units follow once its removed ones are read, so
    // that they may take their place in the buffer they were read from.
    const auto finishEdit = [&](HeldBuffer& arena) {
        write(arena, edit.inserted);
        undo.append(undoLocation, insertedLength, removed);
        removed.clear();
        pending = reader.next(edit);
    };
    const auto startEdit = [&](HeldBuffer& arena) {
        undoLocation = written;
        insertedLength = edit.inserted.size();
        skipping = edit.removed;
        if (skipping == 0)
            finishEdit(arena);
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
                held.read = slice.offset + at;
                skipping -= n;
                if (skipping == 0)
                    finishEdit(held);
            } else if (pending && edit.location <= oldAt) {
                startEdit(held);
            } else {
                const qsizetype stop
                    = pending ? std::min(units.size(), at + (edit.location - oldAt)) : units.size();
                held.read = slice.offset + stop;
                write(held, units.sliced(at, stop - at));
                oldAt += stop - at;
                at = stop;
            }
        }
        if (s == held.lastSlice && !held.inPlace)
            held.buffer = QString();
    }
    // What is left starts at the end of the text: insertions there, or an
    // edit whose removal the text was too short for.
    if (skipping > 0) {
        skipping = 0;
        finishEdit(outside);
    }
    while (pending) {
        startEdit(outside);
        if (skipping > 0) {
            skipping = 0;
            finishEdit(outside);
        }
    }
    endRun();
    fresh.flush();
    for (const HeldBuffer& held : buffers) {
        if (held.inPlace)
            releasePagesFrom(held, held.written);
    }
    total = written;
    QList<Block> cut;
    for (const Block& piece : std::as_const(made))
        appendCut(cut, piece.buffer, piece.offset, piece.length);
    made.clear();
    setBlocks(normalized(cut));
    undo.squeeze();
    return undo;
}
