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
        : m_starts {0}
    {
    }

    // Replaces every entry; `starts` begins with 0 and ascends.
    void reset(std::vector<qsizetype> starts)
    {
        m_starts = std::move(starts);
        m_shiftFrom = m_starts.size();
        m_shift = 0;
    }

    // Hands every entry over (the pending shift settled) and leaves {0}.
    std::vector<qsizetype> take()
    {
        settleShiftAt(m_starts.size());
        std::vector<qsizetype> taken = std::exchange(m_starts, {0});
        m_shiftFrom = 1;
        m_shift = 0;
        return taken;
    }

    qsizetype count() const { return qsizetype(m_starts.size()); }
    qsizetype at(qsizetype index) const
    {
        return m_starts[size_t(index)] + (size_t(index) >= m_shiftFrom ? m_shift : 0);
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

    std::vector<qsizetype> m_starts;
    // Entries at and after m_shiftFrom are stored m_shift too small.
    size_t m_shiftFrom = 1;
    qsizetype m_shift = 0;
};
