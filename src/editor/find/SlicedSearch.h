// A search for the first hit in a long text, run in slices on the thread
// pool and the calling thread at once. The caller's search reports what it
// finds in one slice; the answer is the hit of the first slice (in text
// order) that has one, exactly as one search front to back would give it.
#pragma once

#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace slicedsearch
{

// Slice starts across [from, to): every `sliceLength` units, moved forward
// so that no slice starts inside a surrogate pair or between the CR and LF
// of a line break. The last entry is `to`.
std::vector<qsizetype> sliceBounds(QStringView text, qsizetype from, qsizetype to, qsizetype sliceLength);

// Calls `search(start, end)` for the slices of [from, to) on as many threads
// as the pool has free, and returns the index of the first slice whose call
// returned true, if any. Slices after a slice that returned true may be
// skipped; every slice before it has been searched when this returns.
std::optional<size_t> firstSliceWithHit(const std::vector<qsizetype>& bounds,
    const std::function<bool(size_t slice, qsizetype start, qsizetype end)>& search);

} // namespace slicedsearch
