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
    if (shift == 0) {
        shiftFrom = boundary;
        return;
    }
    // Entries between the two boundaries change sides; their stored values
    // change so that their effective values stay the same.
    for (size_t i = shiftFrom; i < boundary; ++i)
        starts[i] += shift;
    for (size_t i = boundary; i < shiftFrom; ++i)
        starts[i] -= shift;
    shiftFrom = boundary;
    if (shiftFrom >= starts.size())
        shift = 0;
}

void TextStorageLineIndex::replace(
    qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta)
{
    settleShiftAt(size_t(to));
    shift += delta;
    const auto first = starts.begin() + from;
    const qsizetype removed = to - from;
    const qsizetype common = std::min<qsizetype>(removed, qsizetype(fresh.size()));
    std::copy(fresh.begin(), fresh.begin() + common, first);
    if (removed > common)
        starts.erase(first + common, first + removed);
    else if (qsizetype(fresh.size()) > common)
        starts.insert(first + common, fresh.begin() + common, fresh.end());
    shiftFrom = size_t(from) + fresh.size();
    if (shiftFrom >= starts.size())
        shift = 0;
}
