// A text kept in blocks of a few thousand UTF-16 units, shared copy-on-write.
//
// Copying a TextBlocks copies no text: the copy and the original share every
// block until one of them changes it, and then only the blocks that change
// are copied. So a copy is an immutable snapshot that costs little to take
// and may be read on any thread while the original goes on being edited; an
// edit copies at most the blocks it touches (tens of KB), whatever the size
// of the text and whoever reads a snapshot of it.
//
// A block boundary never falls inside a surrogate pair, so every block is a
// run of whole characters (lone surrogates stay where they are).
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <type_traits>

// One block: a slice of a buffer that other blocks, other texts or the
// string the text was made from may share.
struct TextBlock {
    QString buffer;
    qsizetype offset = 0;
    qsizetype length = 0;
    qsizetype start = 0; // position in the text

    QStringView view() const { return QStringView(buffer).sliced(offset, length); }
    // Whether an edit may change the buffer in place.
    bool ownsWholeBuffer() const { return offset == 0 && length == buffer.size() && buffer.isDetached(); }
};
Q_DECLARE_TYPEINFO(TextBlock, Q_RELOCATABLE_TYPE);

class TextBlocks
{
public:
    // Blocks are cut at about kTargetBlock units, grow up to kMaxBlock, and
    // are merged with a neighbour once shorter than kMinBlock.
    static constexpr qsizetype kTargetBlock = 16 * 1024;
    static constexpr qsizetype kMaxBlock = 2 * kTargetBlock;
    static constexpr qsizetype kMinBlock = kTargetBlock / 4;

    TextBlocks() = default;
    // Shares `text`'s buffer: the blocks are slices of it, nothing is copied.
    explicit TextBlocks(const QString& text);
    TextBlocks(const TextBlocks& other);
    TextBlocks& operator=(const TextBlocks& other);
    TextBlocks(TextBlocks&& other) noexcept;
    TextBlocks& operator=(TextBlocks&& other) noexcept;

    qsizetype size() const { return total; }
    qsizetype length() const { return total; }
    bool isEmpty() const { return total == 0; }

    // The unit at `position`; QChar() outside the text.
    QChar at(qsizetype position) const;
    QChar operator[](qsizetype position) const { return at(position); }
    // As QString::mid: up to `n` units from `position` (to the end when n < 0).
    QString mid(qsizetype position, qsizetype n = -1) const;
    // The whole text in one string: copies it unless it is still the one
    // string it was made from. Meant for small texts and for workers that
    // need one contiguous run.
    QString toString() const { return mid(0); }
    // Whether the text is still the one string it was made from, so that
    // toString() shares it instead of copying it. O(blocks).
    bool isOneString() const { return isWholeBuffer(); }
    // The units [position, position + n) as one contiguous run: a view into
    // a block when they lie in one, else assembled in `scratch`. Valid while
    // this object and `scratch` are unchanged.
    QStringView view(qsizetype position, qsizetype n, QString& scratch) const;
    // Whether the text equals `text` unit for unit.
    bool equals(QStringView text) const;
    bool equals(const TextBlocks& other) const;
    friend bool operator==(const TextBlocks& text, const QString& other) { return text.equals(other); }

    // Calls `visit(QStringView piece, qsizetype pieceStart)` for the pieces
    // of [from, to) in order, one per block. When `visit` returns bool,
    // false stops the walk.
    template <typename Visit> void forEachPiece(qsizetype from, qsizetype to, Visit&& visit) const;

    // Replaces `n` units at `position` (both clamped) with `replacement`.
    void replace(qsizetype position, qsizetype n, QStringView replacement);
    // The same, sharing a large replacement's buffer rather than copying it.
    void replace(qsizetype position, qsizetype n, const QString& replacement);

    // The whole block holding `position` (clamped), and its start in `start`.
    QStringView blockAt(qsizetype position, qsizetype& start) const;

    qsizetype blockCount() const { return blocks.size(); }
    // The first unit of the block holding `position`: tells which blocks an
    // edit copied (tests) and that two texts share a block.
    const QChar* blockData(qsizetype position) const;

private:
    using Block = TextBlock;

    qsizetype blockIndexFor(qsizetype position) const;
    bool isWholeBuffer() const;
    void replaceSpan(qsizetype position, qsizetype n, QStringView replacement, const QString* shared);
    static void appendCut(QList<Block>& out, const QString& buffer, qsizetype offset, qsizetype length);
    static QList<Block> normalized(const QList<Block>& pieces);
    // Blocks [low, high] give way to `fresh`, which holds the same units
    // as they do after the edit.
    void replaceBlocks(qsizetype low, qsizetype high, QList<Block> fresh);
    void renumberFrom(qsizetype index);

    QList<Block> blocks;
    qsizetype total = 0;
    // The block found last: most lookups land in it or next to it.
    mutable std::atomic<qsizetype> hint {0};
};

// Units [start, start + length) of a text in blocks, read one at a time as
// from a string: the block last read from is kept at hand.
class TextBlocksSlice
{
public:
    TextBlocksSlice(const TextBlocks& blocks, qsizetype from, qsizetype count)
        : text(&blocks)
        , start(from)
        , length(count)
    {
    }

    qsizetype size() const { return length; }
    QChar operator[](qsizetype i) const
    {
        const qsizetype at = start + i;
        if (at < blockStart || at >= blockStart + block.size())
            block = text->blockAt(at, blockStart);
        return block[at - blockStart];
    }

private:
    const TextBlocks* text;
    qsizetype start;
    qsizetype length;
    mutable QStringView block;
    mutable qsizetype blockStart = 0;
};

template <typename Visit> void TextBlocks::forEachPiece(qsizetype from, qsizetype to, Visit&& visit) const
{
    from = qBound<qsizetype>(0, from, total);
    to = qBound<qsizetype>(from, to, total);
    if (from == to)
        return;
    for (qsizetype i = blockIndexFor(from); i < blocks.size(); ++i) {
        const Block& block = blocks.at(i);
        if (block.start >= to)
            break;
        const qsizetype begin = std::max(from, block.start);
        const qsizetype end = std::min(to, block.start + block.length);
        const QStringView piece = block.view().sliced(begin - block.start, end - begin);
        if constexpr (std::is_same_v<std::invoke_result_t<Visit, QStringView, qsizetype>, bool>) {
            if (!visit(piece, begin))
                return;
        } else {
            visit(piece, begin);
        }
    }
}
