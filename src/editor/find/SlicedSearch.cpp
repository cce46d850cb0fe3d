// Sliced searches; see SlicedSearch.h.
#include "editor/find/SlicedSearch.h"

#include "text/Workers.h"

#include <algorithm>
#include <atomic>
#include <climits>

namespace slicedsearch
{

std::vector<qsizetype> sliceBounds(QStringView text, qsizetype from, qsizetype to, qsizetype sliceLength)
{
    std::vector<qsizetype> bounds {from};
    const qsizetype step = std::max<qsizetype>(sliceLength, 1);
    for (qsizetype start = from + step; start < to; start += step) {
        qsizetype at = start;
        while (at < to
            && ((text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
                || (text[at] == QLatin1Char('\n') && text[at - 1] == QLatin1Char('\r'))))
            ++at;
        if (at < to && at > bounds.back())
            bounds.push_back(at);
        start = std::max(start, at);
    }
    bounds.push_back(std::max(to, from));
    return bounds;
}

namespace
{

// What the threads of one search share. Slices are handed out in text order,
// so once slice k has a hit every slice before it is taken, and later ones
// need not run.
struct SliceRun {
    const std::vector<qsizetype>& bounds;
    const std::function<bool(size_t, qsizetype, qsizetype)>& search;
    std::atomic<size_t> next {0};
    std::atomic<size_t> firstHit;

    SliceRun(
        const std::vector<qsizetype>& bounds, const std::function<bool(size_t, qsizetype, qsizetype)>& search)
        : bounds(bounds)
        , search(search)
        , firstHit(bounds.size())
    {
    }

    void work()
    {
        const size_t slices = bounds.size() - 1;
        for (;;) {
            const size_t slice = next.fetch_add(1);
            if (slice >= slices || slice > firstHit.load())
                return;
            if (!search(slice, bounds[slice], bounds[slice + 1]))
                continue;
            size_t known = firstHit.load();
            while (slice < known && !firstHit.compare_exchange_weak(known, slice)) { }
        }
    }
};

} // namespace

std::optional<size_t> firstSliceWithHit(
    const std::vector<qsizetype>& bounds, const std::function<bool(size_t, qsizetype, qsizetype)>& search)
{
    if (bounds.size() < 2)
        return std::nullopt;
    const size_t slices = bounds.size() - 1;
    SliceRun run(bounds, search);
    // Free threads of the pool help; the calling thread searches too, so the
    // search ends even when the pool is busy with long work.
    workers::runWithFreeHelpers(int(std::min<size_t>(slices - 1, INT_MAX)), [&run] { run.work(); });
    const size_t hit = run.firstHit.load();
    return hit < slices ? std::optional<size_t>(hit) : std::nullopt;
}

} // namespace slicedsearch
