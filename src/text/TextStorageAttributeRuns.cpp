// Attribute runs in blocks; see the header.
#include "text/TextStorageAttributeRuns.h"

#include "text/CompressedRunBytes.h"
#include "text/LastHolder.h"

#include <algorithm>

// Wide runs pack the slot above an 11-bit length in two little-endian bytes; narrow runs pack it
// above a 4-bit length in one byte. For example, slot 3 and length 100 give 3 << 11 | 100 = 6244 =
// 0x1864, stored as 0x64 then 0x18. Slot 2 and length 5 narrow give 0x25. The length is not
// masked, so callers keep it within the width's maximum (2047 wide, 15 narrow).
void TextStorageAttributeRuns::RunArray::store(size_t run, qsizetype length, quint16 slot)
{
    if (wide) {
        const auto packed = quint16(slot << kLengthBits | quint16(length));
        bytes[2 * run] = quint8(packed);
        bytes[2 * run + 1] = quint8(packed >> 8);
    } else {
        bytes[run] = quint8(slot << kNarrowLengthBits | quint8(length));
    }
}

const quint8* TextStorageAttributeRuns::RunArray::decodedData() const
{
    return compressedrunbytes::decoded(packedId, bytes, packedSize);
}

// Copies the decoded bytes into a fresh raw vector of packedSize bytes. Clearing packedId
// afterwards makes data() and rawSize() read the raw vector again.
void TextStorageAttributeRuns::RunArray::unpack()
{
    if (packedId == 0)
        return;
    const quint8* raw = decodedData();
    std::vector<quint8> unpacked(raw, raw + packedSize);
    bytes = std::move(unpacked);
    packedId = 0;
    packedSize = 0;
}

// Once packed, rawSize() still reports packedSize, so size() and the run reads keep working on the
// decoded copy.
void TextStorageAttributeRuns::RunArray::pack()
{
    if (packedId != 0)
        return;
    std::vector<quint8> packed = compressedrunbytes::compress(bytes.data(), bytes.size());
    // An empty result means the compressed form is not used, and the block stays raw and writable.
    if (packed.empty()) {
        // Raw it stays: give back the room left for runs that never came.
        bytes.shrink_to_fit();
        return;
    }
    // packedSize must be taken before the move, while bytes still holds the raw runs.
    packedSize = bytes.size();
    bytes = std::move(packed);
    packedId = compressedrunbytes::newId();
}

void TextStorageAttributeRuns::RunArray::reserve(size_t runs)
{
    // Unpacking comes first so the reservation applies to the raw vector that later inserts grow.
    unpack();
    bytes.reserve(wide ? 2 * runs : runs);
}

// Each narrow byte splits into its low 4 bits of length and high 4 bits of slot and is stored
// again in two bytes. For example, 0x25 becomes length 5, slot 2, which is 2 << 11 | 5 = 0x1005,
// stored as 0x05, 0x10.
void TextStorageAttributeRuns::RunArray::widen()
{
    std::vector<quint8> narrow = std::move(bytes);
    // Room for as many runs as the block had room for.
    bytes.reserve(2 * narrow.capacity());
    bytes.assign(2 * narrow.size(), 0);
    // The flag is set before the loop so store() writes the two-byte form.
    wide = true;
    for (size_t run = 0; run < narrow.size(); ++run)
        store(run, narrow[run] & kNarrowMaxLength, quint16(narrow[run] >> kNarrowLengthBits));
}

void TextStorageAttributeRuns::RunArray::set(size_t run, qsizetype length, quint16 slot)
{
    unpack();
    // A length over 15 or a slot of 16 or more forces widening, and nothing narrows the block
    // again.
    if (!wide && !fitsNarrow(length, slot))
        widen();
    store(run, length, slot);
}

void TextStorageAttributeRuns::RunArray::insert(size_t run, qsizetype length, quint16 slot)
{
    unpack();
    if (!wide && !fitsNarrow(length, slot))
        widen();
    // The width is read after any widening, so the byte offset width * run matches the encoding
    // store() then writes.
    const size_t width = wide ? 2 : 1;
    bytes.insert(bytes.begin() + qsizetype(width * run), width, 0);
    store(run, length, slot);
}

void TextStorageAttributeRuns::RunArray::copyRun(size_t to, size_t from)
{
    unpack();
    // Both runs already share one encoding, so a byte copy needs no re-encoding.
    if (wide) {
        bytes[2 * to] = bytes[2 * from];
        bytes[2 * to + 1] = bytes[2 * from + 1];
    } else {
        bytes[to] = bytes[from];
    }
}

void TextStorageAttributeRuns::RunArray::erase(size_t from, size_t to)
{
    unpack();
    const size_t width = wide ? 2 : 1;
    // Runs [from, to) map to bytes [width*from, width*to).
    bytes.erase(bytes.begin() + qsizetype(width * from), bytes.begin() + qsizetype(width * to));
}

// Reads through data(), so a packed source is decoded. The result is raw and unpacked but keeps
// the source's width.
TextStorageAttributeRuns::RunArray TextStorageAttributeRuns::RunArray::tail(size_t from) const
{
    RunArray result;
    result.wide = wide;
    const quint8* raw = data();
    result.bytes.assign(raw + (wide ? 2 : 1) * from, raw + rawSize());
    return result;
}

std::optional<quint16> TextStorageAttributeRuns::Block::slotFor(TextAttributes attributes)
{
    // A linear search over the used slots keeps each attributes value in a single slot, which lets
    // coalesce compare slots instead of attributes.
    for (quint16 slot = 0; slot < slotCount; ++slot) {
        if (table[slot] == attributes)
            return slot;
    }
    if (slotCount == kSlots) {
        // Full: keep only the slots runs still use, renumbered in order.
        std::array<quint16, kSlots> renumbered;
        // kSlots marks a slot as unused, and 0 marks it as used by some run until it gets its new
        // number below.
        renumbered.fill(quint16(kSlots));
        for (size_t run = 0; run < runs.size(); ++run)
            renumbered[slotOf(run)] = 0;
        quint8 kept = 0;
        for (size_t slot = 0; slot < kSlots; ++slot) {
            if (renumbered[slot] == kSlots)
                continue;
            // Compaction runs in place because kept never exceeds slot, so each entry is read
            // before anything overwrites it. For example, with slots 5 and 9 unused, slots 0 to 4
            // stay, 6 becomes 5, 7 becomes 6, 8 becomes 7 and 10 becomes 8.
            table[kept] = table[slot];
            renumbered[slot] = kept++;
        }
        if (kept == kSlots)
            return std::nullopt;
        for (size_t run = 0; run < runs.size(); ++run)
            runs.set(run, lengthOf(run), renumbered[slotOf(run)]);
        slotCount = kept;
    }
    table[slotCount] = attributes;
    return slotCount++;
}

void TextStorageAttributeRuns::Block::unpackInto(std::vector<Run>& out) const
{
    // Reserves on top of what out already holds, since several blocks may append into one vector.
    out.reserve(out.size() + runs.size());
    for (size_t run = 0; run < runs.size(); ++run)
        out.push_back(runAt(run));
}

// Only the shared list pointer and the length are taken; blockStarts and the hint start empty, so
// the first lookup rebuilds them.
TextStorageAttributeRuns::TextStorageAttributeRuns(const TextStorageAttributeRuns& other)
    : m_blocks(other.m_blocks)
    , m_length(other.m_length)
{
}

TextStorageAttributeRuns& TextStorageAttributeRuns::operator=(const TextStorageAttributeRuns& other)
{
    if (this != &other) {
        m_blocks = other.m_blocks;
        m_length = other.m_length;
        // These caches describe the old blocks, so they are dropped along with them.
        blockStarts.clear();
        validBlockStarts = 0;
        hintValid = false;
    }
    return *this;
}

const TextStorageAttributeRuns::Blocks& TextStorageAttributeRuns::noBlocks()
{
    // Lets blocks() return a reference while m_blocks is null.
    static const Blocks none;
    return none;
}

TextStorageAttributeRuns::Blocks& TextStorageAttributeRuns::ownBlocks()
{
    // There are three cases: no list gets a new empty one, a shared list gets a copy of its block
    // pointers (the blocks themselves stay shared), and a sole owner keeps its list.
    if (!m_blocks)
        m_blocks = std::make_shared<Blocks>();
    else if (m_blocks.use_count() > 1)
        m_blocks = std::make_shared<Blocks>(*m_blocks);
    else
        acquireFromLastHolder(m_blocks);
    return *m_blocks;
}

bool TextStorageAttributeRuns::detachBlockList(const std::function<bool()>& cancelled)
{
    // With nothing to copy, only the cancellation is reported.
    if (!m_blocks || m_blocks.use_count() == 1)
        return !cancelled();
    constexpr size_t kPiece = 4096;
    const Blocks& shared = *m_blocks;
    auto own = std::make_shared<Blocks>();
    own->reserve(shared.size());
    // Pointers are copied 4096 at a time with a cancel check between pieces. A cancel drops the
    // partial copy, so m_blocks is still the shared list.
    for (size_t at = 0; at < shared.size(); at += kPiece) {
        if (cancelled())
            return false;
        own->insert(own->end(), shared.begin() + qsizetype(at),
            shared.begin() + qsizetype(std::min(at + kPiece, shared.size())));
    }
    m_blocks = std::move(own);
    return !cancelled();
}

TextStorageAttributeRuns::Block& TextStorageAttributeRuns::writableBlock(size_t index)
{
    // The list is made own first, so replacing the pointer below never touches a list another copy
    // reads.
    std::shared_ptr<Block>& shared = ownBlocks()[index];
    if (shared.use_count() > 1)
        shared = std::make_shared<Block>(*shared);
    else
        acquireFromLastHolder(shared);
    return *shared;
}

void TextStorageAttributeRuns::ensureBlockStarts() const
{
    const Blocks& blocks = this->blocks();
    blockStarts.resize(blocks.size());
    // Only starts from the first invalid index on are recomputed, each as the previous start plus
    // the previous block's length. For example, lengths 10, 20 and 5 give starts 0, 10 and 30.
    for (size_t i = validBlockStarts; i < blocks.size(); ++i)
        blockStarts[i] = i == 0 ? 0 : blockStarts[i - 1] + blocks[i - 1]->length;
    validBlockStarts = blocks.size();
}

void TextStorageAttributeRuns::invalidateBlockStartsFrom(size_t block) const
{
    // Taking the minimum keeps an earlier invalidation in force.
    validBlockStarts = std::min(validBlockStarts, block);
}

void TextStorageAttributeRuns::shiftBlockStartsAfter(size_t block, qsizetype delta) const
{
    // A pass over the known starts alone: finding them again would visit
    // every later block, which a keystroke in a long text cannot afford.
    for (size_t i = block + 1; i < validBlockStarts; ++i)
        blockStarts[i] += delta;
}

TextStorageAttributeRuns::Location TextStorageAttributeRuns::locate(qsizetype position) const
{
    ensureBlockStarts();
    // Writers move forward through the text: walk a few runs on from where
    // the last lookup or change ended before searching afresh.
    if (hintValid && hint.runStart <= position) {
        size_t block = hint.block;
        size_t run = hint.run;
        qsizetype start = hint.runStart;
        // Runs on at most 16 steps. Stepping past a block's last run moves to run 0 of the next
        // block, and a position beyond those steps falls through to the binary search.
        for (int step = 0; step < 16 && block < blocks().size(); ++step) {
            const Block& current = this->block(block);
            if (run >= current.size()) {
                ++block;
                run = 0;
                continue;
            }
            if (position < start + current.lengthOf(run)) {
                hint = {block, run, start};
                return hint;
            }
            start += current.lengthOf(run++);
        }
    }
    // The block holding position is the one before the first start greater than it. With starts 0,
    // 10 and 30, position 12 and position 10 both give block 1. At least one block must exist, and
    // position must be non-negative.
    const auto it = std::upper_bound(blockStarts.begin(), blockStarts.end(), position);
    const size_t block = size_t(it - blockStarts.begin()) - 1;
    qsizetype start = blockStarts[block];
    const Block& found = this->block(block);
    size_t run = 0;
    // Stops at the block's last run, so a position at the block's end resolves to that run.
    while (run + 1 < found.size() && start + found.lengthOf(run) <= position)
        start += found.lengthOf(run++);
    hint = {block, run, start};
    hintValid = true;
    return hint;
}

TextAttributes TextStorageAttributeRuns::at(qsizetype position) const
{
    // Needs 0 <= position < length(). An empty text has no block to resolve to.
    const Location location = locate(position);
    return block(location.block).attributesOf(location.run);
}

void TextStorageAttributeRuns::splitBlockIfFull(size_t block)
{
    if (this->block(block).size() <= kMaxRunsPerBlock)
        return;
    Block& full = writableBlock(block);
    const size_t half = full.size() / 2;
    // The tail keeps the slot numbers its runs have, so it takes the table.
    Block tail;
    tail.table = full.table;
    tail.slotCount = full.slotCount;
    tail.runs = full.runs.tail(half);
    for (size_t run = 0; run < tail.size(); ++run)
        tail.length += tail.lengthOf(run);
    full.runs.truncate(half);
    full.length -= tail.length;
    hintValid = false;
    Blocks& blocks = ownBlocks();
    blocks.insert(blocks.begin() + qsizetype(block) + 1, std::make_shared<Block>(std::move(tail)));
    // The new start goes in only if the split block's own start is known. For example, a start of
    // 100 and a head of 40 units put the tail at 140. The later starts keep their values and just
    // move up one index with the insertion.
    if (validBlockStarts > block) {
        // The tail starts where the head now ends; later blocks stay put.
        blockStarts.insert(blockStarts.begin() + qsizetype(block) + 1, blockStarts[block] + full.length);
        ++validBlockStarts;
    }
}

size_t TextStorageAttributeRuns::replaceBlock(size_t index, const std::vector<Run>& runs)
{
    // Blocks from index on change length and count, so the hint and their starts are dropped.
    hintValid = false;
    invalidateBlockStartsFrom(index);
    std::vector<std::shared_ptr<Block>> made;
    for (const Run& run : runs) {
        Block* last = made.empty() ? nullptr : made.back().get();
        if (last && last->size() > 0 && canJoin(last->runAt(last->size() - 1), run.length, run.attributes)) {
            last->setLength(last->size() - 1, last->lengthOf(last->size() - 1) + run.length);
            last->length += run.length;
            continue;
        }
        std::optional<quint16> slot;
        // Built blocks stop at kBuiltRunsPerBlock runs, or earlier once a table has no free slot,
        // and then a new block starts.
        if (last && last->size() < kBuiltRunsPerBlock)
            slot = last->slotFor(run.attributes);
        if (!slot) {
            made.push_back(std::make_shared<Block>());
            last = made.back().get();
            slot = last->slotFor(run.attributes);
        }
        last->runs.push_back(run.length, *slot);
        last->length += run.length;
    }
    Blocks& blocks = ownBlocks();
    // With no runs, the block is simply removed and 0 is returned; callers advance by the returned
    // count.
    blocks.erase(blocks.begin() + qsizetype(index));
    blocks.insert(blocks.begin() + qsizetype(index), made.begin(), made.end());
    return made.size();
}

TextStorageAttributeRuns::Location TextStorageAttributeRuns::splitAt(qsizetype position)
{
    // A position at or past the end yields the end location, whose block equals the block count.
    if (position >= m_length)
        return {blocks().size(), 0, m_length};
    Location location = locate(position);
    if (location.runStart == position)
        return location;
    Block& current = writableBlock(location.block);
    // For a run starting at 100 with length 30, position 112 leaves a head of 12 and inserts a
    // tail of 18 with the same slot after it. The block's total length is unchanged, so
    // blockStarts stay valid.
    const qsizetype head = position - location.runStart;
    const qsizetype tailLength = current.lengthOf(location.run) - head;
    current.setLength(location.run, head);
    current.runs.insert(location.run + 1, tailLength, current.slotOf(location.run));
    location.run += 1;
    location.runStart = position;
    // half is taken before the split, because splitBlockIfFull halves current.size() with the same
    // formula. For example, with 4097 runs half is 2048, and run 3000 becomes run 952 of the next
    // block.
    const size_t half = current.size() / 2;
    if (current.size() > kMaxRunsPerBlock) {
        splitBlockIfFull(location.block);
        if (location.run >= half) {
            location.block += 1;
            location.run -= half;
        }
    }
    return location;
}

void TextStorageAttributeRuns::coalesce(size_t block, size_t firstRun, size_t lastRun)
{
    hintValid = false;
    Block& current = writableBlock(block);
    RunArray& runs = current.runs;
    // lastRun may be one past the touched stretch; clamping keeps it inside the block.
    lastRun = std::min(lastRun, runs.size() - 1);
    size_t out = firstRun;
    // Equal attributes have equal slots.
    for (size_t i = firstRun + 1; i <= lastRun; ++i) {
        // out is the last kept run. Each later run either merges into it (same slot, at most
        // kMaxRunLength together) or moves to out + 1. For example, lengths 3, 4, 5 with slots A,
        // A, B become 7, 5. The block's length does not change.
        const qsizetype joined = current.lengthOf(out) + current.lengthOf(i);
        if (current.slotOf(out) == current.slotOf(i) && joined <= kMaxRunLength)
            current.setLength(out, joined);
        else
            runs.copyRun(++out, i);
    }
    runs.erase(out + 1, lastRun + 1);
}

void TextStorageAttributeRuns::removeUnits(qsizetype position, qsizetype count)
{
    if (count <= 0)
        return;
    // Splitting at the end first means the later split at position cannot move first's indices.
    // That split returns its own adjusted location.
    splitAt(position + count);
    const Location first = splitAt(position);
    qsizetype remaining = count;
    size_t block = first.block;
    size_t run = first.run;
    size_t firstEmpty = blocks().size();
    size_t endEmpty = blocks().size();
    while (remaining > 0) {
        Block& current = writableBlock(block);
        size_t end = run;
        qsizetype removedHere = 0;
        // Both ends are run boundaries, so whole runs are removed until exactly count units are
        // gone.
        while (end < current.size() && remaining > 0) {
            removedHere += current.lengthOf(end);
            remaining -= current.lengthOf(end);
            ++end;
        }
        current.runs.erase(run, end);
        current.length -= removedHere;
        // Only the first and last touched blocks can keep runs, so the emptied blocks form one
        // contiguous range. They are erased after the loop so the indices used inside it stay
        // valid.
        if (current.runs.empty()) {
            if (firstEmpty == blocks().size())
                firstEmpty = block;
            endEmpty = block + 1;
        }
        ++block;
        run = 0;
    }
    m_length -= count;
    hintValid = false;
    if (firstEmpty < endEmpty) {
        Blocks& blocks = ownBlocks();
        blocks.erase(blocks.begin() + qsizetype(firstEmpty), blocks.begin() + qsizetype(endEmpty));
    }
    invalidateBlockStartsFrom(first.block);
}

void TextStorageAttributeRuns::insertUnits(qsizetype position, qsizetype count, TextAttributes attributes)
{
    if (count <= 0)
        return;
    // A stretch longer than a run holds goes in as several runs.
    while (count > kMaxRunLength) {
        // Each piece is at most kMaxRunLength. For example, 5000 units go in as 2047, then 2047 at
        // position + 2047, then the remaining 906 below.
        insertUnits(position, kMaxRunLength, attributes);
        position += kMaxRunLength;
        count -= kMaxRunLength;
    }
    // The destructor clears the hint on every return path that follows.
    struct InvalidateHint {
        bool& valid;
        ~InvalidateHint() { valid = false; }
    } invalidateOnReturn {hintValid};
    if (blocks().empty()) {
        auto first = std::make_shared<Block>();
        // A fresh block always has a free slot, so dereferencing the optional is fine here.
        first->runs.push_back(count, *first->slotFor(attributes));
        first->length = count;
        ownBlocks().push_back(std::move(first));
        m_length = count;
        invalidateBlockStartsFrom(0);
        return;
    }
    // The common case, typing: the new units join the run they follow.
    if (position > 0) {
        // This finds the run holding the unit before position. Growing it covers the new units
        // even when position falls inside that run, since the attributes are the same. For
        // example, typing one unit after a run of 10 makes it 11.
        const Location before = locate(position - 1);
        if (canJoin(block(before.block).runAt(before.run), count, attributes)) {
            Block& joined = writableBlock(before.block);
            joined.setLength(before.run, joined.lengthOf(before.run) + count);
            joined.length += count;
            m_length += count;
            shiftBlockStartsAfter(before.block, count);
            return;
        }
    }
    Location at = splitAt(position);
    // An end position falls after the last block's last run.
    if (at.block == blocks().size()) {
        at.block = blocks().size() - 1;
        at.run = blocks().back()->size();
    }
    Block& target = writableBlock(at.block);
    m_length += count;
    if (const std::optional<quint16> slot = target.slotFor(attributes)) {
        target.runs.insert(at.run, count, *slot);
        target.length += count;
        shiftBlockStartsAfter(at.block, count);
        splitBlockIfFull(at.block);
        return;
    }
    // Every slot of the block is in use: it becomes blocks of fewer runs.
    std::vector<Run> runs;
    // unpackInto reads the runs through the packed or raw data, and replaceBlock then rebuilds the
    // block with new tables.
    target.unpackInto(runs);
    runs.insert(runs.begin() + qsizetype(at.run), Run {RunLength(count), attributes});
    replaceBlock(at.block, runs);
}

void TextStorageAttributeRuns::replace(
    qsizetype position, qsizetype removed, qsizetype inserted, TextAttributes attributes)
{
    // Removal comes first so that position names the same place for the insertion.
    removeUnits(position, removed);
    insertUnits(position, inserted, attributes);
}

void TextStorageAttributeRuns::modify(
    qsizetype from, qsizetype to, const std::function<void(TextAttributes&)>& change)
{
    // For example, from -5 and to 100 in a text of 50 become 0 and 50.
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (from == to)
        return;
    // This is the same split order as removeUnits, so first's indices stay valid.
    splitAt(to);
    const Location first = splitAt(from);
    qsizetype remaining = to - from;
    size_t block = first.block;
    size_t run = first.run;
    qsizetype runStart = first.runStart;
    Location resume = first;
    bool replacedBlocks = false;
    while (remaining > 0) {
        Block& current = writableBlock(block);
        const size_t firstRun = run;
        // Where the merged stretch begins: runs before it keep their places.
        resume = firstRun > 0 ? Location {block, firstRun - 1, runStart - current.lengthOf(firstRun - 1)}
                              : Location {block, 0, runStart};
        bool full = false;
        while (run < current.size() && remaining > 0) {
            TextAttributes changed = current.attributesOf(run);
            change(changed);
            // A full table may renumber slots here, rewriting every run's slot, including those
            // already changed in this block.
            const std::optional<quint16> slot = current.slotFor(changed);
            if (!slot) {
                full = true;
                break;
            }
            const qsizetype length = current.lengthOf(run);
            current.runs.set(run, length, *slot);
            remaining -= length;
            runStart += length;
            ++run;
        }
        if (full) {
            // Every slot of the block is in use: it becomes blocks of fewer
            // runs, the rest of its changed runs changed on the way.
            std::vector<Run> runs;
            // Runs changed so far are read back with their new attributes, so change is applied
            // only to the rest. block then skips all the blocks replaceBlock made.
            current.unpackInto(runs);
            for (; run < runs.size() && remaining > 0; ++run) {
                change(runs[run].attributes);
                remaining -= runs[run].length;
                runStart += runs[run].length;
            }
            block += replaceBlock(block, runs);
            replacedBlocks = true;
            run = 0;
            continue;
        }
        // Merge equal neighbours in the touched stretch and at its edges.
        coalesce(block, firstRun > 0 ? firstRun - 1 : 0, run);
        ++block;
        run = 0;
    }
    // The run after the stretch may equal its last run.
    if (replacedBlocks) {
        hintValid = false;
        return;
    }
    // The hint points at the resume location of the last block processed. Its absolute start stays
    // correct because no lengths moved.
    hint = resume;
    hintValid = true;
}

void TextStorageAttributeRuns::forEachRun(qsizetype from, qsizetype to,
    const std::function<void(qsizetype, qsizetype, TextAttributes)>& visit) const
{
    from = std::clamp<qsizetype>(from, 0, m_length);
    to = std::clamp<qsizetype>(to, from, m_length);
    if (from == to)
        return;
    Location location = locate(from);
    qsizetype start = location.runStart;
    size_t block = location.block;
    size_t run = location.run;
    while (start < to) {
        const Block& current = this->block(block);
        const qsizetype length = current.lengthOf(run);
        // Only the first and last runs are cut. For example, a run spanning 10 to 30 with from 15
        // and to 25 is visited as (15, 10).
        const qsizetype cutStart = std::max(start, from);
        const qsizetype cutEnd = std::min(start + length, to);
        visit(cutStart, cutEnd - cutStart, current.attributesOf(run));
        start += length;
        if (++run == current.size()) {
            ++block;
            run = 0;
        }
    }
}

qsizetype TextStorageAttributeRuns::runCount() const
{
    qsizetype count = 0;
    for (const auto& shared : blocks())
        count += qsizetype(shared->size());
    return count;
}

TextStorageAttributeRuns::Footprint TextStorageAttributeRuns::footprint() const
{
    Footprint footprint;
    for (const auto& shared : blocks()) {
        // Capacity is counted, so reserved but unused room shows up too.
        footprint.runBytes += shared->runs.heldBytes();
        footprint.blocks += 1;
        footprint.packedBlocks += shared->runs.isPacked() ? 1 : 0;
    }
    return footprint;
}

void TextStorageAttributeRuns::append(qsizetype count, TextAttributes attributes)
{
    hintValid = false;
    // Only the last block's length grows; every earlier start stays valid.
    invalidateBlockStartsFrom(blocks().empty() ? 0 : blocks().size() - 1);
    // ownBlocks() detaches the list first. A block another copy holds, such as a shared plain or
    // rewritten block, is never appended to; appendBuilt starts a new block instead.
    bool lastBlockIsShared = !ownBlocks().empty() && blocks().back().use_count() > 1;
    if (!blocks().empty() && !lastBlockIsShared)
        acquireFromLastHolder(blocks().back());
    while (count > 0) {
        const qsizetype piece = std::min(count, kMaxRunLength);
        appendBuilt({RunLength(piece), attributes}, lastBlockIsShared);
        count -= piece;
    }
}

void TextStorageAttributeRuns::appendBuilt(const Run& run, bool& lastBlockIsShared)
{
    Blocks& blocks = ownBlocks();
    m_length += run.length;
    // Writes through blocks.back() directly, so the caller's flag must be true whenever that block
    // is shared.
    if (!lastBlockIsShared && !blocks.empty()) {
        Block& last = *blocks.back();
        const size_t lastRun = last.size() - 1;
        if (canJoin(last.runAt(lastRun), run.length, run.attributes)) {
            last.setLength(lastRun, last.lengthOf(lastRun) + run.length);
            last.length += run.length;
            return;
        }
        // Stopping at kBuiltRunsPerBlock leaves a quarter of kMaxRunsPerBlock free for later
        // inserts.
        if (last.size() < kBuiltRunsPerBlock) {
            if (const std::optional<quint16> slot = last.slotFor(run.attributes)) {
                last.runs.push_back(run.length, *slot);
                last.length += run.length;
                return;
            }
        }
    }
    // The last block is full: no more runs come to it while building.
    if (!lastBlockIsShared && !blocks.empty())
        blocks.back()->runs.pack();
    auto fresh = std::make_shared<Block>();
    fresh->runs.reserve(kBuiltRunsPerBlock);
    fresh->runs.push_back(run.length, *fresh->slotFor(run.attributes));
    fresh->length = run.length;
    blocks.push_back(std::move(fresh));
    // The fresh block belongs to this copy alone, so later runs may join it.
    lastBlockIsShared = false;
}

TextStorageAttributeRuns TextStorageAttributeRuns::plain(qsizetype length)
{
    static const std::shared_ptr<Block> wholeBlock = [] {
        TextStorageAttributeRuns built;
        // 3072 runs of 2047 units fill exactly one block, and no 3073rd run is needed.
        // kPlainBlockLength is 6,288,384.
        built.append(kPlainBlockLength, TextAttributes());
        Q_ASSERT(built.blocks().size() == 1);
        return built.blocks().front();
    }();
    TextStorageAttributeRuns runs;
    if (length >= kPlainBlockLength) {
        // For example, a length of 13,000,000 gives 2 shared blocks (12,576,768 units). The other
        // 423,232 units go to append, which sees the last block shared and starts a new one.
        runs.ownBlocks().assign(size_t(length / kPlainBlockLength), wholeBlock);
        runs.m_length = length - length % kPlainBlockLength;
    }
    // The rest goes in a block of its own: the last one is shared.
    runs.append(length - runs.m_length, TextAttributes());
    return runs;
}
