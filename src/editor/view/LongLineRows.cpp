// Row starts of a wrapped long line at its piece cuts; see LongLineRows.h.
#include "editor/view/LongLineRows.h"

#include "editor/view/LineLayoutCache.h"

#include <QTextOption>

#include <algorithm>
#include <cmath>

// Sets wrap mode, tab stop and width on the layout, then lays out every row at `wrapping.firstX`.
// A wrapping width is at least 1; without wrapping, a width of 1e7 keeps each row whole. `advance`
// gets the widest row's right edge and `height` gets the bottom of the last row.
void layOutRows(QTextLayout& layout, const RowWrapping& wrapping, qreal& advance, qreal& height)
{
    QTextOption option;
    option.setWrapMode(wrapping.wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(wrapping.tabStop);
    layout.setTextOption(option);
    const qreal width = wrapping.wraps ? std::max<qreal>(wrapping.width, 1.0) : 1.0e7;
    qreal y = 0;
    advance = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(wrapping.firstX, y));
        // Each row is at least `rowHeight` high, rounded up to whole units; rowsBottom steps by
        // the same rule so its bottoms match these positions.
        y += std::max<qreal>(wrapping.rowHeight, std::ceil(textLine.height()));
        advance = std::max(advance, wrapping.firstX + textLine.horizontalAdvance());
    }
    layout.endLayout();
    // Text with no rows still takes one row's height.
    height = std::max<qreal>(y, wrapping.rowHeight);
}

// The bottom of rows [0, rowEnd) by the same step as layOutRows, or 0 when no rows are asked for.
qreal rowsBottom(const QTextLayout& layout, int rowEnd, qreal rowHeight)
{
    if (rowEnd <= 0)
        return 0;
    const QTextLine last = layout.lineAt(rowEnd - 1);
    return last.y() + std::max<qreal>(rowHeight, std::ceil(last.height()));
}

// `layout` holds the line's text from `from` to `to`. This returns the line offset of the first
// row starting at or after `cut`; for example, from 1000, cut 3048 and a row at layout offset 2060
// give 3060. It returns -1 when no row starts there and the layout stops short of the line's end,
// so the caller lays out further.
qsizetype rowStartFrom(const QTextLayout& layout, qsizetype from, qsizetype cut, qsizetype to, qsizetype lineLength)
{
    const int row = firstRowFrom(layout, cut - from);
    if (row < layout.lineCount())
        return from + rowTextStart(layout, row);
    if (to < lineLength)
        return -1;
    // The line's last row runs over the cut: the next piece shows it.
    if (layout.lineCount() > 1)
        return from + rowTextStart(layout, layout.lineCount() - 1);
    // One row from a row start to the line's end holding a whole piece
    // (thousands of combining marks): the cut stands for a row start.
    return cut;
}

// Counts the walk as running under the mutex so stopAll waits for it to finish. Once stopped, new
// walks return empty at once, and a running walk sees the flag and returns empty.
WalkedRows RowWalks::run(const RowWalk& walk)
{
    {
        const std::lock_guard lock(mutex);
        if (stopped)
            return {};
        ++running;
    }
    WalkedRows found = walkRows(walk, stopped);
    const std::lock_guard lock(mutex);
    --running;
    idle.notify_all();
    return found;
}

// After this returns no walk is running, and none will start again.
void RowWalks::stopAll()
{
    std::unique_lock lock(mutex);
    stopped = true;
    idle.wait(lock, [&] { return running == 0; });
}

namespace
{

// The entry of `before` at `cut` when its rows start at `start`.
const WalkedPiece* walkedAt(const WalkedBeforeEdit& before, qsizetype cut, qsizetype start)
{
    // The binary search needs `before` sorted by cut.
    const auto found = std::lower_bound(before.begin(), before.end(), cut,
        [](const WalkedPiece& piece, qsizetype at) { return piece.cut < at; });
    return found != before.end() && found->cut == cut && found->start == start ? &*found : nullptr;
}

} // namespace

// Walks pieces from `walk.from`, starting at `walk.fromStart`. Each piece is laid out from its row
// start to past the next cut, and the walk records where the next piece's rows start, its cut and
// this piece's extent. At most `walk.pieces` pieces are laid out, and a stop gives an empty
// result.
WalkedRows walkRows(const RowWalk& walk, const std::atomic<bool>& stopped)
{
    WalkedRows found;
    const TextBlocksSlice line(walk.text, walk.lineStart, walk.lineLength);
    static const WalkedBeforeEdit none;
    const WalkedBeforeEdit& before = walk.beforeEdit ? *walk.beforeEdit : none;
    qsizetype start = walk.fromStart;
    qsizetype cutHere = walk.fromCut;
    found.starts.push_back(start);
    found.cuts.push_back(cutHere);
    const auto cutOf
        = [&](int index) { return index < walk.pieceCount ? PiecedLine::cutStart(line, index) : -1; };
    const auto shownStart = [&](int index) -> qsizetype {
        const auto at = std::lower_bound(walk.shown.begin(), walk.shown.end(), index,
            [](const std::pair<int, qsizetype>& piece, int from) { return piece.first < from; });
        return at != walk.shown.end() && at->first == index ? at->second : -1;
    };
    for (int index = walk.from; index < walk.pieceCount && found.laidOut < walk.pieces;) {
        if (stopped)
            return {};
        qsizetype nextCut = cutOf(index + 1);
        // Rows met those walked before an edit: the pieces after are theirs.
        if (const WalkedPiece* same = walkedAt(before, cutHere, start)) {
            const WalkedPiece* const end = before.data() + before.size();
            while (same->extent >= 0 && !same->last && index + 1 < walk.pieceCount && same + 1 != end
                && same[1].cut == nextCut && shownStart(index + 1) < 0) {
                found.extents.push_back(same->extent);
                ++same;
                ++index;
                start = same->start;
                cutHere = nextCut;
                found.starts.push_back(start);
                found.cuts.push_back(cutHere);
                nextCut = cutOf(index + 1);
            }
            // The entry for the line's last piece was reached with its extent known, so the walk
            // is complete.
            if (same->last && same->extent >= 0 && index + 1 >= walk.pieceCount) {
                found.extents.push_back(same->extent);
                break;
            }
            if (stopped)
                return {};
        }
        const bool atLast = index + 1 >= walk.pieceCount;
        const qsizetype cut = nextCut;
        // Where the next piece's rows were shown to start, if they were.
        const qsizetype shown = atLast ? -1 : shownStart(index + 1);
        qsizetype next = walk.lineLength;
        bool endAtShown = false;
        // Each attempt makes the layout reach twice as far past the cut when no row start was
        // found there yet (`next` is -1).
        for (int attempt = 0;; ++attempt) {
            qsizetype reach = walk.lineLength;
            if (endAtShown)
                reach = shown;
            else if (!atLast)
                reach = PiecedLine::reachPast(cut, walk.overhang, attempt, walk.lineLength);
            QTextLayout layout(walk.text.mid(walk.lineStart + start, reach - start), walk.wrapping.font);
            layout.setCacheEnabled(false);
            qreal advance = 0;
            qreal height = 0;
            layOutRows(layout, walk.wrapping, advance, height);
            if (endAtShown) {
                // These rows end where those shown begin, the last of them
                // short (as the view lays them out, see LinePiece::endsAt).
                next = shown;
                found.extents.push_back(rowsBottom(layout, layout.lineCount(), walk.wrapping.rowHeight));
                break;
            }
            if (!atLast)
                next = rowStartFrom(layout, start, cut, reach, walk.lineLength);
            // The next piece was shown from a start these rows do not produce, so one more layout,
            // ending exactly at that start, gives this piece's extent.
            if (shown > start && next != shown) {
                // The next piece's rows were shown from a place these rows
                // start no row at.
                endAtShown = true;
                continue;
            }
            if (next < 0)
                continue;
            // The rows before the one where the next piece starts belong to this piece, and it
            // keeps at least one row.
            const int rowEnd = atLast ? layout.lineCount() : std::max(firstRowFrom(layout, next - start), 1);
            found.extents.push_back(rowsBottom(layout, rowEnd, walk.wrapping.rowHeight));
            break;
        }
        ++found.laidOut;
        if (atLast)
            break;
        start = next;
        cutHere = cut;
        found.starts.push_back(start);
        found.cuts.push_back(cutHere);
        ++index;
    }
    return found;
}
