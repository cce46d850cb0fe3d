// Laying out ahead of the user: once a frame is shown, what a page move,
// Ctrl+End or a key after them would show is laid out between events, a
// piece at a time, so that the step itself only draws.
#include "editor/view/TollveraTextView.h"

#include <QScrollBar>

#include <algorithm>
#include <utility>

namespace
{

// Text laid out per turn of the event loop: one piece of a long line, or
// short lines of about as many units, a millisecond or two, which is all a
// key arriving meanwhile waits for.
constexpr qsizetype kAheadUnitsPerTurn = PiecedLine::kPieceUnits;
// Turns after a frame at most: three pages take a few dozen; a layout lost
// as soon as it is made (should pieces be evicted as fast) stops here
// rather than spinning.
constexpr int kAheadTurnsPerFrame = 256;

} // namespace

void TollveraTextView::startLayingOutAhead()
{
    // A one-line field shows all it has; a view not on screen waits for its frame.
    if (fieldLayout || !isVisible() || !laysOutAhead)
        return;
    aheadTurnsLeft = kAheadTurnsPerFrame;
    if (!aheadTimer.isActive())
        aheadTimer.start(0, this);
}

void TollveraTextView::layOutSomeAhead()
{
    const qreal page = viewport()->height();
    const qreal top = scrollY() - inset.y();
    const qreal total = cache.totalHeight();
    // Below first, where reading goes, then above, then the end of the text.
    const std::pair<qreal, qreal> spans[]
        = {{top + page, top + 2 * page}, {top - page, top}, {total - page, total}};
    if (--aheadTurnsLeft < 0) {
        aheadTimer.stop();
        return;
    }
    for (const auto& [from, to] : spans) {
        // The end is laid out in the order Ctrl+End lays it out: the piece
        // holding it first, then the page down from its top, so that its
        // rows are placed as they would be without this.
        const quint64 made = madeLayouts;
        if (&from == &spans[2].first) {
            keepPiecesNear = pieceFacingView(lineCount() - 1);
            cursorRect(length());
            keepPiecesNear.reset();
        }
        if (madeLayouts != made || layOutAheadIn(from, to, kAheadUnitsPerTurn) > 0)
            return;
    }
    aheadTimer.stop();
}

int TollveraTextView::pieceFacingView(int line)
{
    // The piece shown, or the end of the line facing the view.
    const int shownLine = firstVisibleLine();
    const PiecedLine* pieces = cache.pieced(line);
    if (!pieces || line > shownLine)
        return 0;
    if (line < shownLine)
        return pieces->count() - 1;
    return pieces->pieceAtOffset(std::max<qreal>(scrollY() - inset.y() - cache.lineTop(line), 0));
}

qsizetype TollveraTextView::layOutAheadIn(qreal from, qreal to, qsizetype budget)
{
    from = std::max<qreal>(from, 0);
    to = std::min(to, cache.totalHeight());
    qsizetype done = 0;
    // Lays out one line or piece and groups its glyphs by colour, as the
    // paint that shows it would; counts its units (a piece: the whole
    // budget) when either was missing.
    const auto prepare = [&](int line, int index, bool isPiece) {
        const quint64 made = madeLayouts;
        const Piece piece = layOutPiece(line, index);
        const bool grouped = !showsPreedit(piece) && renderer.makePaintRuns(piece);
        if (madeLayouts != made || grouped)
            done += isPiece ? budget : std::max<qsizetype>(piece.end - piece.start, 1);
    };
    for (int line = cache.lineAtY(from); line < lineCount() && done < budget; ++line) {
        const qreal lineTop = cache.lineTop(line);
        if (lineTop >= to)
            break;
        PiecedLine* pieces = piecesOf(line);
        if (!pieces) {
            prepare(line, 0, false);
            continue;
        }
        keepPiecesNear = pieceFacingView(line);
        for (int index = pieceIndexAtY(line, std::max<qreal>(from - lineTop, 0));
             index < pieces->count() && done < budget; ++index) {
            if (lineTop + pieces->offset(index) >= to)
                break;
            prepare(line, index, true);
        }
        keepPiecesNear.reset();
    }
    return done;
}
