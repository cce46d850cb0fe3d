// Per-pane line layouts and line heights; see LineLayoutCache.h.
#include "editor/LineLayoutCache.h"

#include <algorithm>

LineLayoutCache::LineLayoutCache()
{
    reset(1, {16.0});
}

void LineLayoutCache::reset(int lineCount, const std::vector<double>& lineHeights)
{
    heights = lineHeights;
    heights.resize(size_t(std::max(lineCount, 0)), lineHeights.empty() ? 16.0 : lineHeights.back());
    layouts.clear();
    layouts.resize(heights.size());
    layoutOrder.clear();
    laidOutCount = 0;
    rebuildTree();
}

void LineLayoutCache::rebuildTree()
{
    const size_t n = heights.size();
    tree.assign(n + 1, 0.0);
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += heights[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree[parent] += tree[i];
    }
}

double LineLayoutCache::lineTop(int line) const
{
    double sum = 0;
    for (size_t i = size_t(std::clamp(line, 0, lineCount())); i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

void LineLayoutCache::setHeight(int line, double height)
{
    const double delta = height - heights[size_t(line)];
    if (delta == 0)
        return;
    heights[size_t(line)] = height;
    for (size_t i = size_t(line) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

int LineLayoutCache::lineAtY(double y) const
{
    const size_t n = heights.size();
    if (n == 0 || y <= 0)
        return 0;
    size_t position = 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    double remaining = y;
    for (; step > 0; step /= 2) {
        if (position + step <= n && tree[position + step] <= remaining) {
            position += step;
            remaining -= tree[position];
        }
    }
    return int(std::min(position, n - 1));
}

void LineLayoutCache::setLayout(int line, std::unique_ptr<CachedLineLayout> layout)
{
    auto& slot = layouts[size_t(line)];
    if (!slot && layout) {
        ++laidOutCount;
        layoutOrder.push_back(line);
    } else if (slot && !layout) {
        --laidOutCount;
    }
    slot = std::move(layout);
}

void LineLayoutCache::dropLayout(int line)
{
    setLayout(line, nullptr);
}

void LineLayoutCache::dropLayouts(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, lineCount() - 1);
    if (first > last || laidOutCount == 0)
        return;
    if (size_t(last - first) < layoutOrder.size()) {
        for (int line = first; line <= last; ++line)
            dropLayout(line);
        return;
    }
    // layoutOrder holds every laid-out line (and possibly stale entries).
    std::vector<int> kept;
    kept.reserve(layoutOrder.size());
    for (const int line : layoutOrder) {
        if (line < 0 || line >= lineCount() || !layouts[size_t(line)])
            continue;
        if (line >= first && line <= last)
            dropLayout(line);
        else
            kept.push_back(line);
    }
    layoutOrder = std::move(kept);
}

void LineLayoutCache::dropAllLayouts()
{
    for (auto& layout : layouts)
        layout.reset();
    layoutOrder.clear();
    laidOutCount = 0;
}

void LineLayoutCache::replaceLines(int first, int removed, const std::vector<double>& insertedHeights)
{
    first = std::clamp(first, 0, lineCount());
    removed = std::clamp(removed, 0, lineCount() - first);
    for (int line = first; line < first + removed; ++line)
        if (layouts[size_t(line)])
            --laidOutCount;
    const int inserted = int(insertedHeights.size());
    if (removed == inserted) {
        // The common edit inside lines: no line moves, the tree is updated
        // in place.
        for (int i = 0; i < inserted; ++i) {
            layouts[size_t(first + i)].reset();
            setHeight(first + i, insertedHeights[size_t(i)]);
        }
        return;
    }
    heights.erase(heights.begin() + first, heights.begin() + first + removed);
    heights.insert(heights.begin() + first, insertedHeights.begin(), insertedHeights.end());
    layouts.erase(layouts.begin() + first, layouts.begin() + first + removed);
    std::vector<std::unique_ptr<CachedLineLayout>> fresh(static_cast<size_t>(inserted));
    layouts.insert(layouts.begin() + first, std::make_move_iterator(fresh.begin()),
        std::make_move_iterator(fresh.end()));
    // Line numbers after the edit moved; the eviction order is only a hint,
    // so shifting it keeps it useful without a scan of the layouts.
    for (int& line : layoutOrder) {
        if (line >= first + removed)
            line += inserted - removed;
    }
    rebuildTree();
}

void LineLayoutCache::evict(int limit, int keepFirst, int keepLast)
{
    if (laidOutCount <= limit)
        return;
    std::vector<int> kept;
    size_t index = 0;
    for (; index < layoutOrder.size() && laidOutCount > limit / 2; ++index) {
        const int line = layoutOrder[index];
        if (line < 0 || line >= lineCount() || !layouts[size_t(line)])
            continue;
        if (line >= keepFirst && line <= keepLast) {
            kept.push_back(line);
            continue;
        }
        layouts[size_t(line)].reset();
        --laidOutCount;
    }
    kept.insert(kept.end(), layoutOrder.begin() + long(index), layoutOrder.end());
    layoutOrder = std::move(kept);
}
