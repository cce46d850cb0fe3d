// Line-start index with a pending shift; see the header.
#include "text/TextStorageLineIndex.h"

qsizetype TextStorageLineIndex::lineFor(qsizetype position) const
{
    // Upper bound on the effective values, minus one.
    qsizetype low = 0;
    qsizetype high = count();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (at(mid) <= position)
            low = mid + 1;
        else
            high = mid;
    }
    return low > 0 ? low - 1 : 0;
}

qsizetype TextStorageLineIndex::firstAtOrAfter(qsizetype position) const
{
    qsizetype low = 0;
    qsizetype high = count();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (at(mid) < position)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

void TextStorageLineIndex::settleShiftAt(size_t boundary)
{
    if (m_shift == 0) {
        m_shiftFrom = boundary;
        return;
    }
    // Entries between the two boundaries change sides; their stored values
    // change so that their effective values stay the same.
    for (size_t i = m_shiftFrom; i < boundary; ++i)
        m_starts[i] += m_shift;
    for (size_t i = boundary; i < m_shiftFrom; ++i)
        m_starts[i] -= m_shift;
    m_shiftFrom = boundary;
    if (m_shiftFrom >= m_starts.size())
        m_shift = 0;
}

void TextStorageLineIndex::replace(
    qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta)
{
    settleShiftAt(size_t(to));
    m_shift += delta;
    const auto first = m_starts.begin() + from;
    const qsizetype removed = to - from;
    const qsizetype common = std::min<qsizetype>(removed, qsizetype(fresh.size()));
    std::copy(fresh.begin(), fresh.begin() + common, first);
    if (removed > common)
        m_starts.erase(first + common, first + removed);
    else if (qsizetype(fresh.size()) > common)
        m_starts.insert(first + common, fresh.begin() + common, fresh.end());
    m_shiftFrom = size_t(from) + fresh.size();
    if (m_shiftFrom >= m_starts.size())
        m_shift = 0;
}
