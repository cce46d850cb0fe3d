// Per-pane line layouts and line heights; see LineLayoutCache.h.
#include "editor/view/LineLayoutCache.h"

#include "text/Workers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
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
bool isCharacterStart(QStringView line, qsizetype at)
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

qsizetype rowTextStart(const QTextLayout& layout, int row)
{
    const qsizetype start = layout.lineAt(row).textStart();
    if (layout.preeditAreaText().isEmpty() || start <= layout.preeditAreaPosition())
        return start;
    return std::max<qsizetype>(start - layout.preeditAreaText().size(), layout.preeditAreaPosition());
}

int firstRowFrom(const QTextLayout& layout, qsizetype offset)
{
    int low = 0;
    int high = layout.lineCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (rowTextStart(layout, middle) < offset)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

int PiecedLine::countFor(qsizetype length)
{
    if (length < kPieceUnits + kCutReach)
        return 1;
    return int(1 + (length - kCutReach) / kPieceUnits);
}

qsizetype PiecedLine::cutStart(const TextBlocksSlice& line, int index)
{
    if (index <= 0)
        return 0;
    const qsizetype place = qsizetype(index) * kPieceUnits;
    const qsizetype from = place - kCutReach;
    const qsizetype to = std::min(place + kCutReach, line.size());
    // The units in reach and the window before it, read once: `units[i]`
    // is the line's unit at `first + i`.
    const qsizetype first = from - kCutWindow;
    QString scratch;
    const QStringView units = line.view(first, to - first, scratch);
    const auto unitAt = [&](qsizetype at) { return units[at - first]; };
    // A rolling hash of the kCutWindow units before each position: h is the
    // sum of unit * 31^k over them, the newest with k = 0. The best place in
    // reach wins, so a cut stays with its text when the text shifts by less
    // than the distance between it and the edges of its reach.
    constexpr std::uint32_t kBase = 31;
    std::uint32_t oldestWeight = 1;
    for (qsizetype i = 1; i < kCutWindow; ++i)
        oldestWeight *= kBase;
    std::uint32_t hash = 0;
    for (qsizetype i = from - kCutWindow; i < from; ++i)
        hash = hash * kBase + unitAt(i).unicode();
    qsizetype best = from;
    std::uint64_t bestScore = 0;
    QChar before = unitAt(from - 1);
    for (qsizetype at = from; at < to; ++at) {
        const QChar here = unitAt(at);
        // After a blank rows wrap anyway; elsewhere only between characters.
        const std::uint64_t rank = !isCharacterStart(units, at - first) ? 0
            : isBlank(before.unicode()) && !isBlank(here.unicode())     ? 2
                                                                        : 1;
        const std::uint64_t score = rank << 32 | mixed(hash);
        if (at == from || score > bestScore) {
            best = at;
            bestScore = score;
        }
        hash = (hash - unitAt(at - kCutWindow).unicode() * oldestWeight) * kBase + here.unicode();
        before = here;
    }
    return best;
}

quint64 PiecedLine::nextVersion()
{
    // Cuts and edits happen on the thread that shows the line.
    static quint64 last = 0;
    return ++last;
}

LinePiece& PiecedLine::piece(int index) const
{
    const auto found = known.find(index);
    if (found != known.end())
        return found->second;
    Q_ASSERT(text);
    LinePiece made;
    made.start = cutStart(*text, index);
    return known.emplace(index, std::move(made)).first->second;
}

int PiecedLine::pieceAt(qsizetype offset) const
{
    // Piece i starts within kCutReach of i * kPieceUnits: at most two starts
    // decide which piece holds the offset.
    if (pieceCount == 1 || offset < kPieceUnits - kCutReach)
        return 0;
    const int guess = int(std::min<qsizetype>(offset / kPieceUnits, pieceCount - 1));
    if (guess + 1 < pieceCount && offset >= qsizetype(guess + 1) * kPieceUnits - kCutReach
        && piece(guess + 1).start <= offset)
        return guess + 1;
    return piece(guess).start <= offset ? guess : guess - 1;
}

void PiecedLine::buildTree()
{
    const size_t n = extents.size();
    tree.assign(n + 1, 0.0);
    total = 0;
    for (size_t i = 1; i <= n; ++i) {
        tree[i] += extents[i - 1];
        total += extents[i - 1];
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree[parent] += tree[i];
    }
}

double PiecedLine::offset(int index) const
{
    double sum = 0;
    for (size_t i = size_t(std::clamp(index, 0, pieceCount)); i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

int PiecedLine::pieceAtOffset(double distance) const
{
    // Down the tree to the pieces that end at or before the distance.
    const size_t n = extents.size();
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    size_t position = 0;
    double remaining = distance;
    for (; step > 0; step /= 2) {
        if (position + step <= n && tree[position + step] <= remaining) {
            position += step;
            remaining -= tree[position];
        }
    }
    return std::min(int(position), pieceCount - 1);
}

void PiecedLine::setExtent(int index, double extent)
{
    const double delta = extent - extents[size_t(index)];
    if (delta == 0)
        return;
    extents[size_t(index)] = extent;
    total += delta;
    for (size_t i = size_t(index) + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
}

qsizetype PiecedLine::endBound(std::map<int, LinePiece>::const_iterator at) const
{
    const int next = at->first + 1;
    if (next >= pieceCount)
        return length;
    const auto after = std::next(at);
    if (after != known.end() && after->first == next)
        return after->second.start;
    return std::min(qsizetype(next) * kPieceUnits + kCutReach, length);
}

qsizetype PiecedLine::layoutEndBound(std::map<int, LinePiece>::const_iterator at) const
{
    const qsizetype end = endBound(at);
    const qsizetype bound
        = at->first + 1 >= pieceCount ? end : reachPast(end, overhang, at->second.longerReach, length);
    return std::max(bound, at->second.endsAt);
}

std::vector<std::pair<int, qsizetype>> PiecedLine::shownStartsAfter(int from) const
{
    std::vector<std::pair<int, qsizetype>> shown;
    for (auto it = known.upper_bound(from); it != known.end(); ++it) {
        const LinePiece& piece = it->second;
        if (piece.shown && piece.shownFrom >= 0 && !piece.placedBeforeEdit)
            shown.emplace_back(it->first, piece.shownFrom);
    }
    return shown;
}

void PiecedLine::dropLayouts(qsizetype from, qsizetype to)
{
    if (to < 0) {
        for (auto& [index, piece] : known)
            piece.dropLayout();
        return;
    }
    const qsizetype last = std::max(from, to - 1);
    int firstDropped = pieceCount;
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it->second.layout && it->second.start <= last && layoutEndBound(it) > from) {
            // Where its rows meet those of the pieces around it is found again.
            it->second.dropLayout();
            it->second.shownFrom = -1;
            it->second.chained = false;
            it->second.longerReach = 0;
            it->second.shown = false;
            firstDropped = std::min(firstDropped, it->first);
            const auto after = std::next(it);
            if (after != known.end() && after->first == it->first + 1) {
                after->second.shownFrom = -1;
                after->second.shown = false;
            }
        }
    }
    // A chained piece's rows follow from those before it: they go too.
    for (auto it = known.upper_bound(firstDropped); it != known.end(); ++it) {
        LinePiece& piece = it->second;
        if (piece.chained) {
            piece.dropLayout();
            piece.shownFrom = -1;
            piece.chained = false;
            piece.longerReach = 0;
            piece.shown = false;
        }
    }
}

void PiecedLine::dropPaintRuns(qsizetype from, qsizetype to)
{
    const qsizetype last = std::max(from, to - 1);
    for (auto it = known.begin(); it != known.end(); ++it) {
        if (it->second.layout && it->second.start <= last && layoutEndBound(it) > from)
            it->second.layout->paintRuns.reset();
    }
}

int PiecedLine::layoutCount() const
{
    return int(std::count_if(
        known.begin(), known.end(), [](const auto& entry) { return entry.second.layout != nullptr; }));
}

void PiecedLine::limitLayouts(int limit, int near)
{
    // Each call follows at most one new layout: the known pieces are looked
    // over only once as many calls came since as could have passed the limit.
    ++limitCallsSinceCount;
    if (laidOutAtLastCount + limitCallsSinceCount > limit) {
        std::vector<int> laidOut;
        for (const auto& [index, piece] : known) {
            if (piece.layout)
                laidOut.push_back(index);
        }
        if (int(laidOut.size()) > limit) {
            // The pieces nearest `near` stay: those the view shows and is moving to.
            std::sort(laidOut.begin(), laidOut.end(),
                [near](int a, int b) { return std::abs(a - near) < std::abs(b - near); });
            for (size_t i = size_t(limit / 2); i < laidOut.size(); ++i)
                known[laidOut[i]].dropLayout();
            laidOut.resize(size_t(limit / 2));
        }
        laidOutAtLastCount = int(laidOut.size());
        limitCallsSinceCount = 0;
    }
    // Starts are found again in a moment; those of pieces far from the view
    // (that bound no laid-out piece) go once there are many. Chained pieces
    // stay: where their rows start was found from the pieces before them,
    // or guessed, and found again would show other rows. Looked over only
    // when the known starts
    // doubled since, so a line of thousands of chained pieces is not walked
    // at every layout.
    constexpr size_t kKnownStarts = 1024;
    if (known.size() <= std::max(kKnownStarts, 2 * knownAfterForgetting))
        return;
    for (auto it = known.begin(); it != known.end();) {
        const bool boundsLayout = it->first > 0 && known.count(it->first - 1) && known[it->first - 1].layout;
        const LinePiece& piece = it->second;
        if (!piece.layout && !piece.chained && !piece.shown && !boundsLayout
            && std::abs(it->first - near) > 2)
            it = known.erase(it);
        else
            ++it;
    }
    knownAfterForgetting = known.size();
}

void PiecedLine::keepWalkedPast(
    const std::vector<WalkedPiece>& walked, qsizetype offset, qsizetype removed, qsizetype inserted)
{
    // A row start and a height hold where the text they were found from is
    // the same: past the edit, moved by its length; before it, where the
    // rows reach no nearer to it than a layout reaches past a cut.
    const qsizetype delta = inserted - removed;
    const qsizetype editEnd = offset + removed;
    const qsizetype margin = std::max(overhang, kCutReach);
    const qsizetype walkedTo = exact.empty() ? -1 : exact.back().cut;
    auto kept = std::make_shared<WalkedBeforeEdit>();
    // A run of consecutive pieces; one whose successor is not kept with it
    // loses its height.
    const auto keepRun = [&](const WalkedPiece* first, const WalkedPiece* end) {
        bool previousKept = false;
        for (const WalkedPiece* piece = first; piece != end; ++piece) {
            const bool after = piece->cut >= editEnd;
            const bool before = !after && piece->start + margin < offset;
            if (!(after || (before && piece->cut > walkedTo))) {
                if (previousKept)
                    kept->back().extent = -1;
                previousKept = false;
                continue;
            }
            // The rows of the last piece before the edit reach into it.
            if (after && previousKept && kept->back().cut < offset)
                kept->back().extent = -1;
            WalkedPiece moved = *piece;
            if (after) {
                moved.cut += delta;
                moved.start += delta;
            }
            kept->push_back(moved);
            previousKept = true;
        }
        if (previousKept && !kept->back().last)
            kept->back().extent = -1;
    };
    // The pieces walked, then those kept from earlier edits past them (the
    // walk had not reached them again); in order of their cuts either way.
    keepRun(walked.data(), walked.data() + walked.size());
    if (beforeEdit) {
        const qsizetype walkedBefore = walked.empty() ? -1 : walked.back().cut;
        const auto first = std::partition_point(beforeEdit->begin(), beforeEdit->end(),
            [&](const WalkedPiece& piece) { return piece.cut <= walkedBefore; });
        keepRun(beforeEdit->data() + (first - beforeEdit->begin()), beforeEdit->data() + beforeEdit->size());
    }
    if (kept->empty())
        beforeEdit.reset();
    else
        beforeEdit = std::move(kept);
}

// An edit as the pieces follow it: where it is, the line before it, and
// which pieces it leaves as they were.
struct PiecedLine::Edit {
    qsizetype offset = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
    qsizetype delta = 0;
    qsizetype oldLength = 0;
    int oldCount = 0;
    // Pieces before it, whose cuts stay (see startEdit).
    int kept = 0;
    // Past it, pieces move by about this many places.
    int shift = 0;
    bool small = false;
    // The last piece whose cut is in reach of its end.
    int touchedLast = 0;
    // A keystroke leaves every piece in its place (see EditedExtents).
    bool inPlace = false;
};

// The extents after an edit. A keystroke changes only the extents of the
// few pieces it touched, each in the tree on its own, so a key in a line of
// thousands of pieces costs what those few cost. Other edits set every
// extent and build the tree again.
class PiecedLine::EditedExtents
{
public:
    EditedExtents(PiecedLine& pieces, const Edit& edit, double estimate)
        : pieces(pieces)
        , inPlace(edit.inPlace)
    {
        if (!inPlace)
            old = std::exchange(pieces.extents, std::vector<double>(size_t(pieces.pieceCount), estimate));
    }
    double before(int index) const { return (inPlace ? pieces.extents : old)[size_t(index)]; }
    void set(int index, double extent)
    {
        if (inPlace)
            changed.emplace_back(index, extent);
        else
            pieces.extents[size_t(index)] = extent;
    }
    void apply()
    {
        if (!inPlace) {
            pieces.buildTree();
            return;
        }
        for (const auto& [index, extent] : changed)
            pieces.setExtent(index, extent);
    }

private:
    PiecedLine& pieces;
    bool inPlace;
    std::vector<double> old;
    std::vector<std::pair<int, double>> changed;
};

PiecedLine::Edit PiecedLine::startEdit(
    const TextBlocksSlice& line, qsizetype offset, qsizetype removed, qsizetype inserted)
{
    Edit edit;
    edit.offset = offset;
    edit.removed = removed;
    edit.inserted = inserted;
    edit.delta = inserted - removed;
    edit.oldLength = length;
    edit.oldCount = pieceCount;
    // The layouts kept are counted at the next limit.
    laidOutAtLastCount = kForceCount;
    text = line;
    length = line.size();
    pieceCount = countFor(length);
    version = nextVersion();
    // Cut i depends only on the units in reach of i * kPieceUnits (and the
    // kCutWindow before them): the pieces whose next cut is wholly before
    // the edit stay as they were.
    edit.kept
        = offset >= kCutReach ? int(std::min<qsizetype>((offset - kCutReach) / kPieceUnits, pieceCount)) : 0;
    edit.shift = int(std::llround(double(edit.delta) / double(kPieceUnits)));
    edit.small = std::abs(edit.delta) < kPieceUnits / 2;
    edit.touchedLast
        = int(std::min<qsizetype>((offset + inserted + 2 * kCutReach) / kPieceUnits, pieceCount - 1));
    edit.inPlace = edit.small && pieceCount == edit.oldCount;
    return edit;
}

void PiecedLine::keepWalkedRows(const Edit& edit)
{
    // Row starts walked from the line's start hold up to the edit, less
    // the row past each that decided it; those after it are walked again.
    const std::vector<WalkedPiece> walked = std::exchange(exact, {});
    for (size_t i = 0; i < walked.size() && int(i) <= edit.kept && int(i) < pieceCount
         && (i == 0 || walked[i].start + std::max(overhang, kCutReach) < edit.offset);
         ++i)
        exact.push_back({walked[i].cut, walked[i].start, -1, int(i) + 1 == pieceCount});
    // The kept pieces' heights hold but for the last one's, whose rows run
    // up to the next piece, walked again.
    for (size_t i = 0; i + 1 < exact.size(); ++i)
        exact[i].extent = walked[i].extent;
    keepWalkedPast(walked, edit.offset, edit.removed, edit.inserted);
}

void PiecedLine::carryExtents(const Edit& edit, EditedExtents& extents, double estimate)
{
    // A piece a keystroke touched keeps its extent until it is laid out
    // again: an estimate counts units, not where its words wrap or where
    // its rows meet the next piece's. After a larger short edit its
    // measured extent is its least. In place, each piece keeps its own.
    if (edit.inPlace)
        return;
    for (int i = 0; i < pieceCount; ++i) {
        const int from = i < edit.kept || edit.small ? i : i - edit.shift;
        if (from < 0 || from >= edit.oldCount)
            continue;
        const bool touched = i >= edit.kept && i <= edit.touchedLast;
        if (!touched)
            extents.set(i, extents.before(from));
        else if (edit.small)
            extents.set(i, std::max(estimate, extents.before(from)));
    }
}

std::pair<int, int> PiecedLine::carryLayouts(
    std::map<int, LinePiece>& old, const Edit& edit, EditedExtents& extents)
{
    const qsizetype offset = edit.offset;
    // A piece wholly before or after the edit keeps its layout where its
    // cuts are found again around its text.
    int lostFirst = pieceCount;
    int lostEnd = 0;
    const auto lose = [&](int index) {
        lostFirst = std::min(lostFirst, index);
        lostEnd = std::max(lostEnd, index + 1);
    };
    for (auto it = old.begin(); it != old.end(); ++it) {
        const int index = it->first;
        LinePiece& piece = it->second;
        const auto after = std::next(it);
        const qsizetype end = index + 1 >= edit.oldCount      ? edit.oldLength
            : after != old.end() && after->first == index + 1 ? after->second.start
                                                              : -1;
        // Where the piece's layout ends: past the piece by the overhang.
        const qsizetype endOrBound
            = end >= 0 ? end : std::min(qsizetype(index + 1) * kPieceUnits + kCutReach, edit.oldLength);
        const qsizetype reach = std::max(index + 1 >= edit.oldCount
                ? endOrBound
                : reachPast(endOrBound, overhang, piece.longerReach, edit.oldLength),
            piece.endsAt);
        // The first piece whose next cut is in reach of the edit keeps its
        // own cut too, and where its rows meet the piece before's while the
        // edit is past the layout before's reach over that cut.
        const bool meetingKept = index == edit.kept && index < pieceCount && piece.shownFrom >= 0
            && offset >= piece.start + overhang;
        if (index < edit.kept || meetingKept) {
            // Its cut stays, and where its rows meet the piece before; its
            // layout only while the edit is past what that holds.
            if (piece.layout && reach > offset) {
                piece.dropLayout();
                piece.longerReach = 0;
                lose(index);
            }
            known.emplace(index, std::move(piece));
            continue;
        }
        if (!piece.layout)
            continue;
        int moved = -1;
        qsizetype start = piece.start;
        qsizetype newEnd = end;
        // Where its rows meet those of the piece before holds while the text
        // of both layouts (from the cut before to the overhang) is kept.
        qsizetype shownFrom = -1;
        if (end >= 0 && reach <= offset) {
            moved = index;
            shownFrom = piece.shownFrom;
        } else if (end >= 0 && piece.layoutStart() >= offset + edit.removed) {
            // Its layout's text is past the edit (a chained one's may begin
            // past it while its cut lies before it).
            if (piece.start >= offset + edit.removed)
                start += edit.delta;
            newEnd += edit.delta;
            moved = int((start + kCutReach) / kPieceUnits);
            // Kept until the rows of the piece before, laid out anew, say
            // otherwise (see placedBeforeEdit).
            if (piece.shownFrom >= 0)
                shownFrom = piece.shownFrom + edit.delta;
        }
        // A chained piece's layout begins where its rows do: kept with them.
        if (moved >= 0 && moved < pieceCount && this->piece(moved).start == start
            && this->end(moved) == newEnd && (!piece.chained || shownFrom >= 0)) {
            LinePiece& target = known[moved];
            target.layout = std::move(piece.layout);
            target.longerReach = piece.longerReach;
            target.shownFrom = moved > 0 ? shownFrom : 0;
            target.chained = piece.chained;
            target.shown = piece.shown;
            target.endsAt = piece.endsAt < 0 || reach <= offset ? piece.endsAt : piece.endsAt + edit.delta;
            // Where its rows start follows from the rows of the edited piece.
            target.placedBeforeEdit = moved > 0 && piece.layoutStart() >= offset;
            extents.set(moved, extents.before(index));
            continue;
        }
        lose(std::clamp(index + (piece.start >= offset ? edit.shift : 0), 0, pieceCount - 1));
    }
    // Pieces the longer line adds at its end had no layout to keep: what
    // they show was drawn by the piece before them.
    if (pieceCount > edit.oldCount) {
        lostFirst = std::min(lostFirst, edit.oldCount - 1);
        lostEnd = pieceCount;
    }
    return {std::min(lostFirst, lostEnd), lostEnd};
}

std::pair<int, int> PiecedLine::editWith(
    const TextBlocksSlice& line, qsizetype offset, qsizetype removed, qsizetype inserted, double estimate)
{
    std::map<int, LinePiece> old = std::exchange(known, {});
    const Edit edit = startEdit(line, offset, removed, inserted);
    keepWalkedRows(edit);
    EditedExtents extents(*this, edit, estimate);
    carryExtents(edit, extents, estimate);
    const std::pair<int, int> lost = carryLayouts(old, edit, extents);
    extents.apply();
    return lost;
}

LineLayoutCache::LineLayoutCache()
{
    reset(1, 16.0);
}

void LineLayoutCache::reset(int lineCount, double uniformHeight)
{
    // A height table of millions of lines takes milliseconds to give back
    // to the system: not on the thread that paints.
    constexpr size_t kFreedHereBytes = size_t(1) << 20;
    Heights old = std::exchange(heights, Heights {});
    heights.lines = std::max(lineCount, 0);
    heights.uniform = uniformHeight;
    if ((old.deltas.capacity() + old.tree.capacity()) * sizeof(double) >= kFreedHereBytes) {
        // A text that had a table is followed by one that will (Replace All,
        // its undo). The new table is mapped before the worker unmaps the
        // old one: mapping while another thread unmaps waits for it.
        allocateHeights();
        workers::releaseOnWorker(std::move(old));
    }
    layouts.clear();
    layoutOrder.clear();
    piecedLines.clear();
}

void LineLayoutCache::allocateHeights()
{
    // Fresh zero pages: only the slots written later are touched.
    heights.deltas = HeightList(size_t(heights.lines));
    heights.tree = HeightList((size_t(heights.lines) + kTreeBlockLines - 1) / kTreeBlockLines + 1);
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
        allocateHeights();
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

int LineLayoutCache::lineOfPieces(const PiecedLine* pieces) const
{
    for (const auto& [line, held] : piecedLines) {
        if (held.get() == pieces)
            return line;
    }
    return -1;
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

void LineLayoutCache::dropPaintRuns(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, heights.lines - 1);
    for (auto& [line, pieces] : piecedLines) {
        if (line >= first && line <= last)
            pieces->dropPaintRuns(0, pieces->lineLength());
    }
    if (first > last || layouts.empty())
        return;
    if (size_t(last - first) < layouts.size()) {
        for (int line = first; line <= last; ++line) {
            if (const auto found = layouts.find(line); found != layouts.end())
                found->second->paintRuns.reset();
        }
        return;
    }
    for (auto& [line, layout] : layouts) {
        if (line >= first && line <= last)
            layout->paintRuns.reset();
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
            // The text of a line after the edit moved; the view gives it again.
            pieces->forgetText();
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
