// A text in shared blocks; see the header.
#include "text/TextBlocks.h"

#include "text/LastHolder.h"

#include <utility>

namespace
{

// True when a cut between `before` and `after` would part a high surrogate from the low one after
// it; an empty view on either side means there is no pair to split.
bool splitsPair(QStringView before, QStringView after)
{
    return !before.isEmpty() && !after.isEmpty() && before.back().isHighSurrogate()
        && after.front().isLowSurrogate();
}

// The same test across two blocks; the lengths are checked first because first() and last() need a
// non-empty block.
bool splitsPair(const TextBlock& before, const TextBlock& after)
{
    return before.length() > 0 && after.length() > 0 && before.last().isHighSurrogate()
        && after.first().isLowSurrogate();
}

// True for an empty view, so a pure deletion in a block of bytes keeps it in bytes.
bool isLatin1(QStringView units)
{
    return std::all_of(units.begin(), units.end(), [](QChar c) { return c.unicode() <= 0xff; });
}

// A cut at about `wanted` units into `text` that leaves no surrogate pair split.
qsizetype pairSafeCut(QStringView text, qsizetype wanted)
{
    // Moves the cut back one unit when it would fall inside a pair, so the pair goes whole to the
    // later part: for "ab" followed by a pair, wanted 3 gives 2. A cut at either end comes back as
    // it is.
    if (wanted > 0 && wanted < text.size() && splitsPair(text.first(wanted), text.sliced(wanted)))
        return wanted - 1;
    return wanted;
}

} // namespace

TextBlocks::TextBlocks(const QString& text)
{
    // The blocks are slices of `text`'s own buffer; total is set before setBlocks, which builds
    // the chunks and their starts from the block sizes.
    QList<Block> cut;
    appendCut(cut, text, 0, text.size());
    total = text.size();
    setBlocks(cut);
}

TextBlocks TextBlocks::fromLatin1(const QByteArray& latin1)
{
    // Going through the Builder keeps the bytes as bytes, one byte a unit, instead of widening
    // them.
    Builder made;
    made.appendBytes(latin1, 0, latin1.size());
    return made.take();
}

void TextBlocks::Builder::appendBytes(const QByteArray& buffer, qsizetype offset, qsizetype length)
{
    // A length of zero or below appends no block and, through the max, adds nothing to the total.
    appendCut(blocks, buffer, offset, length);
    total += std::max<qsizetype>(length, 0);
}

void TextBlocks::Builder::appendUtf16(const QString& buffer, qsizetype offset, qsizetype length)
{
    // As appendBytes, but the cuts back off so that no surrogate pair is split.
    appendCut(blocks, buffer, offset, length);
    total += std::max<qsizetype>(length, 0);
}

TextBlocks TextBlocks::Builder::take()
{
    // The exchanges leave the builder empty with a zero total, so it can be filled again for
    // another text.
    TextBlocks text;
    text.total = std::exchange(total, 0);
    text.setBlocks(std::exchange(blocks, {}));
    return text;
}

TextBlocks::TextBlocks(const QList<QString>& pieces)
{
    QList<Block> cut;
    // Each piece is cut on its own, so no block spans two pieces and the end of a short piece
    // makes a short block; nothing here merges them.
    for (const QString& piece : pieces) {
        appendCut(cut, piece, 0, piece.size());
        total += piece.size();
    }
    setBlocks(cut);
}

// The chunk list is shared, not copied (Qt's implicit sharing); the hints are atomics, which
// cannot be copied, so their values are loaded and stored by hand.
TextBlocks::TextBlocks(const TextBlocks& other)
    : chunks(other.chunks)
    , total(other.total)
    , hintChunk(other.hintChunk.load(std::memory_order_relaxed))
    , hintBlock(other.hintBlock.load(std::memory_order_relaxed))
{
}

TextBlocks& TextBlocks::operator=(const TextBlocks& other)
{
    chunks = other.chunks;
    total = other.total;
    hintChunk.store(other.hintChunk.load(std::memory_order_relaxed), std::memory_order_relaxed);
    hintBlock.store(other.hintBlock.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

// The moved-from text is left empty: no chunks, a zero total and hints at 0.
TextBlocks::TextBlocks(TextBlocks&& other) noexcept
    : chunks(std::exchange(other.chunks, {}))
    , total(std::exchange(other.total, 0))
    , hintChunk(other.hintChunk.exchange(0, std::memory_order_relaxed))
    , hintBlock(other.hintBlock.exchange(0, std::memory_order_relaxed))
{
}

TextBlocks& TextBlocks::operator=(TextBlocks&& other) noexcept
{
    chunks = std::exchange(other.chunks, {});
    total = std::exchange(other.total, 0);
    hintChunk.store(other.hintChunk.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    hintBlock.store(other.hintBlock.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

TextBlocks::Location TextBlocks::locate(qsizetype position) const
{
    const qsizetype chunkCount = chunks.size();
    // With no chunks there is no block to find; the default {0, 0} comes back.
    if (chunkCount == 0)
        return {};
    // The chunk, then the block in it: each tried at the last one found and
    // the one after it before a binary search. A position at the end of the
    // text belongs to the last block.
    const auto chunkHolds = [&](qsizetype index) {
        const Chunk& chunk = chunks.at(index);
        return position >= chunk.start && (position < chunk.start + chunk.length || index == chunkCount - 1);
    };
    // The hints use relaxed atomics: readers of one snapshot on several threads may overwrite each
    // other's hint, but each hint is checked before use, so a stale one only costs a search.
    qsizetype c = hintChunk.load(std::memory_order_relaxed);
    if (c >= chunkCount || !chunkHolds(c)) {
        if (c + 1 < chunkCount && chunkHolds(c + 1)) {
            ++c;
        } else {
            // upper_bound finds the first chunk starting after `position`, and the one before it
            // holds it: with chunks at 0, 100 and 250, position 120 stops at the chunk at 250,
            // giving chunk 1.
            const auto found = std::upper_bound(chunks.cbegin(), chunks.cend(), position,
                [](qsizetype p, const Chunk& chunk) { return p < chunk.start; });
            c = std::max<qsizetype>(0, (found - chunks.cbegin()) - 1);
        }
        hintChunk.store(c, std::memory_order_relaxed);
    }
    const Chunk& chunk = chunks.at(c);
    const QList<Block>& blocks = chunk.blocks;
    const qsizetype local = position - chunk.start;
    const qsizetype blockCount = blocks.size();
    const auto blockHolds = [&](qsizetype index) {
        const Block& block = blocks.at(index);
        return local >= block.start && (local < block.start + block.size || index == blockCount - 1);
    };
    // hintBlock is one index for the whole text, not one per chunk: after a move to another chunk
    // it may point at any block there, so it is checked like the chunk hint.
    qsizetype b = hintBlock.load(std::memory_order_relaxed);
    if (b < blockCount && blockHolds(b))
        return {c, b};
    if (b + 1 < blockCount && blockHolds(b + 1)) {
        ++b;
    } else {
        const auto found = std::upper_bound(blocks.cbegin(), blocks.cend(), local,
            [](qsizetype p, const Block& block) { return p < block.start; });
        b = std::max<qsizetype>(0, (found - blocks.cbegin()) - 1);
    }
    hintBlock.store(b, std::memory_order_relaxed);
    return {c, b};
}

// At the first block of a chunk this gives the last block of the chunk before; at the text's first
// block it gives `at` itself, which callers compare against to know there is no neighbour.
TextBlocks::Location TextBlocks::before(Location at) const
{
    if (at.block > 0)
        return {at.chunk, at.block - 1};
    if (at.chunk > 0)
        return {at.chunk - 1, chunks.at(at.chunk - 1).blocks.size() - 1};
    return at;
}

// Mirrors before(): at the text's last block `at` comes back.
TextBlocks::Location TextBlocks::after(Location at) const
{
    if (at.block + 1 < chunks.at(at.chunk).blocks.size())
        return {at.chunk, at.block + 1};
    if (at.chunk + 1 < chunks.size())
        return {at.chunk + 1, 0};
    return at;
}

qsizetype TextBlocks::blockCount() const
{
    // Sums over the chunks, one step per chunk.
    qsizetype count = 0;
    for (const Chunk& chunk : chunks)
        count += chunk.blocks.size();
    return count;
}

QChar TextBlocks::at(qsizetype position) const
{
    // A position out of range, and any position in an empty text, gives QChar() without a lookup.
    if (position < 0 || position >= total)
        return QChar();
    const Location at = locate(position);
    const Block& block = blockIn(at);
    const qsizetype local = position - startOf(at);
    // A byte becomes the unit of its value.
    return block.piece().visit([local](auto units) { return QChar(units[local]); });
}

QString TextBlocks::mid(qsizetype position, qsizetype n) const
{
    // As with QString::mid, a negative position shortens a non-negative n by the units before the
    // text: position -3 with n 5 reads 2 units from 0.
    if (position < 0) {
        if (n >= 0)
            n = std::max<qsizetype>(0, n + position);
        position = 0;
    }
    if (position >= total)
        return QString();
    // A negative n reads to the end; a count past the end is cut there.
    const qsizetype end = n < 0 ? total : std::min(total, position + n);
    // A text never edited hands back its whole string, shared.
    if (position == 0 && end == total && isWholeBuffer())
        return chunks.first().blocks.first().wide;
    const Location at = locate(position);
    const Block& block = blockIn(at);
    const qsizetype blockStart = startOf(at);
    // The range ends within the block holding its start, so one slice of that block serves.
    if (end <= blockStart + block.size) {
        // A whole buffer is shared rather than copied.
        if (!block.isNarrow() && block.offset == 0 && block.size == block.wide.size()
            && position == blockStart && end == blockStart + block.size)
            return block.wide;
        QString result;
        block.piece().sliced(position - blockStart, end - position).appendTo(result);
        return result;
    }
    // Across blocks, room for every unit is reserved once and each piece is appended in order,
    // bytes widened.
    QString result;
    result.reserve(end - position);
    forEachTextPiece(position, end, [&](const TextPiece& piece, qsizetype) { piece.appendTo(result); });
    return result;
}

bool TextBlocks::isWholeBuffer() const
{
    // As a text read from a file is until it is first edited: its blocks
    // are the slices of one string, in order, from its start to its end.
    if (chunks.isEmpty() || chunks.first().blocks.first().isNarrow())
        return false;
    // That string must be exactly the text's length, and each block must point into it at the
    // offset where the one before ended; since the sizes add up to the total, the blocks then
    // cover it from start to end.
    const QString& buffer = chunks.first().blocks.first().wide;
    if (buffer.size() != total)
        return false;
    qsizetype offset = 0;
    for (const Chunk& chunk : chunks) {
        for (const Block& block : chunk.blocks) {
            if (block.wide.constData() != buffer.constData() || block.offset != offset)
                return false;
            offset += block.size;
        }
    }
    return true;
}

QStringView TextBlocks::view(qsizetype position, qsizetype n, QString& scratch) const
{
    // Clamping keeps the view inside the text; an empty range gives an empty view without a
    // lookup.
    position = std::clamp<qsizetype>(position, 0, total);
    n = std::clamp<qsizetype>(n, 0, total - position);
    if (n == 0)
        return {};
    const Location at = locate(position);
    const Block& block = blockIn(at);
    const qsizetype blockStart = startOf(at);
    // A range that starts in bytes is widened piece by piece into `scratch`, even when later
    // pieces are UTF-16.
    if (block.isNarrow()) {
        scratch.resize(0);
        scratch.reserve(n);
        forEachTextPiece(
            position, position + n, [&](const TextPiece& piece, qsizetype) { piece.appendTo(scratch); });
        return scratch;
    }
    // Within one UTF-16 block the view points straight into its buffer, at the block's offset.
    if (position + n <= blockStart + block.size)
        return QStringView(block.wide).sliced(block.offset + position - blockStart, n);
    // Blocks cut from one buffer and not edited since lie end to end in it
    // (separate buffers never touch: each has a header before its units), so
    // a text read from a file is viewed there rather than copied.
    if (contiguousLength(position, n) == n)
        return QStringView(block.wide.constData() + block.offset + (position - blockStart), n);
    // Otherwise the units are copied, and the view is of `scratch`.
    scratch = mid(position, n);
    return scratch;
}

qsizetype TextBlocks::contiguousLength(qsizetype position, qsizetype n) const
{
    position = std::clamp<qsizetype>(position, 0, total);
    n = std::clamp<qsizetype>(n, 0, total - position);
    qsizetype length = 0;
    const QChar* next = nullptr;
    // The walk stops at the first piece kept in bytes or not starting where the last one ended, so
    // a range that starts in bytes gives 0, as does an empty one.
    forEachTextPiece(position, position + n, [&](const TextPiece& piece, qsizetype) {
        if (piece.isNarrow() || (next && piece.utf16().data() != next))
            return false;
        length += piece.size();
        next = piece.utf16().data() + piece.size();
        return true;
    });
    return length;
}

bool TextBlocks::equals(QStringView text) const
{
    // The sizes are compared first, so slicing `text` by each piece's start and size stays in
    // range.
    if (text.size() != total)
        return false;
    bool same = true;
    forEachTextPiece(0, total, [&](const TextPiece& piece, qsizetype start) {
        const QStringView other = text.sliced(start, piece.size());
        // Each piece is compared in its own form, and the first unequal piece ends the walk; an
        // empty text equals an empty view.
        same = piece.visit([&](auto units) { return units == other; });
        return same;
    });
    return same;
}

bool TextBlocks::equals(const TextBlocks& other) const
{
    if (other.total != total)
        return false;
    bool same = true;
    QString scratch;
    forEachTextPiece(0, total, [&](const TextPiece& piece, qsizetype start) {
        // `other` is viewed over the same range as each piece: in place where its units lie in one
        // buffer, otherwise gathered into the one scratch string reused for every piece.
        const QStringView units = other.view(start, piece.size(), scratch);
        same = piece.visit([&](auto kept) { return kept == units; });
        return same;
    });
    return same;
}

QStringView TextBlocks::blockAt(qsizetype position, qsizetype& start, QString& scratch) const
{
    // A block kept in bytes is widened into `scratch`; a UTF-16 block is viewed in place.
    return pieceAt(position, start).view(scratch);
}

TextPiece TextBlocks::pieceAt(qsizetype position, qsizetype& start) const
{
    // An empty text has no block: the result is an empty piece starting at 0.
    if (chunks.isEmpty()) {
        start = 0;
        return {};
    }
    // Clamping lets a position at or past the end find the last block.
    const Location at = locate(std::clamp<qsizetype>(position, 0, total));
    start = startOf(at);
    return blockIn(at).piece();
}

bool TextBlocks::isNarrowAt(qsizetype position) const
{
    // An empty text has no block: false here, and nullptr from blockData.
    return !chunks.isEmpty() && blockIn(locate(std::clamp<qsizetype>(position, 0, total))).isNarrow();
}

const void* TextBlocks::blockData(qsizetype position) const
{
    if (chunks.isEmpty())
        return nullptr;
    return blockIn(locate(std::clamp<qsizetype>(position, 0, total))).data();
}

void TextBlocks::appendCut(QList<Block>& out, const QString& buffer, qsizetype offset, qsizetype length)
{
    // Cut at the target size while more than a full block remains; the last
    // block takes the rest (more than kMaxBlock - kTargetBlock units).
    while (length > kMaxBlock) {
        // The slice takes one unit past the target so that pairSafeCut can see whether the cut
        // parts a pair. With 40000 units this makes one block of 16384, then the remaining 23616
        // as the last.
        const qsizetype take
            = pairSafeCut(QStringView(buffer).sliced(offset, kTargetBlock + 1), kTargetBlock);
        out.append(Block::utf16(buffer, offset, take));
        offset += take;
        length -= take;
    }
    if (length > 0)
        out.append(Block::utf16(buffer, offset, length));
}

void TextBlocks::appendCut(QList<Block>& out, const QByteArray& narrow, qsizetype offset, qsizetype length)
{
    // Bytes hold no surrogates, so each cut falls exactly at kTargetBlock.
    while (length > kMaxBlock) {
        out.append(Block::bytes(narrow, offset, kTargetBlock));
        offset += kTargetBlock;
        length -= kTargetBlock;
    }
    if (length > 0)
        out.append(Block::bytes(narrow, offset, length));
}

QList<TextBlocks::Block> TextBlocks::normalized(const QList<Block>& pieces)
{
    QList<Block> out;
    out.reserve(pieces.size());
    for (const Block& piece : pieces) {
        // Empty pieces, such as a kept head or tail of nothing, are dropped.
        if (piece.size == 0)
            continue;
        if (out.isEmpty()) {
            out.append(piece);
            continue;
        }
        Block& previous = out.last();
        // A piece is merged into the one before when either is under kMinBlock or their boundary
        // parts a pair; the merged block stays last and is checked against the next piece in turn.
        const bool small = previous.size < kMinBlock || piece.size < kMinBlock;
        if (!small && !splitsPair(previous, piece)) {
            out.append(piece);
            continue;
        }
        const qsizetype combined = previous.size + piece.size;
        if (previous.isNarrow() && piece.isNarrow()) {
            // Bytes stay bytes (no surrogates to keep whole).
            QByteArray joined;
            joined.reserve(combined);
            joined.append(previous.piece().latin1());
            joined.append(piece.piece().latin1());
            if (combined <= kMaxBlock) {
                previous = Block::bytes(joined, 0, combined);
                continue;
            }
            // Over kMaxBlock the joined bytes are cut into two halves; bytes need no pair check.
            const qsizetype cut = combined / 2;
            previous = Block::bytes(joined.first(cut), 0, cut);
            out.append(Block::bytes(joined.sliced(cut), 0, combined - cut));
            continue;
        }
        // If either side is UTF-16, the merged block is UTF-16, with any bytes widened as they are
        // appended.
        QString joined;
        joined.reserve(combined);
        previous.piece().appendTo(joined);
        piece.piece().appendTo(joined);
        if (combined <= kMaxBlock) {
            previous = Block::utf16(joined, 0, combined);
            continue;
        }
        // Too long for one block: two of about half each, and each its own
        // buffer so that edits in either may change it in place.
        const qsizetype cut = pairSafeCut(joined, combined / 2);
        // With 30000 units before and 3000 after, the 33000 exceed kMaxBlock and split into 16500
        // and 16500, or one unit earlier if that middle cut would part a pair.
        previous = Block::utf16(joined.first(cut), 0, cut);
        out.append(Block::utf16(joined.sliced(cut), 0, combined - cut));
    }
    // A short block may remain when no neighbour was handed in to merge with.
    return out;
}

void TextBlocks::appendChunks(QList<Chunk>& out, const QList<Block>& blocks)
{
    // Cut at the target size while more than a full chunk remains; the last
    // chunk takes the rest.
    qsizetype at = 0;
    // While more than kMaxChunk (128) blocks are left, a chunk takes kTargetChunk (64): 300 blocks
    // make chunks of 64, 64, 64 and 108.
    while (at < blocks.size()) {
        const qsizetype left = blocks.size() - at;
        const qsizetype take = left > kMaxChunk ? kTargetChunk : left;
        Chunk chunk;
        chunk.blocks = blocks.mid(at, take);
        // Block starts are renumbered from 0 within their new chunk; the chunk's own start is left
        // for renumberChunksFrom.
        for (Block& block : chunk.blocks) {
            block.start = chunk.length;
            chunk.length += block.size;
        }
        out.append(std::move(chunk));
        at += take;
    }
}

void TextBlocks::renumberChunksFrom(qsizetype index)
{
    // Counting starts where the chunk before `index` ends, or at 0 from the first chunk; each
    // chunk after begins where the one before ends, so the chunk lengths must already be right.
    qsizetype start = 0;
    if (index > 0 && index <= chunks.size()) {
        const Chunk& before = chunks.at(index - 1);
        start = before.start + before.length;
    }
    for (qsizetype i = std::max<qsizetype>(index, 0); i < chunks.size(); ++i) {
        Chunk& chunk = chunks[i];
        chunk.start = start;
        start += chunk.length;
    }
}

void TextBlocks::setBlocks(const QList<Block>& blocks)
{
    QList<Chunk> made;
    appendChunks(made, blocks);
    chunks = std::move(made);
    renumberChunksFrom(0);
    // The old hints may name chunks or blocks that no longer exist, so both restart at 0.
    hintChunk.store(0, std::memory_order_relaxed);
    hintBlock.store(0, std::memory_order_relaxed);
}

void TextBlocks::replace(qsizetype position, qsizetype n, QStringView replacement)
{
    // With no QString to share, the replacement is copied when it is cut into blocks of its own.
    replaceSpan(position, n, replacement, nullptr);
}

void TextBlocks::replace(qsizetype position, qsizetype n, const QString& replacement)
{
    // Passes the string along so its buffer can become the replacement's blocks.
    replaceSpan(position, n, replacement, &replacement);
}

void TextBlocks::replaceSpan(qsizetype position, qsizetype n, QStringView replacement, const QString* shared)
{
    position = std::clamp<qsizetype>(position, 0, total);
    n = std::clamp<qsizetype>(n, 0, total - position);
    // Removing nothing and inserting nothing changes nothing.
    if (n == 0 && replacement.isEmpty())
        return;
    const auto cutReplacement = [&](QList<Block>& out) {
        if (replacement.isEmpty())
            return;
        // A large replacement's own buffer becomes the blocks; a small one
        // is copied into its neighbours anyway.
        if (shared)
            appendCut(out, *shared, 0, shared->size());
        else {
            const QString copy = replacement.toString();
            appendCut(out, copy, 0, copy.size());
        }
    };
    const qsizetype delta = replacement.size() - n;
    // Replacing the whole text, which includes inserting into an empty one (n and total both 0),
    // just builds fresh blocks, as there is no neighbour to keep.
    if (n == total) {
        QList<Block> fresh;
        cutReplacement(fresh);
        total = replacement.size();
        setBlocks(fresh);
        return;
    }

    // Every path below changes the chunk list in place (a copy of it when
    // a snapshot still shares it).
    chunks.detach();
    acquireFromLastHolder(chunks);
    const Location first = locate(position);
    const qsizetype firstStart = startOf(first);
    {
        // Within one block that stays in size: that block alone changes,
        // and the starts of the blocks after it in its chunk and of the
        // chunks after that.
        const Block& block = blockIn(first);
        const qsizetype local = position - firstStart;
        const qsizetype newLength = block.size + delta;
        const bool onlyBlock = chunks.size() == 1 && chunks.first().blocks.size() == 1;
        // A 5000-unit block losing 10 units for 3 stays at 4993 and is edited here; one losing
        // 1000 units for nothing would drop to 4000, under kMinBlock, and goes to the general path
        // to be merged. The single block of a one-block text may shrink freely.
        if (local + n <= block.size && newLength <= kMaxBlock && (newLength >= kMinBlock || onlyBlock)) {
            // touchesEnd: the edit reaches the block's end, where a pair with the next block may
            // form.
            const bool touchesEnd = local + n == block.size;
            Chunk& chunk = chunks[first.chunk];
            // The chunk's block list is detached as the chunk list was, so only this one chunk's
            // list is copied.
            chunk.blocks.detach();
            acquireFromLastHolder(chunk.blocks);
            Block& edited = chunk.blocks[first.block];
            // A block of bytes stays bytes while what is typed in it fits.
            const bool narrow = edited.isNarrow() && isLatin1(replacement);
            // The edit is made in place only when the block's buffer is its alone and the form
            // stays the same; otherwise a new buffer of newLength units is built from the kept
            // head, the replacement and the kept tail.
            if (edited.ownsWholeBuffer() && edited.isNarrow() == narrow) {
                if (narrow) {
                    acquireFromLastHolder(edited.narrow);
                    edited.narrow.replace(local, n, replacement.toLatin1());
                } else {
                    acquireFromLastHolder(edited.wide);
                    edited.wide.replace(local, n, replacement.data(), replacement.size());
                }
            } else if (narrow) {
                const TextPiece kept = edited.piece();
                QByteArray bytes;
                bytes.reserve(newLength);
                bytes.append(kept.latin1().first(local));
                bytes.append(replacement.toLatin1());
                bytes.append(kept.latin1().sliced(local + n));
                // Block::bytes and Block::utf16 set the start to 0, so the block's start in its
                // chunk is saved and restored.
                const qsizetype start = edited.start;
                edited = Block::bytes(bytes, 0, newLength);
                edited.start = start;
            } else {
                // A replacement with a unit above U+00FF widens a block of bytes here.
                const TextPiece kept = edited.piece();
                QString text;
                text.reserve(newLength);
                kept.sliced(0, local).appendTo(text);
                text.append(replacement);
                kept.sliced(local + n, edited.size - local - n).appendTo(text);
                const qsizetype start = edited.start;
                edited = Block::utf16(text, 0, newLength);
                edited.start = start;
            }
            // After an in-place replace the buffer already has newLength units; this line keeps
            // size in step on every branch.
            edited.size = newLength;
            // Later blocks in the chunk, the chunk length, the total and the later chunk starts
            // all move by delta; no block is added or removed, so the hints still name existing
            // blocks.
            for (qsizetype b = first.block + 1; b < chunk.blocks.size(); ++b)
                chunk.blocks[b].start += delta;
            chunk.length += delta;
            total += delta;
            renumberChunksFrom(first.chunk + 1);
            // An edit at a block's edge may have made a surrogate pair of two
            // units on either side of it.
            const Location previous = before(first);
            const Location next = after(first);
            const bool splitBefore
                = local == 0 && previous != first && splitsPair(blockIn(previous), blockIn(first));
            const bool splitAfter = touchesEnd && next != first && splitsPair(blockIn(first), blockIn(next));
            // The blocks go through normalized, which merges across the parted pair, and
            // replaceBlocks swaps them in.
            if (splitBefore || splitAfter) {
                QList<Block> pieces;
                if (previous != first)
                    pieces.append(blockIn(previous));
                pieces.append(blockIn(first));
                if (next != first)
                    pieces.append(blockIn(next));
                replaceBlocks(previous, next, normalized(pieces));
            }
            return;
        }
    }

    // Otherwise the blocks the edit touches and their neighbours are cut
    // anew: kept slices of the old blocks, the replacement, then merged
    // where too small or where a surrogate pair would be split.
    const Location last = n > 0 ? locate(position + n - 1) : first;
    const Location low = before(first);
    const Location high = after(last);
    QList<Block> pieces;
    if (low != first)
        pieces.append(blockIn(low));
    // The kept head of the first block and the kept tail of the last share their old buffers.
    // Replacing 1000 units at 16000 over blocks [0, 16384) and [16384, 32768) keeps 16000 units of
    // the first block and the second block from 616 on.
    pieces.append(blockIn(first).sliced(0, position - firstStart));
    cutReplacement(pieces);
    const Block& lastBlock = blockIn(last);
    const qsizetype keptFrom = position + n - startOf(last);
    pieces.append(lastBlock.sliced(keptFrom, lastBlock.size - keptFrom));
    if (high != last)
        pieces.append(blockIn(high));

    // total is updated here; replaceBlocks renumbers from chunk lengths and does not read it.
    total += delta;
    replaceBlocks(low, high, normalized(pieces));
}

void TextBlocks::replaceBlocks(Location low, Location high, const QList<Block>& fresh)
{
    // The chunks from low's to high's are made anew from their blocks
    // before low, `fresh` and their blocks after high; a few blocks left
    // alone take in a neighbouring chunk.
    QList<Block> blocks;
    {
        const Chunk& lowChunk = chunks.at(low.chunk);
        const Chunk& highChunk = chunks.at(high.chunk);
        // The reserve is the exact count: the low.block blocks before low, then fresh, then the
        // blocks after high.
        blocks.reserve(low.block + fresh.size() + highChunk.blocks.size() - high.block - 1);
        for (qsizetype b = 0; b < low.block; ++b)
            blocks.append(lowChunk.blocks.at(b));
        blocks.append(fresh);
        for (qsizetype b = high.block + 1; b < highChunk.blocks.size(); ++b)
            blocks.append(highChunk.blocks.at(b));
    }
    qsizetype from = low.chunk;
    qsizetype to = high.chunk;
    // With under kMinChunk blocks, the next chunk is taken in, or the one before when this is the
    // last; a text that is one short chunk stays as it is.
    if (blocks.size() < kMinChunk) {
        if (to + 1 < chunks.size()) {
            blocks.append(chunks.at(to + 1).blocks);
            ++to;
        } else if (from > 0) {
            QList<Block> joined = chunks.at(from - 1).blocks;
            joined.append(blocks);
            blocks = std::move(joined);
            --from;
        }
    }
    QList<Chunk> made;
    appendChunks(made, blocks);
    const qsizetype replaced = to - from + 1;
    // The chunk list grows or shrinks by the difference, then the made chunks are moved over the
    // range: three made for two replaced inserts one empty chunk, then fills all three.
    if (made.size() < replaced)
        chunks.remove(from + made.size(), replaced - made.size());
    else if (made.size() > replaced)
        chunks.insert(from + replaced, made.size() - replaced, Chunk());
    for (qsizetype i = 0; i < made.size(); ++i)
        chunks[from + i] = std::move(made[i]);
    // Starts are renumbered from `from`; hintChunk points at that chunk (clamped into the list)
    // and hintBlock restarts at 0, and both are checked at the next lookup.
    renumberChunksFrom(from);
    hintChunk.store(std::min(from, std::max<qsizetype>(0, chunks.size() - 1)), std::memory_order_relaxed);
    hintBlock.store(0, std::memory_order_relaxed);
}
