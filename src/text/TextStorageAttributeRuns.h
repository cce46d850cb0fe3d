// The display attributes of a TextStorage as runs of equal attributes over
// its units. Runs live in small blocks, each knowing its total length, with a
// lazily rebuilt table of block starts: an edit changes one run's length or a
// few runs inside one or two blocks, and a highlighting pass walking the text
// in order splits blocks near where it writes, so neither rewrites the runs
// of the rest of a large text.
//
// Copies share their list of blocks and the blocks themselves; the list is
// copied only when one side changes it while shared, a block only when one
// side changes that block while shared. So a copy costs O(1) to take on the
// GUI thread and can be read on another thread while the original keeps
// changing; a reader that keeps it long first takes a list of its own
// (detachBlockList), on its own thread, so the original's next change does
// not copy the whole list.
//
// A large file's colouring is millions of runs, so a run is stored as its
// length (up to kMaxRunLength; a longer stretch takes several runs) and a
// slot in its block's small table of attributes, in one byte while every run
// of the block is short and its slots few (the long lines of minified or
// generated text are mostly runs of a few units in a few colours), else in
// two. A block holds as many runs as its table has distinct attributes for;
// one that would need more is cut in two. A recolouring shares every block
// whose runs it leaves as they were, and compresses each block it builds
// once the block is full: a long minified line's colouring repeats a few
// patterns of runs, so its blocks hold a fifth of a byte a run or less.
#pragma once

#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct TextAttributes {
    // Index into the storage's palette; 0 is "default".
    quint16 color : 15 = 0;
    bool linkUnderline : 1 = false;
    static constexpr quint16 kMaxColor = 0x7FFF;
    bool operator==(const TextAttributes&) const = default;
};
static_assert(sizeof(TextAttributes) == 2);

class TextStorageAttributeRuns
{
public:
    using RunLength = quint16;
    // A run as callers see it; blocks store it packed.
    struct Run {
        RunLength length;
        TextAttributes attributes;
        bool operator==(const Run&) const = default;
    };
    static constexpr int kLengthBits = 11;
    static constexpr qsizetype kMaxRunLength = (qsizetype(1) << kLengthBits) - 1;

    TextStorageAttributeRuns() = default;
    // Shares the other's block list; the lookup tables are rebuilt when
    // first needed.
    TextStorageAttributeRuns(const TextStorageAttributeRuns& other);
    TextStorageAttributeRuns& operator=(const TextStorageAttributeRuns& other);
    TextStorageAttributeRuns(TextStorageAttributeRuns&&) noexcept = default;
    TextStorageAttributeRuns& operator=(TextStorageAttributeRuns&&) noexcept = default;

    qsizetype length() const { return m_length; }

    // Gives this copy a block list of its own (the blocks stay shared):
    // O(blocks), so a reader on another thread calls it there.
    void detachBlockList() { ownBlocks(); }
    // The same, asking `cancelled` every few thousand blocks; false, leaving
    // the list shared, once it says yes.
    bool detachBlockList(const std::function<bool()>& cancelled);

    // The attributes of the unit at `position` (0 <= position < length()).
    TextAttributes at(qsizetype position) const;

    // `removed` units at `position` give way to `inserted` units carrying
    // `attributes`.
    void replace(qsizetype position, qsizetype removed, qsizetype inserted, TextAttributes attributes);

    // Applies `change` to the attributes of the units in [from, to).
    void modify(qsizetype from, qsizetype to, const std::function<void(TextAttributes&)>& change);

    // Calls `visit(start, length, attributes)` for each run overlapping
    // [from, to), cut to it, in order.
    void forEachRun(qsizetype from, qsizetype to,
        const std::function<void(qsizetype, qsizetype, TextAttributes)>& visit) const;

    // The number of runs; for tests of coalescing.
    qsizetype runCount() const;

    // What the blocks hold: the bytes of their runs (compressed or not), and
    // how many of them are compressed; for tests of the packing.
    struct Footprint {
        size_t runBytes = 0;
        size_t blocks = 0;
        size_t packedBlocks = 0;
    };
    Footprint footprint() const;

    // Builds runs front to back: `count` units carrying `attributes` follow
    // the last ones (joining the last run when equal).
    void append(qsizetype count, TextAttributes attributes);

    // `length` units of default attributes, laid out as append() lays them
    // out; but every whole block of them is one block that all such runs
    // share, on any thread. It lives as long as the process, so it is always
    // shared and never written: a change copies it first, as it copies any
    // shared block. Costs a pointer per kPlainBlockLength units, so a whole
    // text swapped in on the GUI thread gets its runs at once.
    static TextStorageAttributeRuns plain(qsizetype length);
    static constexpr qsizetype kPlainBlockLength = 3072 * kMaxRunLength;

    // Runs over the same units with new attributes, made block by block:
    // `rewrite(blockStart, blockRuns, add)` calls add(Run) for the new runs
    // of one block's units, in order and covering them exactly. A block
    // given back its own runs is shared with these runs, not copied. The
    // result comes with its lookup table of block starts made, so the
    // thread that takes it over never walks its blocks.
    template <typename Rewrite> TextStorageAttributeRuns rewritten(Rewrite&& rewrite) const;

private:
    static constexpr size_t kSlots = size_t(1) << (16 - kLengthBits);

    // A block's runs, packed: one byte a run (its length in the low
    // kNarrowLengthBits, its slot above them) while every run fits, two bytes
    // (the length in the low kLengthBits, the slot above) once one does not.
    // A block only ever widens; blocks are built afresh narrow. A finished
    // block's bytes may be compressed (pack()): reads decode them into the
    // reading thread's cache, and the first change decodes them for good.
    class RunArray
    {
    public:
        static constexpr int kNarrowLengthBits = 4;
        static constexpr qsizetype kNarrowMaxLength = (qsizetype(1) << kNarrowLengthBits) - 1;
        static constexpr quint16 kNarrowSlots = quint16(1) << (8 - kNarrowLengthBits);

        size_t size() const { return wide ? rawSize() / 2 : rawSize(); }
        bool empty() const { return rawSize() == 0; }
        qsizetype lengthOf(size_t run) const
        {
            const quint8* raw = data();
            return wide ? wideAt(raw, run) & kMaxRunLength : raw[run] & kNarrowMaxLength;
        }
        quint16 slotOf(size_t run) const
        {
            const quint8* raw = data();
            return wide ? quint16(wideAt(raw, run) >> kLengthBits) : quint16(raw[run] >> kNarrowLengthBits);
        }
        void set(size_t run, qsizetype length, quint16 slot);
        void setLength(size_t run, qsizetype length) { set(run, length, slotOf(run)); }
        void insert(size_t run, qsizetype length, quint16 slot);
        void push_back(qsizetype length, quint16 slot) { insert(size(), length, slot); }
        // Run `to` becomes a copy of run `from`.
        void copyRun(size_t to, size_t from);
        // Removes runs [from, to).
        void erase(size_t from, size_t to);
        // Keeps the first `count` runs.
        void truncate(size_t count) { erase(count, size()); }
        // The runs from `from` on, as wide as these.
        RunArray tail(size_t from) const;
        void reserve(size_t runs);
        // Compresses the bytes when that saves enough; for a block no one
        // changes for now (one a colouring has just built).
        void pack();
        bool isPacked() const { return packedId != 0; }
        // The bytes held: compressed or raw; for tests of the packing.
        size_t heldBytes() const { return bytes.capacity(); }

    private:
        static bool fitsNarrow(qsizetype length, quint16 slot)
        {
            return length <= kNarrowMaxLength && slot < kNarrowSlots;
        }
        static quint16 wideAt(const quint8* raw, size_t run)
        {
            return quint16(raw[2 * run] | raw[2 * run + 1] << 8);
        }
        size_t rawSize() const { return packedId != 0 ? packedSize : bytes.size(); }
        // The raw bytes, decoded into this thread's cache while packed.
        const quint8* data() const { return packedId != 0 ? decodedData() : bytes.data(); }
        const quint8* decodedData() const;
        // Makes the bytes raw again, for a change.
        void unpack();
        void store(size_t run, qsizetype length, quint16 slot);
        void widen();

        std::vector<quint8> bytes;
        bool wide = false;
        // While packed: the id the compressed bytes were given and the size
        // of the raw bytes they hold.
        quint64 packedId = 0;
        size_t packedSize = 0;
    };

    struct Block {
        qsizetype length = 0;
        RunArray runs;
        // Distinct attributes, so runs of equal attributes have equal slots;
        // slots no run uses any more are dropped when the table is full.
        std::array<TextAttributes, kSlots> table {};
        quint8 slotCount = 0;

        size_t size() const { return runs.size(); }
        qsizetype lengthOf(size_t run) const { return runs.lengthOf(run); }
        quint16 slotOf(size_t run) const { return runs.slotOf(run); }
        TextAttributes attributesOf(size_t run) const { return table[slotOf(run)]; }
        Run runAt(size_t run) const { return {RunLength(lengthOf(run)), attributesOf(run)}; }
        void setLength(size_t run, qsizetype length) { runs.setLength(run, length); }
        // The slot of `attributes`, taken when new; none when every slot is
        // in use by other attributes.
        std::optional<quint16> slotFor(TextAttributes attributes);
        // Appends the runs to `out`, unpacked.
        void unpackInto(std::vector<Run>& out) const;
    };
    struct Location {
        size_t block;
        size_t run;
        qsizetype runStart;
    };

    // Short runs take a byte each, so a full block of them is 4 KiB, and
    // what a block costs besides its runs (about 180 bytes of table,
    // pointers, start and allocation) is spread over thousands: at a
    // thousand runs a block it was a fifth of the runs' own bytes, over a
    // megabyte for the nine million runs of a 20 MB minified line. An edit
    // still copies or shifts a few KiB at most.
    static constexpr size_t kMaxRunsPerBlock = 4096;
    // Blocks built front to back are left with room, so an edit inside one
    // rarely splits it.
    static constexpr size_t kBuiltRunsPerBlock = kMaxRunsPerBlock * 3 / 4;
    static_assert(kPlainBlockLength == qsizetype(kBuiltRunsPerBlock) * kMaxRunLength);

    static bool canJoin(const Run& run, qsizetype count, TextAttributes attributes)
    {
        return run.attributes == attributes && run.length + count <= kMaxRunLength;
    }
    // Replaces block `index` with blocks holding `runs` (equal neighbours
    // joined), as many as their count and attributes need; returns how many.
    // For the rare change that needs more slots than a block has.
    size_t replaceBlock(size_t index, const std::vector<Run>& runs);
    // Appends `run` in a block of its own making: never into a block shared
    // by a rewrite.
    void appendBuilt(const Run& run, bool& lastBlockIsShared);

    using Blocks = std::vector<std::shared_ptr<Block>>;
    const Blocks& blocks() const { return m_blocks ? *m_blocks : noBlocks(); }
    static const Blocks& noBlocks();
    // The block list for changing; copied first while another copy shares it.
    Blocks& ownBlocks();
    const Block& block(size_t index) const { return *blocks()[index]; }
    // The block for writing; copied first while another copy shares it.
    Block& writableBlock(size_t index);

    void ensureBlockStarts() const;
    void invalidateBlockStartsFrom(size_t block) const;
    // The blocks after `block` start `delta` further on.
    void shiftBlockStartsAfter(size_t block, qsizetype delta) const;
    Location locate(qsizetype position) const;
    // Makes a run start at `position`; returns its block and run indices
    // (block == block count when position is the end).
    Location splitAt(qsizetype position);
    void splitBlockIfFull(size_t block);
    void coalesce(size_t block, size_t firstRun, size_t lastRun);
    void removeUnits(qsizetype position, qsizetype count);
    void insertUnits(qsizetype position, qsizetype count, TextAttributes attributes);

    std::shared_ptr<Blocks> m_blocks; // null: no blocks
    qsizetype m_length = 0;
    mutable std::vector<qsizetype> blockStarts;
    mutable size_t validBlockStarts = 0;
    // Where the last lookup or change ended, while the runs before it are
    // unchanged: a starting point for the next lookup.
    mutable Location hint {0, 0, 0};
    mutable bool hintValid = false;
};

template <typename Rewrite>
TextStorageAttributeRuns TextStorageAttributeRuns::rewritten(Rewrite&& rewrite) const
{
    TextStorageAttributeRuns result;
    bool lastBlockIsShared = false;
    std::vector<Run> fresh;
    std::vector<Run> oldRuns;
    qsizetype blockStart = 0;
    for (const std::shared_ptr<Block>& old : blocks()) {
        oldRuns.clear();
        old->unpackInto(oldRuns);
        // New runs are held back while they may still equal the block's own;
        // once there are more, they are built into blocks as they come.
        fresh.clear();
        bool differs = false;
        const auto add = [&](const Run& run) {
            if (differs) {
                result.appendBuilt(run, lastBlockIsShared);
                return;
            }
            if (!fresh.empty() && canJoin(fresh.back(), run.length, run.attributes)) {
                fresh.back().length += run.length;
                return;
            }
            fresh.push_back(run);
            if (fresh.size() > oldRuns.size()) {
                differs = true;
                for (const Run& held : fresh)
                    result.appendBuilt(held, lastBlockIsShared);
            }
        };
        rewrite(blockStart, std::as_const(oldRuns), add);
        if (!differs && fresh == oldRuns) {
            result.ownBlocks().push_back(old);
            result.m_length += old->length;
            lastBlockIsShared = true;
        } else if (!differs) {
            for (const Run& held : fresh)
                result.appendBuilt(held, lastBlockIsShared);
        }
        blockStart += old->length;
    }
    if (!lastBlockIsShared && !result.blocks().empty())
        result.ownBlocks().back()->runs.pack();
    result.ensureBlockStarts();
    return result;
}

static_assert(sizeof(TextStorageAttributeRuns::Run) == 4);
