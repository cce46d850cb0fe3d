// Line-start index with a pending shift; see the header.
#include "text/TextStorageLineIndex.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// The first index in [0, count) whose effective value fails `before`.
template <typename Entries, typename Before>
qsizetype partitionPoint(const Entries& entries, size_t shiftFrom, qsizetype shift, Before before)
{
    qsizetype low = 0;
    qsizetype high = qsizetype(entries.size());
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        const qsizetype value = qsizetype(entries[size_t(mid)]) + (size_t(mid) >= shiftFrom ? shift : 0);
        if (before(value))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

} // namespace

void TextStorageLineIndex::reset(std::vector<qsizetype> newStarts)
{
    shiftFrom = newStarts.size();
    shift = 0;
    if (!newStarts.empty() && newStarts.back() >= narrowLimit) {
        starts = std::move(newStarts);
        return;
    }
    Narrow narrow(newStarts.begin(), newStarts.end());
    starts = std::move(narrow);
}

std::vector<qsizetype> TextStorageLineIndex::take()
{
    settleShiftAt(size_t(count()));
    std::vector<qsizetype> taken = std::visit(
        [](auto& entries) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entries)>, Wide>)
                return std::exchange(entries, {});
            else
                return Wide(entries.begin(), entries.end());
        },
        starts);
    starts = Narrow {0};
    shiftFrom = 1;
    shift = 0;
    return taken;
}

qsizetype TextStorageLineIndex::lineFor(qsizetype position) const
{
    const qsizetype after = std::visit(
        [&](const auto& entries) {
            return partitionPoint(
                entries, shiftFrom, shift, [&](qsizetype value) { return value <= position; });
        },
        starts);
    return after > 0 ? after - 1 : 0;
}

qsizetype TextStorageLineIndex::firstAtOrAfter(qsizetype position) const
{
    return std::visit(
        [&](const auto& entries) {
            return partitionPoint(
                entries, shiftFrom, shift, [&](qsizetype value) { return value < position; });
        },
        starts);
}

void TextStorageLineIndex::widen()
{
    if (const Narrow* narrow = std::get_if<Narrow>(&starts)) {
        Wide wide(narrow->begin(), narrow->end());
        starts = std::move(wide);
    }
}

void TextStorageLineIndex::settleShiftAt(size_t boundary)
{
    if (shift == 0) {
        shiftFrom = boundary;
        return;
    }
    // Entries between the two boundaries change sides; their stored values
    // change so that their effective values stay the same.
    std::visit(
        [&](auto& entries) {
            using Entry = typename std::decay_t<decltype(entries)>::value_type;
            for (size_t i = shiftFrom; i < boundary; ++i)
                entries[i] = Entry(entries[i] + shift);
            for (size_t i = boundary; i < shiftFrom; ++i)
                entries[i] = Entry(entries[i] - shift);
            if (boundary >= entries.size())
                shift = 0;
        },
        starts);
    shiftFrom = boundary;
}

void TextStorageLineIndex::replace(
    qsizetype from, qsizetype to, const std::vector<qsizetype>& fresh, qsizetype delta)
{
    if (isNarrow()) {
        // Every value this edit leaves stored or effective must stay below
        // the limit for the entries to stay narrow.
        const qsizetype last = at(count() - 1) + delta;
        if (std::abs(shift + delta) >= narrowLimit || last >= narrowLimit
            || (!fresh.empty() && fresh.back() >= narrowLimit))
            widen();
    }
    settleShiftAt(size_t(to));
    shift += delta;
    std::visit(
        [&](auto& entries) {
            using Entry = typename std::decay_t<decltype(entries)>::value_type;
            const auto first = entries.begin() + from;
            const qsizetype removed = to - from;
            const qsizetype common = std::min<qsizetype>(removed, qsizetype(fresh.size()));
            std::transform(
                fresh.begin(), fresh.begin() + common, first, [](qsizetype v) { return Entry(v); });
            if (removed > common)
                entries.erase(first + common, first + removed);
            else if (qsizetype(fresh.size()) > common)
                entries.insert(first + common, fresh.begin() + common, fresh.end());
            shiftFrom = size_t(from) + fresh.size();
            if (shiftFrom >= entries.size())
                shift = 0;
        },
        starts);
}
