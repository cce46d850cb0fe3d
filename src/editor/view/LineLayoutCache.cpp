// Per-pane line layouts and line heights; see LineLayoutCache.h.
#include "editor/view/LineLayoutCache.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

namespace
{

// Lines per leaf of the height tree: a lookup adds up to this many deltas.
// A tree over every line would take as much memory as the deltas, and its
// rebuild after an edit near the top would touch all of it.
constexpr size_t kTreeBlockLines = 256;

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// Whether a piece may start at `at`: not inside a surrogate pair, nor before
// a combining mark or next to a zero-width joiner (a cut there would split
// what is drawn as one character).
bool isCharacterStart(const TextBlocksSlice& line, qsizetype at)
{
    const QChar c = line[at];
    const QChar before = line[at - 1];
    return !c.isLowSurrogate() && !c.isMark() && c != QChar(0x200D) && before != QChar(0x200D)
        && !(c >= QChar(0xFE00) && c <= QChar(0xFE0F));
}

// Spreads the bits of a rolling hash so that its top bits depend on all of it.
std::uint32_t mixed(std::uint32_t hash)
{
    return hash * 0x9E3779B1u;
}

} // namespace

qsizetype PiecedLine::nextPieceCut(const TextBlocksSlice& line, qsizetype previous)
{
    const qsizetype size = line.size();
    const qsizetype first = previous + kMinPieceUnits;
    if (first >= size)
        return size;
    // A rolling hash of the kCutWindow units before each position: h is the
    // sum of unit * 31^k over them, the newest with k = 0.
    constexpr std::uint32_t kBase = 31;
    std::uint32_t oldestWeight = 1;
    for (qsizetype i = 1; i < kCutWindow; ++i)
        oldestWeight *= kBase;
    std::uint32_t hash = 0;
    for (qsizetype i = first - kCutWindow; i < first; ++i)
        hash = hash * kBase + line[i].unicode();
    // A cut between two characters only where no blank is near: with blanks
    // about, rows wrap after them and so do pieces.
    constexpr qsizetype kBlankReach = 256;
    qsizetype lastBlank = -1;
    for (qsizetype i = std::max(previous, first - kBlankReach); i < first; ++i) {
        if (isBlank(line[i].unicode()))
            lastBlank = i;
    }
    qsizetype lastBlankCut = -1;
    const qsizetype forced = previous + kMaxPieceUnits;
    for (qsizetype at = first; at < size; ++at) {
        const std::uint32_t spread = mixed(hash);
        const bool afterBlank = isBlank(line[at - 1].unicode());
        if (afterBlank)
            lastBlank = at - 1;
        if (afterBlank && !isBlank(line[at].unicode())) {
            if ((spread >> 26) == 0)
                return at;
            lastBlankCut = at;
        } else if ((lastBlank < 0 || at - lastBlank > kBlankReach) && (spread >> 20) == 0
            && isCharacterStart(line, at)) {
            return at;
        }
        if (at >= forced) {
            // No chosen cut in reach: the last place a row could wrap, else
            // the first place a character starts.
            if (lastBlankCut > 0)
                return lastBlankCut;
            if (isCharacterStart(line, at))
                return at;
        }
        hash = (hash - line[at - kCutWindow].unicode() * oldestWeight) * kBase + line[at].unicode();
    }
    return size;
}

int PiecedLine::pieceAt(qsizetype offset) const
{
    const auto after = std::upper_bound(pieces.begin(), pieces.end(), offset,
        [](qsizetype at, const LinePiece& piece) { return at < piece.start; });
    return std::max(0, int(after - pieces.begin()) - 1);
}

double PiecedLine::offset(int index) const
{
    double sum = 0;
    for (int i = 0; i < index && i < count(); ++i)
        sum += pieces[size_t(i)].extent;
    return sum;
}

int PiecedLine::pieceAtOffset(double distance) const
{
    double sum = 0;
    for (int i = 0; i < count(); ++i) {
        sum += pieces[size_t(i)].extent;
        if (distance < sum)
            return i;
    }
    return count() - 1;
}

void PiecedLine::setExtent(int index, double extent)
{
    double& slot = pieces[size_t(index)].extent;
    total += extent - slot;
    slot = extent;
}

void PiecedLine::sumExtents()
{
    total = 0;
    for (const LinePiece& piece : pieces)
        total += piece.extent;
}

void PiecedLine::dropLayouts(qsizetype from, qsizetype to)
{
    if (to < 0)
        to = length;
    const int last = to > from ? pieceAt(to - 1) : pieceAt(from);
    for (int i = pieceAt(from); i <= last; ++i)
        pieces[size_t(i)].layout.reset();
}

int PiecedLine::layoutCount() const
{
    return int(std::count_if(
        pieces.begin(), pieces.end(), [](const LinePiece& piece) { return piece.layout != nullptr; }));
}

void PiecedLine::limitLayouts(int limit, int near)
{
    std::vector<int> laidOut;
    for (int i = 0; i < count(); ++i) {
        if (pieces[size_t(i)].layout)
            laidOut.push_back(i);
    }
    if (int(laidOut.size()) <= limit)
        return;
    // The pieces nearest `near` stay: those the view shows and is moving to.
    std::sort(laidOut.begin(), laidOut.end(),
        [near](int a, int b) { return std::abs(a - near) < std::abs(b - near); });
    for (size_t i = size_t(limit / 2); i < laidOut.size(); ++i)
        pieces[size_t(laidOut[i])].layout.reset();
}

LineLayoutCache::LineLayoutCache()
{
    reset(1, 16.0);
}

void LineLayoutCache::reset(int lineCount, double uniformHeight)
{
    heights = Heights {};
    heights.lines = std::max(lineCount, 0);
    heights.uniform = uniformHeight;
    layouts.clear();
    layoutOrder.clear();
    piecedLines.clear();
}

void LineLayoutCache::addToTree(int line, double delta)
{
    HeightList& tree = heights.tree;
    for (size_t i = size_t(line / kTreeBlockLines) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

void LineLayoutCache::rebuildTreeAfter(int first)
{
    // Node i covers the blocks (i - lowbit(i), i]: the nodes up to the
    // block holding `first` hold only lines before it and stay. A later node
    // is its own block's deltas plus its children i - 1, i - 2, i - 4, ...
    // below lowbit(i), made before it; that is O(n - first) in all, so an
    // edit near the end of a text of millions of lines touches few nodes.
    const size_t n = heights.deltas.size();
    const size_t blocks = (n + kTreeBlockLines - 1) / kTreeBlockLines;
    HeightList& tree = heights.tree;
    tree.resize(blocks + 1); // every entry past `first`'s block is written below
    for (size_t i = size_t(first / kTreeBlockLines) + 1; i <= blocks; ++i) {
        const auto lines = heights.deltas.begin() + qsizetype((i - 1) * kTreeBlockLines);
        double sum = std::accumulate(
            lines, lines + qsizetype(std::min(kTreeBlockLines, n - (i - 1) * kTreeBlockLines)), 0.0);
        const size_t lowest = i & (~i + 1);
        for (size_t step = 1; step < lowest; step <<= 1)
            sum += tree[i - step];
        tree[i] = sum;
    }
}

double LineLayoutCache::lineTop(int line) const
{
    const int clamped = std::clamp(line, 0, heights.lines);
    double sum = clamped * heights.uniform;
    if (heights.tree.empty())
        return sum;
    const size_t block = size_t(clamped) / kTreeBlockLines;
    for (size_t i = block; i > 0; i -= i & (~i + 1))
        sum += heights.tree[i];
    for (size_t i = block * kTreeBlockLines; i < size_t(clamped); ++i)
        sum += heights.deltas[i];
    return sum;
}

void LineLayoutCache::setHeight(int line, double height)
{
    if (line < 0 || line >= heights.lines)
        return;
    const double delta = height - heights.uniform;
    if (heights.deltas.empty()) {
        if (delta == 0)
            return;
        // Fresh zero pages: only the slots written below are touched.
        heights.deltas = HeightList(size_t(heights.lines));
        heights.tree = HeightList((size_t(heights.lines) + kTreeBlockLines - 1) / kTreeBlockLines + 1);
    }
    double& slot = heights.deltas[size_t(line)];
    if (slot == delta)
        return;
    addToTree(line, delta - slot);
    heights.deltaTotal += delta - slot;
    slot = delta;
}

int LineLayoutCache::lineAtY(double y) const
{
    const size_t n = size_t(heights.lines);
    if (n == 0 || y <= 0)
        return 0;
    const bool uniformOnly = heights.tree.empty();
    // Down the tree to the last whole block that ends at or above y, then
    // line by line through the next one.
    const size_t blocks = (n + kTreeBlockLines - 1) / kTreeBlockLines;
    size_t position = 0;
    size_t step = 1;
    while (step * 2 <= blocks)
        step *= 2;
    double remaining = y;
    for (; step > 0; step /= 2) {
        if (position + step > blocks)
            continue;
        // The node at position + step covers the blocks (position, position + step].
        const size_t lines = std::min((position + step) * kTreeBlockLines, n) - position * kTreeBlockLines;
        const double extent
            = double(lines) * heights.uniform + (uniformOnly ? 0.0 : heights.tree[position + step]);
        if (extent <= remaining) {
            position += step;
            remaining -= extent;
        }
    }
    size_t line = position * kTreeBlockLines;
    for (; line < n; ++line) {
        const double height = heights.uniform + (uniformOnly ? 0.0 : heights.deltas[line]);
        if (height > remaining)
            break;
        remaining -= height;
    }
    return int(std::min(line, n - 1));
}

LineLayoutCache::Heights LineLayoutCache::takeHeights()
{
    Heights taken = std::move(heights);
    heights = Heights {};
    heights.lines = taken.lines;
    heights.uniform = taken.uniform;
    return taken;
}

void LineLayoutCache::restoreHeights(Heights&& taken)
{
    if (taken.lines != heights.lines || taken.uniform != heights.uniform)
        return;
    heights = std::move(taken);
}

CachedLineLayout* LineLayoutCache::layout(int line) const
{
    const auto found = layouts.find(line);
    return found == layouts.end() ? nullptr : found->second.get();
}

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
    if (PiecedLine* pieces = pieced(line))
        pieces->dropLayouts();
}

PiecedLine* LineLayoutCache::pieced(int line) const
{
    const auto found = piecedLines.find(line);
    return found == piecedLines.end() ? nullptr : found->second.get();
}

int LineLayoutCache::laidOutPieceCount() const
{
    int count = 0;
    for (const auto& [line, pieces] : piecedLines)
        count += pieces->layoutCount();
    return count;
}

void LineLayoutCache::setPieced(int line, std::unique_ptr<PiecedLine> pieced)
{
    if (pieced)
        piecedLines[line] = std::move(pieced);
    else
        piecedLines.erase(line);
}

void LineLayoutCache::dropLayouts(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, heights.lines - 1);
    for (auto& [line, pieces] : piecedLines) {
        if (line >= first && line <= last)
            pieces->dropLayouts();
    }
    if (first > last || layouts.empty())
        return;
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
    for (auto& [line, pieces] : piecedLines)
        pieces->dropLayouts();
}

void LineLayoutCache::replaceLines(int first, int removed, int inserted)
{
    first = std::clamp(first, 0, heights.lines);
    removed = std::clamp(removed, 0, heights.lines - first);
    inserted = std::max(inserted, 0);
    if (first == 0 && removed == heights.lines) {
        // A whole new text: nothing of the old one is kept.
        reset(inserted, heights.uniform);
        return;
    }
    const int end = first + removed;
    const int shift = inserted - removed;

    // Pieces and layouts: those of the replaced lines go, those after them move.
    if (!piecedLines.empty()) {
        std::unordered_map<int, std::unique_ptr<PiecedLine>> moved;
        for (auto& [line, pieces] : piecedLines) {
            if (line < first)
                moved.emplace(line, std::move(pieces));
            else if (line >= end)
                moved.emplace(line + shift, std::move(pieces));
        }
        piecedLines = std::move(moved);
    }
    if (shift == 0) {
        dropLayouts(first, end - 1);
    } else {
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
    heights.lines += shift;
    HeightList& deltas = heights.deltas;
    if (deltas.empty())
        return;
    for (int line = first; line < end; ++line)
        heights.deltaTotal -= deltas[size_t(line)];
    if (shift == 0) {
        for (int line = first; line < end; ++line) {
            if (deltas[size_t(line)] != 0) {
                addToTree(line, -deltas[size_t(line)]);
                deltas[size_t(line)] = 0;
            }
        }
        return;
    }
    deltas.erase(deltas.begin() + first, deltas.begin() + end);
    deltas.insert(deltas.begin() + first, size_t(inserted), 0.0);
    rebuildTreeAfter(first);
}

void LineLayoutCache::evict(int limit, int keepFirst, int keepLast)
{
    // Long lines keep their cuts and heights; their layouts go once many of
    // them were shown (each keeps some of its own, see limitLayouts).
    constexpr size_t kPiecedLinesLaidOut = 16;
    if (piecedLines.size() > kPiecedLinesLaidOut) {
        for (auto& [line, pieces] : piecedLines) {
            if (line < keepFirst || line > keepLast)
                pieces->dropLayouts();
        }
    }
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
