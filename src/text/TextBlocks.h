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
//
// Positions count UTF-16 units throughout, but a block whose units are all
// at most U+00FF (a file of ASCII) may keep them as Latin-1 bytes, in half
// the memory. Readers never see the bytes as UTF-16: pieces are widened on
// the way out, or handed over as a TextPiece that reads either.
//
// Blocks are grouped in chunks of a few dozen, each chunk a shared list of
// its own that knows its start in the text; a block knows its start in its
// chunk. An edit renumbers the blocks of one chunk and the chunk starts, and
// copies (when a snapshot shares them) the chunk list and one chunk's
// blocks: O(sqrt(blocks)) rather than every block after the edit.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <utility>

class ScatteredEdits;

// A run of units of one block, in the form the block keeps them: Latin-1
// bytes (each the unit of its value) or UTF-16. Read through visit(), which
// hands over the whole run once in its form, so that a reader's loop over
// the units tests the form once rather than at every unit. Valid while the
// text it came from is unchanged.
class TextPiece
{
public:
    TextPiece() = default;
    static TextPiece bytes(const char* units, qsizetype size) { return TextPiece(units, nullptr, size); }
    static TextPiece utf16(const QChar* units, qsizetype size) { return TextPiece(nullptr, units, size); }

    qsizetype size() const { return count; }
    bool isEmpty() const { return count == 0; }
    bool isNarrow() const { return narrow != nullptr; }
    // The units as they are kept; only for the matching form.
    QLatin1StringView latin1() const { return QLatin1StringView(narrow, count); }
    QStringView utf16() const { return QStringView(wide, count); }
    // Calls `visit` with the units as a QLatin1StringView or a QStringView,
    // whichever they are, and returns what it returns.
    template <typename Visit> decltype(auto) visit(Visit&& visit) const
    {
        if (narrow)
            return std::forward<Visit>(visit)(QLatin1StringView(narrow, count));
        return std::forward<Visit>(visit)(QStringView(wide, count));
    }
    TextPiece sliced(qsizetype from, qsizetype n) const
    {
        return narrow ? TextPiece(narrow + from, nullptr, n) : TextPiece(nullptr, wide + from, n);
    }
    // The units as UTF-16: in place when they are, else widened into
    // `scratch` (valid until it changes).
    QStringView view(QString& scratch) const
    {
        if (!narrow)
            return QStringView(wide, count);
        scratch.resize(0);
        scratch.append(latin1());
        return scratch;
    }
    void appendTo(QString& out) const
    {
        visit([&](auto units) { out.append(units); });
    }

private:
    TextPiece(const char* narrow, const QChar* wide, qsizetype count)
        : narrow(narrow)
        , wide(wide)
        , count(count)
    {
    }

    const char* narrow = nullptr; // set when the units are bytes
    const QChar* wide = nullptr; // set when they are UTF-16
    qsizetype count = 0;
};

// One block: a slice of a buffer that other blocks, other texts or the
// string the text was made from may share. The buffer is either UTF-16 or,
// for a run of units none above U+00FF, Latin-1 bytes, which take half the
// memory; a block holds one of the two, made by the constructor of its form.
// Only the text blocks make and change blocks.
class TextBlock
{
public:
    TextBlock() = default;

    qsizetype length() const { return size; }
    bool isNarrow() const { return !narrow.isNull(); }
    TextPiece piece() const
    {
        if (isNarrow())
            return TextPiece::bytes(narrow.constData() + offset, size);
        return TextPiece::utf16(wide.constData() + offset, size);
    }
    // The first and the last unit; the block must not be empty.
    QChar first() const
    {
        return piece().visit([](auto units) { return QChar(units.front()); });
    }
    QChar last() const
    {
        return piece().visit([](auto units) { return QChar(units.back()); });
    }

private:
    friend class TextBlocks;

    // Units [offset, offset + length) of `buffer`, shared.
    static TextBlock bytes(const QByteArray& buffer, qsizetype offset, qsizetype length)
    {
        TextBlock block;
        block.narrow = buffer;
        block.offset = offset;
        block.size = length;
        return block;
    }
    static TextBlock utf16(const QString& buffer, qsizetype offset, qsizetype length)
    {
        TextBlock block;
        block.wide = buffer;
        block.offset = offset;
        block.size = length;
        return block;
    }

    // Units [from, from + n) of this block, sharing its buffer.
    TextBlock sliced(qsizetype from, qsizetype n) const
    {
        TextBlock slice = *this;
        slice.offset += from;
        slice.size = n;
        slice.start = 0;
        return slice;
    }
    // Whether `next` lies right after this block in the same buffer.
    bool isFollowedInBufferBy(const TextBlock& next) const
    {
        const bool sameBuffer = isNarrow() ? next.isNarrow() && narrow.constData() == next.narrow.constData()
                                           : !next.isNarrow() && wide.constData() == next.wide.constData();
        return sameBuffer && offset + size == next.offset;
    }
    const void* data() const
    {
        return isNarrow() ? static_cast<const void*>(narrow.constData() + offset)
                          : static_cast<const void*>(wide.constData() + offset);
    }
    // Whether an edit may change the buffer in place.
    bool ownsWholeBuffer() const
    {
        if (isNarrow())
            return offset == 0 && size == narrow.size() && narrow.isDetached();
        return offset == 0 && size == wide.size() && wide.isDetached();
    }

    QString wide; // null when the block is bytes
    QByteArray narrow; // null unless the block is bytes
    qsizetype offset = 0;
    qsizetype size = 0;
    qsizetype start = 0; // position in its chunk
};
Q_DECLARE_TYPEINFO(TextBlock, Q_RELOCATABLE_TYPE);

// Consecutive blocks, shared by the texts that hold them until one changes
// one of them.
struct TextBlockChunk {
    QList<TextBlock> blocks;
    qsizetype start = 0; // position in the text
    qsizetype length = 0;
};
Q_DECLARE_TYPEINFO(TextBlockChunk, Q_RELOCATABLE_TYPE);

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
    // The text whose units are the bytes of `latin1` (each the unit of its
    // value), kept at a byte a unit in slices of that array.
    static TextBlocks fromLatin1(const QByteArray& latin1);
    // The pieces end to end, each sharing its buffer as above. No piece may
    // end inside a surrogate pair; a piece shorter than a block makes a
    // short block, so pieces are best a few blocks long or more.
    explicit TextBlocks(const QList<QString>& pieces);
    TextBlocks(const TextBlocks& other);
    TextBlocks& operator=(const TextBlocks& other);
    TextBlocks(TextBlocks&& other) noexcept;
    TextBlocks& operator=(TextBlocks&& other) noexcept;

    // Makes a text from runs of buffers, each kept in its buffer's form (a
    // slice of it, nothing copied) in blocks of its own: a run longer than
    // a block is cut, one shorter makes a short block, so runs are best
    // about a block long. No run of UTF-16 may end inside a surrogate pair.
    class Builder
    {
    public:
        void appendBytes(const QByteArray& buffer, qsizetype offset, qsizetype length);
        void appendUtf16(const QString& buffer, qsizetype offset, qsizetype length);
        TextBlocks take();

    private:
        QList<TextBlock> blocks;
        qsizetype total = 0;
    };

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
    // need one contiguous run: a text kept in bytes is always copied.
    QString toString() const { return mid(0); }
    // Whether the text is still the one string it was made from, so that
    // toString() shares it instead of copying it. O(blocks).
    bool isOneString() const { return isWholeBuffer(); }
    // The units [position, position + n) as one contiguous run: a view into
    // a UTF-16 buffer when they lie end to end in one (within a block, or
    // across blocks cut from one string), else assembled in `scratch`.
    // Valid while this object and `scratch` are unchanged.
    QStringView view(qsizetype position, qsizetype n, QString& scratch) const;
    // How many of the units [position, position + n) (clamped), from the
    // first on, lie end to end in one UTF-16 buffer: view() shows that many
    // without assembling them.
    qsizetype contiguousLength(qsizetype position, qsizetype n) const;
    // Whether the text equals `text` unit for unit.
    bool equals(QStringView text) const;
    bool equals(const TextBlocks& other) const;
    friend bool operator==(const TextBlocks& text, const QString& other) { return text.equals(other); }
    friend bool operator==(const TextBlocks& text, const TextBlocks& other) { return text.equals(other); }

    // Calls `visit(QStringView piece, qsizetype pieceStart)` for the pieces
    // of [from, to) in order, one per block. When `visit` returns bool,
    // false stops the walk. A piece of a block kept in bytes is widened
    // into a buffer the walk reuses: it is valid during its call only.
    template <typename Visit> void forEachPiece(qsizetype from, qsizetype to, Visit&& visit) const;
    // The same with each piece as it is kept (bytes or UTF-16), valid
    // while the text is unchanged.
    template <typename Visit> void forEachTextPiece(qsizetype from, qsizetype to, Visit&& visit) const;

    // Replaces `n` units at `position` (both clamped) with `replacement`.
    void replace(qsizetype position, qsizetype n, QStringView replacement);
    // The same, sharing a large replacement's buffer rather than copying it.
    void replace(qsizetype position, qsizetype n, const QString& replacement);

    // The text that `edits` (positions in this text, in order) make of this
    // one. Kept runs longer than a few lines share this text's buffers, so
    // the new text costs its inserted units, the short runs between close
    // edits and its blocks, never a second copy; being const, it may be
    // made on a worker from a snapshot. Its blocks may be short.
    TextBlocks edited(const ScatteredEdits& edits) const;

    // The whole block holding `position` (clamped), and its start in
    // `start`: widened into `scratch` when it is kept in bytes.
    QStringView blockAt(qsizetype position, qsizetype& start, QString& scratch) const;
    // The same block as it is kept.
    TextPiece pieceAt(qsizetype position, qsizetype& start) const;

    qsizetype blockCount() const;
    // Whether the block holding `position` is kept in bytes.
    bool isNarrowAt(qsizetype position) const;
    // The first unit of the block holding `position`: tells which blocks an
    // edit copied (tests) and that two texts share a block.
    const void* blockData(qsizetype position) const;

private:
    using Block = TextBlock;
    using Chunk = TextBlockChunk;
    class EditedBlocks;
    // A block by its chunk and its index there.
    struct Location {
        qsizetype chunk = 0;
        qsizetype block = 0;
        bool operator==(const Location&) const = default;
    };

    // Chunks are cut at kTargetChunk blocks, grow up to kMaxChunk, and take
    // in a neighbour once below kMinChunk.
    static constexpr qsizetype kTargetChunk = 64;
    static constexpr qsizetype kMaxChunk = 2 * kTargetChunk;
    static constexpr qsizetype kMinChunk = kTargetChunk / 4;

    Location locate(qsizetype position) const;
    const Block& blockIn(Location at) const { return chunks.at(at.chunk).blocks.at(at.block); }
    qsizetype startOf(Location at) const { return chunks.at(at.chunk).start + blockIn(at).start; }
    // The block before or after `at`; `at` itself at either end of the text.
    Location before(Location at) const;
    Location after(Location at) const;
    bool isWholeBuffer() const;
    void replaceSpan(qsizetype position, qsizetype n, QStringView replacement, const QString* shared);
    static void appendCut(QList<Block>& out, const QString& buffer, qsizetype offset, qsizetype length);
    static void appendCut(QList<Block>& out, const QByteArray& narrow, qsizetype offset, qsizetype length);
    static QList<Block> normalized(const QList<Block>& pieces);
    // Takes `blocks` in place of every block.
    void setBlocks(const QList<Block>& blocks);
    // Blocks `low` to `high` (inclusive) give way to `fresh`, which holds
    // the same units as they do after the edit.
    void replaceBlocks(Location low, Location high, const QList<Block>& fresh);
    // Appends `blocks` to `out` in chunks.
    static void appendChunks(QList<Chunk>& out, const QList<Block>& blocks);
    void renumberChunksFrom(qsizetype index);

    QList<Chunk> chunks;
    qsizetype total = 0;
    // The block found last: most lookups land in it or next to it. Either
    // may be stale; a lookup checks both.
    mutable std::atomic<qsizetype> hintChunk {0};
    mutable std::atomic<qsizetype> hintBlock {0};
};

// Units [start, start + length) of a text in blocks, as a line of it is
// handed around: read in runs, each in the form it is kept or as UTF-16.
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
    // Units [from, from + n) of the slice as one UTF-16 run (see
    // TextBlocks::view), clamped to the slice.
    QStringView view(qsizetype from, qsizetype n, QString& scratch) const
    {
        from = std::clamp<qsizetype>(from, 0, length);
        return text->view(start + from, std::clamp<qsizetype>(n, 0, length - from), scratch);
    }
    // As TextBlocks::forEachTextPiece over [from, to) of the slice, with
    // each piece's start counted from the slice's.
    template <typename Visit> void forEachTextPiece(qsizetype from, qsizetype to, Visit&& visit) const
    {
        from = std::clamp<qsizetype>(from, 0, length);
        to = std::clamp<qsizetype>(to, from, length);
        text->forEachTextPiece(start + from, start + to,
            [&](const TextPiece& piece, qsizetype pieceStart) { return visit(piece, pieceStart - start); });
    }

private:
    const TextBlocks* text;
    qsizetype start;
    qsizetype length;
};

template <typename Visit> void TextBlocks::forEachPiece(qsizetype from, qsizetype to, Visit&& visit) const
{
    QString scratch;
    forEachTextPiece(from, to, [&](const TextPiece& piece, qsizetype pieceStart) {
        if constexpr (std::is_same_v<std::invoke_result_t<Visit, QStringView, qsizetype>, bool>)
            return visit(piece.view(scratch), pieceStart);
        else
            visit(piece.view(scratch), pieceStart);
    });
}

template <typename Visit> void TextBlocks::forEachTextPiece(qsizetype from, qsizetype to, Visit&& visit) const
{
    from = qBound<qsizetype>(0, from, total);
    to = qBound<qsizetype>(from, to, total);
    if (from == to)
        return;
    const Location first = locate(from);
    for (qsizetype c = first.chunk; c < chunks.size(); ++c) {
        const Chunk& chunk = chunks.at(c);
        for (qsizetype b = c == first.chunk ? first.block : 0; b < chunk.blocks.size(); ++b) {
            const Block& block = chunk.blocks.at(b);
            const qsizetype blockStart = chunk.start + block.start;
            if (blockStart >= to)
                return;
            const qsizetype begin = std::max(from, blockStart);
            const qsizetype end = std::min(to, blockStart + block.size);
            const TextPiece piece = block.piece().sliced(begin - blockStart, end - begin);
            if constexpr (std::is_same_v<std::invoke_result_t<Visit, const TextPiece&, qsizetype>, bool>) {
                if (!visit(piece, begin))
                    return;
            } else {
                visit(piece, begin);
            }
        }
    }
}
