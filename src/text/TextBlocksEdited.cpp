// A text made from another by scattered edits, sharing its buffers (see
// TextBlocks::edited).
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"

#include <cstring>

// The blocks of the edited text, in order. A kept run at least kShareMin
// units long is a slice of the buffer it was read from; shorter runs and
// inserted units are copied, end to end, into fresh pieces. Below about
// 100 units a run's block would cost more than its copy, and every block
// is one more step for whoever reads the text.
class TextBlocks::EditedBlocks
{
public:
    static constexpr qsizetype kShareMin = 128;

    // Units [offset, offset + length) of `block`.
    void share(const TextBlock& block, qsizetype offset, qsizetype length)
    {
        if (length < kShareMin) {
            copy(block.piece().sliced(offset, length).view(scratch));
            return;
        }
        const TextBlock slice = block.sliced(offset, length);
        endRun();
        if (!out.isEmpty()) {
            TextBlock& last = out.last();
            if (last.isFollowedInBufferBy(slice) && last.size + length <= TextBlocks::kMaxBlock) {
                last.size += length;
                return;
            }
        }
        push(slice);
    }

    void copy(QStringView units)
    {
        while (!units.isEmpty()) {
            if (used == kPieceUnits || runLength() == TextBlocks::kTargetBlock)
                endRun();
            if (used == kPieceUnits)
                startPiece();
            const qsizetype take
                = std::min({units.size(), kPieceUnits - used, TextBlocks::kTargetBlock - runLength()});
            // Written through the pointer: the blocks already cut from the
            // piece slice only what was written before, which stays as it is.
            std::memcpy(data + used, units.data(), size_t(take) * sizeof(QChar));
            used += take;
            units = units.sliced(take);
        }
    }

    QList<TextBlock> take()
    {
        endRun();
        return std::move(out);
    }

private:
    static constexpr qsizetype kPieceUnits = qsizetype(1) << 16;

    qsizetype runLength() const { return used - runStart; }

    void startPiece()
    {
        piece = QString(kPieceUnits, Qt::Uninitialized);
        data = piece.data();
        used = 0;
        runStart = 0;
    }

    void endRun()
    {
        if (runLength() > 0)
            push(TextBlock::utf16(piece, runStart, runLength()));
        runStart = used;
    }

    // A surrogate pair that an edge would split goes into a block of its
    // own, so that every block stays a run of whole characters.
    void push(TextBlock block)
    {
        if (!out.isEmpty() && out.last().last().isHighSurrogate() && block.first().isLowSurrogate()) {
            TextBlock& last = out.last();
            const QString pair = QString(last.last()) + block.first();
            if (--last.size == 0)
                out.removeLast();
            out.append(TextBlock::utf16(pair, 0, 2));
            block = block.sliced(1, block.size - 1);
        }
        if (block.size > 0)
            out.append(std::move(block));
    }

    QList<TextBlock> out;
    QString scratch;
    QString piece;
    QChar* data = nullptr;
    // No piece yet: full, so that the first units start one.
    qsizetype used = kPieceUnits;
    qsizetype runStart = kPieceUnits;
};

TextBlocks TextBlocks::edited(const ScatteredEdits& edits) const
{
    EditedBlocks made;
    // The old blocks are read once, in order: `c` and `b` is the block
    // holding `from` (or the end), which starts at `blockStart`.
    qsizetype c = 0;
    qsizetype b = 0;
    qsizetype blockStart = 0;
    const auto keep = [&](qsizetype from, qsizetype to) {
        while (from < to) {
            const Block& block = chunks.at(c).blocks.at(b);
            if (blockStart + block.size <= from) {
                blockStart += block.size;
                if (++b == chunks.at(c).blocks.size()) {
                    ++c;
                    b = 0;
                }
                continue;
            }
            const qsizetype begin = from - blockStart;
            const qsizetype n = std::min(to, blockStart + block.size) - from;
            made.share(block, begin, n);
            from += n;
        }
    };
    ScatteredEdits::Reader reader(edits);
    ScatteredEdits::Edit edit;
    qsizetype kept = 0;
    qsizetype length = 0;
    while (reader.next(edit)) {
        const qsizetype location = std::clamp(edit.location, kept, total);
        keep(kept, location);
        made.copy(edit.inserted);
        length += location - kept + edit.inserted.size();
        kept = std::min(total, location + edit.removed);
    }
    keep(kept, total);
    length += total - kept;

    TextBlocks text;
    text.total = length;
    text.setBlocks(made.take());
    return text;
}
