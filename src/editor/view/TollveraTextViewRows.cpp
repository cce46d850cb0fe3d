// The walk of a long line's rows: a worker lays out its pieces in order from
// the line's start, a batch at a time, and the view takes the row starts
// and heights it found in place of those it guessed or estimated, keeping
// what the user looks at where it is shown.
#include "editor/view/TollveraTextView.h"

#include "editor/view/HeldScrollBar.h"
#include "editor/view/LongLineRows.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QScopedValueRollback>
#include <QScrollBar>

#include <cmath>

namespace
{

// Pieces a worker lays out per job: about 130 KB of text, tens of
// milliseconds; an edit meanwhile waits no longer to start the walk anew.
constexpr int kPiecesPerWalk = 64;

} // namespace

void TollveraTextView::holdRowWalks(bool held)
{
    rowWalksHeld = held;
    if (held)
        return;
    std::vector<int> lines;
    cache.forEachPieced([&](int line, const PiecedLine&) { lines.push_back(line); });
    for (const int line : lines) {
        if (PiecedLine* pieces = piecesOf(line))
            startRowWalk(line, *pieces);
    }
}

bool TollveraTextView::rowWalksDone() const
{
    bool done = true;
    cache.forEachPieced([&](int, const PiecedLine& pieces) {
        done = done && (fieldLayout || (!pieces.isWalking() && pieces.exactCount() >= pieces.count()));
    });
    return done;
}

void TollveraTextView::startRowWalk(int line, PiecedLine& pieces)
{
    if (fieldLayout || rowWalksHeld || pieces.isWalking())
        return;
    if (pieces.exactCount() == 0)
        pieces.addExact(0, 0);
    if (pieces.exactCount() >= pieces.count())
        return;
    RowWalk walk;
    walk.text = storage->text();
    const TextRange content = storage->lineContentRange(line);
    walk.lineStart = content.location;
    walk.lineLength = content.length;
    walk.pieceCount = pieces.count();
    walk.overhang = pieces.overhangUnits();
    walk.wrapping = rowWrapping(lineFragmentPadding);
    walk.from = pieces.exactCount() - 1;
    walk.fromCut = pieces.exactCut(walk.from);
    walk.fromStart = pieces.exactStart(walk.from);
    walk.beforeEdit = pieces.walkedBeforeEdit();
    walk.shown = pieces.shownStartsAfter(walk.from);
    walk.pieces = kPiecesPerWalk;
    pieces.setWalking(true);
    const int from = walk.from;
    workers::runInBackground(
        this, [walk = std::move(walk), walks = rowWalks] { return walks->run(walk); },
        [this, target = &pieces, version = pieces.textVersion(), from](
            const WalkedRows& rows) { rowsWalked(target, version, from, rows); },
        workers::backgroundPool());
}

void TollveraTextView::rowsWalked(const PiecedLine* target, quint64 version, int from, const WalkedRows& rows)
{
    // The line may have gone, been cut afresh or edited since.
    const int line = cache.lineOfPieces(target);
    if (line < 0)
        return;
    PiecedLine* pieces = piecesOf(line);
    if (pieces != target)
        return;
    pieces->setWalking(false);
    if (pieces->textVersion() == version && from < pieces->exactCount() && !rows.starts.empty())
        applyWalkedRows(line, *pieces, from, rows);
    startRowWalk(line, *pieces);
}

void TollveraTextView::applyWalkedRows(int line, PiecedLine& pieces, int from, const WalkedRows& rows)
{
    // The heights found move the scroll bar's handle by a pixel or so:
    // shown with the next frame, never in a frame of their own.
    const HeldScrollBar::Hold hold(*heldScrollBar());
    // What is shown stays where it is: the caret when it shows, else the
    // first row shown.
    const qreal scrollBefore = scrollY();
    const std::vector<Fragment> shownBefore = visibleFragments();
    const bool lineShown = std::any_of(
        shownBefore.begin(), shownBefore.end(), [&](const Fragment& row) { return row.line == line; });
    std::optional<qsizetype> anchorAt;
    qreal anchorY = 0;
    if (lineShown) {
        const QRectF visible(0, scrollY(), viewport()->width(), viewport()->height());
        const auto caretRect = cursorRect(caretPosition);
        const bool caretShown = caretRect && visible.intersects(*caretRect);
        anchorAt = caretShown ? caretPosition : heldRow ? heldRow->at : shownBefore.front().start;
        // A row held by a resize goes back where it was put.
        anchorY = !caretShown && heldRow ? heldRow->y : cursorRect(*anchorAt)->top() - scrollY();
    }
    // The heights below are set here, not through setLineHeight: the
    // caret's row is found again once they are.
    caretAnchorTop.reset();

    bool changed = false;
    // Rows shown since the walk began from a start other than it found:
    // what it found from there on is not taken, and the next walk goes on
    // from the piece before, taking that start as found.
    size_t taken = rows.starts.size();
    for (size_t k = 1; k < rows.starts.size(); ++k) {
        const LinePiece* piece = pieces.knownPiece(from + int(k));
        if (from + int(k) >= pieces.exactCount() && piece && piece->shown && piece->shownFrom >= 0
            && !piece->placedBeforeEdit && piece->shownFrom != rows.starts[k]) {
            taken = k;
            break;
        }
    }
    for (size_t k = 0; k < taken; ++k) {
        const int index = from + int(k);
        if (index < pieces.exactCount() || index >= pieces.count())
            continue;
        const qsizetype start = rows.starts[k];
        pieces.addExact(rows.cuts[k], start);
        LinePiece* piece = pieces.knownPiece(index);
        if (!piece || piece->shownFrom < 0)
            continue;
        if (piece->shownFrom == start) {
            piece->placedBeforeEdit = false;
            continue;
        }
        // A guess put right: the piece is laid out again from the row start,
        // and the layout of the piece before reaches past it.
        placePiece(pieces, index, start);
        if (LinePiece* previous = pieces.knownPiece(index - 1);
            previous && pieces.layoutEnd(index - 1) <= start) {
            previous->dropLayout();
            while (pieces.layoutEnd(index - 1) <= start && pieces.layoutEnd(index - 1) < pieces.lineLength())
                ++previous->longerReach;
        }
        changed = true;
    }
    const size_t extentsTaken = taken == rows.starts.size() ? rows.extents.size() : taken - 1;
    for (size_t k = 0; k < extentsTaken; ++k) {
        const int index = from + int(k);
        if (index < pieces.exactCount())
            pieces.setWalkedExtent(index, rows.extents[k]);
        if (index < pieces.count() && pieces.extent(index) != rows.extents[k]) {
            pieces.setExtent(index, rows.extents[k]);
            changed = true;
        }
    }
    if (!changed)
        return;
    ++layoutGeneration;
    if (!anchorAt) {
        setLineHeight(line, pieces.totalExtent(), 0, cache.height(line));
        return;
    }
    cache.setHeight(line, pieces.totalExtent());
    {
        const QScopedValueRollback inPlace(contentsStayInPlace, true);
        updateScrollBars();
        const qreal moved = cursorRect(*anchorAt)->top() - scrollY() - anchorY;
        if (moved != 0)
            verticalScrollBar()->setValue(int(std::lround(scrollY() + moved)));
    }
    // Repainted only when the rows shown changed (once those whose layouts
    // went are laid out again, the caret's row kept in place).
    const std::vector<Fragment> shownAfter = visibleFragments();
    const bool same = shownAfter.size() == shownBefore.size()
        && std::equal(shownAfter.begin(), shownAfter.end(), shownBefore.begin(),
            [&](const Fragment& after, const Fragment& before) {
                return after.line == before.line && after.start == before.start
                    && after.top - scrollY() == before.top - scrollBefore && after.height == before.height;
            });
    if (!same)
        shownRowsMoved();
}
