// The line-start index of a TextStorage: the ascending positions at which its
// lines begin. Edits replace a few entries and shift everything after them;
// the shift is kept pending past a movable boundary and only settled between
// the old and the new boundary, so a run of edits in one area of a text with
// millions of lines does not touch every entry each time.
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

class TextStorageLineIndex
{
public:
    TextStorageLineIndex()
        : starts {0}
    {
    }

    // Replaces every entry; `newStarts` begins with 0 and ascends.
    void reset(std::vector<qsizetype> newStarts)
    {
        starts = std::move(newStarts);
        shiftFrom = starts.size();
        shift = 0;
    }

    // Hands every entry over (the pending shift settled) and leaves {0}.
    std::vector<qsizetype> take()
    {
        settleShiftAt(starts.size());
        std::vector<qsizetype> taken = std::exchange(starts, {0});
        shiftFrom = 1;
        shift = 0;
        return taken;
    }

    qsizetype count() const { return qsizetype(starts.size()); }
    qsizetype at(qsizetype index) const
    {
        return starts[size_t(index)] + (size_t(index) >= shiftFrom ? shift : 0);
    }
    // The index of the last start at or before `position` (0 for position 0).
    qsizetype lineFor(qsizetype position) const;
    // The index of the first start at or after `position` (count() if none).
    qsizetype firstAtOrAfter(qsizetype position) const;

    // Entries [from, to) give way to `fresh` (positions in the new text), and
    // the entries from `to` on move by `delta`.
    void replace(qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta);

private:
    void settleShiftAt(size_t boundary);

    std::vector<qsizetype> starts;
    // Entries at and after shiftFrom are stored shift too small.
    size_t shiftFrom = 1;
    qsizetype shift = 0;
};
