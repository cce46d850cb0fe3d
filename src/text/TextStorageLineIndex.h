// The line-start index of a TextStorage: the ascending positions at which its
// lines begin. Edits replace a few entries and shift everything after them;
// the shift is kept pending past a movable boundary and only settled between
// the old and the new boundary, so a run of edits in one area of a text with
// millions of lines does not touch every entry each time.
//
// A line costs four bytes: while positions and the pending shift stay below
// 2^30 (texts of up to 2 GiB of UTF-16), entries are kept in 32 bits, and the
// index widens them to 64 once a text grows past that.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

class TextStorageLineIndex
{
public:
    // Entries are stored in 32 bits while positions and the pending shift
    // stay below `narrowLimit` (at most 2^30; tests lower it).
    TextStorageLineIndex()
        : TextStorageLineIndex(kNarrowLimit)
    {
    }
    explicit TextStorageLineIndex(qsizetype narrowLimit)
        : starts(Narrow {0})
        , narrowLimit(std::min(narrowLimit, kNarrowLimit))
    {
    }

    // Replaces every entry; `newStarts` begins with 0 and ascends.
    void reset(std::vector<qsizetype> newStarts);

    // Hands every entry over (the pending shift settled) and leaves {0}.
    std::vector<qsizetype> take();

    qsizetype count() const
    {
        return std::visit([](const auto& entries) { return qsizetype(entries.size()); }, starts);
    }
    qsizetype at(qsizetype index) const
    {
        return std::visit(
            [&](const auto& entries) {
                return qsizetype(entries[size_t(index)]) + (size_t(index) >= shiftFrom ? shift : 0);
            },
            starts);
    }
    // The index of the last start at or before `position` (0 for position 0).
    qsizetype lineFor(qsizetype position) const;
    // The index of the first start at or after `position` (count() if none).
    qsizetype firstAtOrAfter(qsizetype position) const;

    // Entries [from, to) give way to `fresh` (positions in the new text), and
    // the entries from `to` on move by `delta`.
    void replace(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta);

    // Whether entries take 32 bits; for tests.
    bool isNarrow() const { return std::holds_alternative<Narrow>(starts); }

private:
    using Narrow = std::vector<qint32>;
    using Wide = std::vector<qsizetype>;

public:
    // A stored entry is a position less the pending shift: with both below
    // this, it fits in 32 bits.
    static constexpr qsizetype kNarrowLimit = qsizetype(1) << 30;

private:
    void settleShiftAt(size_t boundary);
    void widen();

    std::variant<Narrow, Wide> starts;
    qsizetype narrowLimit;
    // Entries at and after shiftFrom are stored shift too small.
    size_t shiftFrom = 1;
    qsizetype shift = 0;
};
