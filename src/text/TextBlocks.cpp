// A text in shared blocks; see the header.
#include "text/TextBlocks.h"

#include <utility>

namespace
{

bool splitsPair(QStringView before, QStringView after)
{
    return !before.isEmpty() && !after.isEmpty() && before.back().isHighSurrogate()
        && after.front().isLowSurrogate();
}

// A cut at about `wanted` units into `text` that leaves no surrogate pair split.
qsizetype pairSafeCut(QStringView text, qsizetype wanted)
{
    if (wanted > 0 && wanted < text.size() && splitsPair(text.first(wanted), text.sliced(wanted)))
        return wanted - 1;
    return wanted;
}

} // namespace

TextBlocks::TextBlocks(const QString& text)
{
    appendCut(blocks, text, 0, text.size());
    total = text.size();
    renumberFrom(0);
}

TextBlocks::TextBlocks(const TextBlocks& other)
    : blocks(other.blocks)
    , total(other.total)
    , hint(other.hint.load(std::memory_order_relaxed))
{
}

TextBlocks& TextBlocks::operator=(const TextBlocks& other)
{
    blocks = other.blocks;
    total = other.total;
    hint.store(other.hint.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

TextBlocks::TextBlocks(TextBlocks&& other) noexcept
    : blocks(std::exchange(other.blocks, {}))
    , total(std::exchange(other.total, 0))
    , hint(other.hint.exchange(0, std::memory_order_relaxed))
{
}

TextBlocks& TextBlocks::operator=(TextBlocks&& other) noexcept
{
    blocks = std::exchange(other.blocks, {});
    total = std::exchange(other.total, 0);
    hint.store(other.hint.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
}

qsizetype TextBlocks::blockIndexFor(qsizetype position) const
{
    const qsizetype count = blocks.size();
    if (count == 0)
        return 0;
    const auto holds = [&](qsizetype index) {
        const Block& block = blocks.at(index);
        return position >= block.start && (position < block.start + block.length || index == count - 1);
    };
    const qsizetype guess = hint.load(std::memory_order_relaxed);
    if (guess < count && holds(guess))
        return guess;
    if (guess + 1 < count && holds(guess + 1)) {
        hint.store(guess + 1, std::memory_order_relaxed);
        return guess + 1;
    }
    const auto after = std::upper_bound(blocks.cbegin(), blocks.cend(), position,
        [](qsizetype p, const Block& block) { return p < block.start; });
    const qsizetype index = std::max<qsizetype>(0, (after - blocks.cbegin()) - 1);
    hint.store(index, std::memory_order_relaxed);
    return index;
}

QChar TextBlocks::at(qsizetype position) const
{
    if (position < 0 || position >= total)
        return QChar();
    const Block& block = blocks.at(blockIndexFor(position));
    return block.buffer.at(block.offset + position - block.start);
}

QString TextBlocks::mid(qsizetype position, qsizetype n) const
{
    if (position < 0) {
        if (n >= 0)
            n = std::max<qsizetype>(0, n + position);
        position = 0;
    }
    if (position >= total)
        return QString();
    const qsizetype end = n < 0 ? total : std::min(total, position + n);
    if (position == 0 && end == total && isWholeBuffer())
        return blocks.first().buffer;
    const Block& block = blocks.at(blockIndexFor(position));
    if (end <= block.start + block.length) {
        // A whole buffer is shared rather than copied.
        if (block.offset == 0 && block.length == block.buffer.size() && position == block.start
            && end == block.start + block.length)
            return block.buffer;
        return block.view().sliced(position - block.start, end - position).toString();
    }
    QString result;
    result.reserve(end - position);
    forEachPiece(position, end, [&](QStringView piece, qsizetype) { result.append(piece); });
    return result;
}

bool TextBlocks::isWholeBuffer() const
{
    // As a text read from a file is until it is first edited: its blocks
    // are the slices of one string, in order, from its start to its end.
    if (blocks.isEmpty())
        return false;
    const QString& buffer = blocks.first().buffer;
    if (buffer.size() != total)
        return false;
    qsizetype offset = 0;
    for (const Block& block : blocks) {
        if (block.buffer.constData() != buffer.constData() || block.offset != offset)
            return false;
        offset += block.length;
    }
    return true;
}

QStringView TextBlocks::view(qsizetype position, qsizetype n, QString& scratch) const
{
    position = std::clamp<qsizetype>(position, 0, total);
    n = std::clamp<qsizetype>(n, 0, total - position);
    if (n == 0)
        return {};
    const Block& block = blocks.at(blockIndexFor(position));
    if (position + n <= block.start + block.length)
        return block.view().sliced(position - block.start, n);
    scratch = mid(position, n);
    return scratch;
}

bool TextBlocks::equals(QStringView text) const
{
    if (text.size() != total)
        return false;
    bool same = true;
    forEachPiece(0, total, [&](QStringView piece, qsizetype start) {
        same = piece == text.sliced(start, piece.size());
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
    forEachPiece(0, total, [&](QStringView piece, qsizetype start) {
        same = piece == other.view(start, piece.size(), scratch);
        return same;
    });
    return same;
}

QStringView TextBlocks::blockAt(qsizetype position, qsizetype& start) const
{
    if (blocks.isEmpty()) {
        start = 0;
        return {};
    }
    const Block& block = blocks.at(blockIndexFor(std::clamp<qsizetype>(position, 0, total)));
    start = block.start;
    return block.view();
}

const QChar* TextBlocks::blockData(qsizetype position) const
{
    if (blocks.isEmpty())
        return nullptr;
    return blocks.at(blockIndexFor(std::clamp<qsizetype>(position, 0, total))).view().data();
}

void TextBlocks::appendCut(QList<Block>& out, const QString& buffer, qsizetype offset, qsizetype length)
{
    // Cut at the target size while more than a full block remains; the last
    // block takes the rest (more than kMaxBlock - kTargetBlock units).
    while (length > kMaxBlock) {
        const qsizetype take
            = pairSafeCut(QStringView(buffer).sliced(offset, kTargetBlock + 1), kTargetBlock);
        out.append(Block {buffer, offset, take, 0});
        offset += take;
        length -= take;
    }
    if (length > 0)
        out.append(Block {buffer, offset, length, 0});
}

QList<TextBlocks::Block> TextBlocks::normalized(const QList<Block>& pieces)
{
    QList<Block> out;
    out.reserve(pieces.size());
    for (const Block& piece : pieces) {
        if (piece.length == 0)
            continue;
        if (out.isEmpty()) {
            out.append(piece);
            continue;
        }
        Block& previous = out.last();
        const bool small = previous.length < kMinBlock || piece.length < kMinBlock;
        if (!small && !splitsPair(previous.view(), piece.view())) {
            out.append(piece);
            continue;
        }
        const qsizetype combined = previous.length + piece.length;
        QString joined;
        joined.reserve(combined);
        joined.append(previous.view());
        joined.append(piece.view());
        if (combined <= kMaxBlock) {
            previous = Block {std::move(joined), 0, combined, 0};
            continue;
        }
        // Too long for one block: two of about half each, and each its own
        // buffer so that edits in either may change it in place.
        const qsizetype cut = pairSafeCut(joined, combined / 2);
        previous = Block {joined.first(cut), 0, cut, 0};
        out.append(Block {joined.sliced(cut), 0, combined - cut, 0});
    }
    return out;
}

void TextBlocks::renumberFrom(qsizetype index)
{
    qsizetype start = 0;
    if (index > 0 && index <= blocks.size()) {
        const Block& before = blocks.at(index - 1);
        start = before.start + before.length;
    }
    for (qsizetype i = std::max<qsizetype>(index, 0); i < blocks.size(); ++i) {
        Block& block = blocks[i];
        block.start = start;
        start += block.length;
    }
}

void TextBlocks::replace(qsizetype position, qsizetype n, QStringView replacement)
{
    replaceSpan(position, n, replacement, nullptr);
}

void TextBlocks::replace(qsizetype position, qsizetype n, const QString& replacement)
{
    replaceSpan(position, n, replacement, &replacement);
}

void TextBlocks::replaceSpan(qsizetype position, qsizetype n, QStringView replacement, const QString* shared)
{
    position = std::clamp<qsizetype>(position, 0, total);
    n = std::clamp<qsizetype>(n, 0, total - position);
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
    if (n == total) {
        QList<Block> fresh;
        cutReplacement(fresh);
        blocks = std::move(fresh);
        total = replacement.size();
        hint.store(0, std::memory_order_relaxed);
        renumberFrom(0);
        return;
    }

    const qsizetype first = blockIndexFor(position);
    {
        // Within one block that stays in size: that block alone changes.
        const Block& block = blocks.at(first);
        const qsizetype local = position - block.start;
        const qsizetype newLength = block.length + delta;
        if (local + n <= block.length && newLength <= kMaxBlock
            && (newLength >= kMinBlock || blocks.size() == 1)) {
            const bool touchesEnd = local + n == block.length;
            Block& edited = blocks[first];
            if (edited.ownsWholeBuffer()) {
                edited.buffer.replace(local, n, replacement.data(), replacement.size());
            } else {
                QString text;
                text.reserve(newLength);
                text.append(edited.view().first(local));
                text.append(replacement);
                text.append(edited.view().sliced(local + n));
                edited.buffer = std::move(text);
                edited.offset = 0;
            }
            edited.length = newLength;
            total += delta;
            renumberFrom(first + 1);
            // An edit at a block's edge may have made a surrogate pair of two
            // units on either side of it.
            const bool splitBefore = local == 0 && first > 0
                && splitsPair(blocks.at(first - 1).view(), blocks.at(first).view());
            const bool splitAfter = touchesEnd && first + 1 < blocks.size()
                && splitsPair(blocks.at(first).view(), blocks.at(first + 1).view());
            if (splitBefore || splitAfter) {
                const qsizetype low = std::max<qsizetype>(0, first - 1);
                const qsizetype high = std::min<qsizetype>(blocks.size() - 1, first + 1);
                replaceBlocks(low, high, normalized(blocks.mid(low, high - low + 1)));
            }
            return;
        }
    }

    // Otherwise the blocks the edit touches and their neighbours are cut
    // anew: kept slices of the old blocks, the replacement, then merged
    // where too small or where a surrogate pair would be split.
    const qsizetype last = n > 0 ? blockIndexFor(position + n - 1) : first;
    const qsizetype low = std::max<qsizetype>(0, first - 1);
    const qsizetype high = std::min<qsizetype>(blocks.size() - 1, last + 1);
    QList<Block> pieces;
    for (qsizetype i = low; i < first; ++i)
        pieces.append(blocks.at(i));
    const Block& firstBlock = blocks.at(first);
    pieces.append(Block {firstBlock.buffer, firstBlock.offset, position - firstBlock.start, 0});
    cutReplacement(pieces);
    const Block& lastBlock = blocks.at(last);
    const qsizetype keptFrom = position + n - lastBlock.start;
    pieces.append(Block {lastBlock.buffer, lastBlock.offset + keptFrom, lastBlock.length - keptFrom, 0});
    for (qsizetype i = last + 1; i <= high; ++i)
        pieces.append(blocks.at(i));

    total += delta;
    replaceBlocks(low, high, normalized(pieces));
}

void TextBlocks::replaceBlocks(qsizetype low, qsizetype high, QList<Block> fresh)
{
    const qsizetype replaced = high - low + 1;
    if (fresh.size() < replaced)
        blocks.remove(low + fresh.size(), replaced - fresh.size());
    else if (fresh.size() > replaced)
        blocks.insert(low + replaced, fresh.size() - replaced, Block());
    for (qsizetype i = 0; i < fresh.size(); ++i)
        blocks[low + i] = std::move(fresh[i]);
    hint.store(low, std::memory_order_relaxed);
    renumberFrom(low);
}
