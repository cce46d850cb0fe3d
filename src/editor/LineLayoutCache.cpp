// Per-pane line layouts and line heights; see LineLayoutCache.h.
#include "editor/LineLayoutCache.h"

#include <algorithm>

LineLayoutCache::LineLayoutCache()
{
    reset(1, 16.0);
}

void LineLayoutCache::reset(int lineCount, double uniformHeight)
{
    // A negative count becomes 0 lines.
    lines = std::max(lineCount, 0);
    uniform = uniformHeight;
    deltas.clear();
    deltaTotal = 0;
    // The tree is freed; addToTree reallocates it when the first delta arrives, and until then
    // lineTop treats every line as uniform.
    tree.clear();
    tree.shrink_to_fit();
    layouts.clear();
    layoutOrder.clear();
}

void LineLayoutCache::addToTree(int line, double delta)
{
    if (tree.empty())
        tree.assign(size_t(lines) + 1, 0.0);
    for (size_t i = size_t(line) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

void LineLayoutCache::rebuildTree()
{
    tree.clear();
    if (deltas.empty())
        return;
    const size_t n = size_t(lines);
    // With few deltas (under one per 32 lines), point updates are cheaper; otherwise the tree is
    // built in one linear pass.
    if (deltas.size() < n / 32) {
        for (const auto& [line, delta] : deltas)
            addToTree(line, delta);
        return;
    }
    tree.assign(n + 1, 0.0);
    for (const auto& [line, delta] : deltas)
        tree[size_t(line) + 1] = delta;
    // Each node adds its sum into its parent, i plus its lowest bit. Ascending order finishes
    // every node before it is pushed, e.g. 1 into 2, then 2 and 3 into 4.
    for (size_t i = 1; i <= n; ++i) {
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree[parent] += tree[i];
    }
}

double LineLayoutCache::lineTop(int line) const
{
    const int clamped = std::clamp(line, 0, lines);
    double sum = clamped * uniform;
    if (!tree.empty()) {
        for (size_t i = size_t(clamped); i > 0; i -= i & (~i + 1))
            sum += tree[i];
    }
    return sum;
}

double LineLayoutCache::height(int line) const
{
    const auto found = deltas.find(line);
    // Lines without their own delta, including out-of-range ones, report the uniform height.
    return found == deltas.end() ? uniform : uniform + found->second;
}

void LineLayoutCache::setHeight(int line, double height)
{
    if (line < 0 || line >= lines)
        return;
    const double delta = height - uniform;
    const auto found = deltas.find(line);
    const double previous = found == deltas.end() ? 0.0 : found->second;
    // An unchanged delta leaves the map and the tree untouched.
    if (delta == previous)
        return;
    // A delta of 0 is erased, so the map holds only lines whose height differs.
    if (delta == 0)
        deltas.erase(found);
    else if (found == deltas.end())
        deltas.emplace(line, delta);
    else
        found->second = delta;
    deltaTotal += delta - previous;
    addToTree(line, delta - previous);
}

// Descends the tree to the greatest count of whole lines whose total height is at most y; that
// count is the index of the line holding y.
int LineLayoutCache::lineAtY(double y) const
{
    const size_t n = size_t(lines);
    if (n == 0 || y <= 0)
        return 0;
    size_t position = 0;
    size_t step = 1;
    // The descent starts at the highest power of two not above the line count.
    while (step * 2 <= n)
        step *= 2;
    double remaining = y;
    for (; step > 0; step /= 2) {
        if (position + step > n)
            continue;
        // The node at position + step covers the lines (position, position + step].
        const double block = double(step) * uniform + (tree.empty() ? 0.0 : tree[position + step]);
        if (block <= remaining) {
            position += step;
            remaining -= block;
        }
    }
    // A y beyond the total height clamps to the last line.
    return int(std::min(position, n - 1));
}

std::vector<std::pair<int, double>> LineLayoutCache::ownHeights() const
{
    std::vector<std::pair<int, double>> heights;
    heights.reserve(deltas.size());
    for (const auto& [line, delta] : deltas)
        heights.emplace_back(line, uniform + delta);
    return heights;
}

// Drops out-of-range and uniform-height entries, then rebuilds the tree in one pass instead of
// updating it once per line.
void LineLayoutCache::restoreOwnHeights(const std::vector<std::pair<int, double>>& heights)
{
    deltas.clear();
    deltaTotal = 0;
    for (const auto& [line, height] : heights) {
        if (line >= 0 && line < lines && height != uniform) {
            deltas[line] = height - uniform;
            deltaTotal += height - uniform;
        }
    }
    rebuildTree();
}

CachedLineLayout* LineLayoutCache::layout(int line) const
{
    const auto found = layouts.find(line);
    return found == layouts.end() ? nullptr : found->second.get();
}

// Passing null removes the layout. A line joins layoutOrder only when its slot was empty, so the
// order records first insertion; dropped lines stay there as stale entries that evict skips.
void LineLayoutCache::setLayout(int line, std::unique_ptr<CachedLineLayout> layout)
{
    if (!layout) {
        layouts.erase(line);
        return;
    }
    auto& slot = layouts[line];
    if (!slot)
        layoutOrder.push_back(line);
    slot = std::move(layout);
}

void LineLayoutCache::dropLayout(int line)
{
    layouts.erase(line);
}

void LineLayoutCache::dropLayouts(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, lines - 1);
    if (first > last || layouts.empty())
        return;
    // A range narrower than the map is erased key by key; otherwise one scan of the map is
    // cheaper.
    if (size_t(last - first) < layouts.size()) {
        for (int line = first; line <= last; ++line)
            layouts.erase(line);
        return;
    }
    for (auto it = layouts.begin(); it != layouts.end();) {
        if (it->first >= first && it->first <= last)
            it = layouts.erase(it);
        else
            ++it;
    }
}

void LineLayoutCache::dropAllLayouts()
{
    layouts.clear();
    layoutOrder.clear();
}

void LineLayoutCache::replaceLines(int first, int removed, int inserted)
{
    first = std::clamp(first, 0, lines);
    removed = std::clamp(removed, 0, lines - first);
    inserted = std::max(inserted, 0);
    const int end = first + removed;
    const int shift = inserted - removed;

    // Layouts: those of the replaced lines go, those after them move.
    if (shift == 0) {
        dropLayouts(first, end - 1);
    } else {
        // Rebuilds the map under shifted keys; layouts of the replaced lines are simply not
        // carried over.
        std::unordered_map<int, std::unique_ptr<CachedLineLayout>> moved;
        moved.reserve(layouts.size());
        for (auto& [line, layout] : layouts) {
            if (line < first)
                moved.emplace(line, std::move(layout));
            else if (line >= end)
                moved.emplace(line + shift, std::move(layout));
        }
        layouts = std::move(moved);
        // The eviction order is only a hint: shifting it keeps it useful.
        for (int& line : layoutOrder) {
            if (line >= end)
                line += shift;
        }
    }

    // Heights: the replaced lines' go, the later ones move with their lines.
    const auto from = deltas.lower_bound(first);
    const auto to = deltas.lower_bound(end);
    // With no shift, only the replaced lines' deltas go, each undone in the tree by a point
    // update.
    if (shift == 0) {
        for (auto it = from; it != to;) {
            const double delta = it->second;
            const int line = it->first;
            it = deltas.erase(it);
            deltaTotal -= delta;
            addToTree(line, -delta);
        }
        return;
    }
    for (auto it = from; it != to; ++it)
        deltaTotal -= it->second;
    std::map<int, double> after;
    for (auto it = to; it != deltas.end(); ++it)
        after.emplace_hint(after.end(), it->first + shift, it->second);
    deltas.erase(from, deltas.end());
    // Moved keys all start at first+inserted, past every kept key below first, so the merge never
    // collides.
    deltas.merge(after);
    // The count changes before the rebuild so the tree is sized for the new line count.
    lines += shift;
    rebuildTree();
}

// Once over the limit, walks the order from oldest and drops layouts until at most half the limit
// remain. Lines in [keepFirst, keepLast] survive and move to the front of the new order, stale
// entries are discarded, and the unvisited rest follows.
void LineLayoutCache::evict(int limit, int keepFirst, int keepLast)
{
    if (layoutCount() <= limit)
        return;
    std::vector<int> kept;
    size_t index = 0;
    for (; index < layoutOrder.size() && layoutCount() > limit / 2; ++index) {
        const int line = layoutOrder[index];
        if (!layouts.count(line))
            continue;
        if (line >= keepFirst && line <= keepLast) {
            kept.push_back(line);
            continue;
        }
        layouts.erase(line);
    }
    kept.insert(kept.end(), layoutOrder.begin() + long(index), layoutOrder.end());
    layoutOrder = std::move(kept);
}
