// The display attributes of a TextStorage as runs of equal attributes over
// its units. Runs live in small blocks, each knowing its total length, with a
// lazily rebuilt table of block starts: an edit changes one run's length or a
// few runs inside one or two blocks, and a highlighting pass walking the text
// in order splits blocks near where it writes, so neither rewrites the runs
// of the rest of a large text.
//
// Copies share their blocks; a block is copied only when one side changes
// it while shared. So a copy is cheap to take on the GUI thread and can be
// read on another thread while the original keeps changing.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

struct TextAttributes {
    quint16 color = 0; // index into the storage's palette; 0 is "default"
    bool linkUnderline = false;
    bool operator==(const TextAttributes&) const = default;
};

class TextStorageAttributeRuns
{
public:
    qsizetype length() const { return m_length; }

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

    // Builds runs front to back: `count` units carrying `attributes` follow
    // the last ones (joining the last run when equal).
    void append(qsizetype count, TextAttributes attributes);

private:
    struct Run {
        qsizetype length;
        TextAttributes attributes;
    };
    struct Block {
        qsizetype length = 0;
        std::vector<Run> runs;
    };
    struct Location {
        size_t block;
        size_t run;
        qsizetype runStart;
    };

    static constexpr size_t kMaxRunsPerBlock = 64;

    const Block& block(size_t index) const { return *m_blocks[index]; }
    // The block for writing; copied first while another copy shares it.
    Block& writableBlock(size_t index);

    void ensureBlockStarts() const;
    void invalidateBlockStartsFrom(size_t block) const;
    Location locate(qsizetype position) const;
    // Makes a run start at `position`; returns its block and run indices
    // (block == block count when position is the end).
    Location splitAt(qsizetype position);
    void splitBlockIfFull(size_t block);
    void coalesce(size_t block, size_t firstRun, size_t lastRun);
    void removeUnits(qsizetype position, qsizetype count);
    void insertUnits(qsizetype position, qsizetype count, TextAttributes attributes);

    std::vector<std::shared_ptr<Block>> m_blocks;
    qsizetype m_length = 0;
    mutable std::vector<qsizetype> m_blockStarts;
    mutable size_t m_validBlockStarts = 0;
    // Where the last lookup or change ended, while the runs before it are
    // unchanged: a starting point for the next lookup.
    mutable Location m_hint {0, 0, 0};
    mutable bool m_hintValid = false;
};
