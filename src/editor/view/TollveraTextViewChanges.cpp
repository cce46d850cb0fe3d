// How the text view follows its storage: edits re-cut and re-lay out only
// the lines and pieces they touch, keep what is shown in place and repaint
// the rows they changed; colour changes drop only the glyphs they recolour.
#include "editor/view/TollveraTextView.h"

#include "settings/LineBreaks.h"
#include "text/TextStorage.h"

#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

// --- Storage changes -----------------------------------------------------------

void TollveraTextView::storageWillChange(TextRange range, const TextBlocks& replacement)
{
    changeFirstLine = lineForPosition(range.location);
    changeStaysInLine = editStaysInLine(range, replacement);
    changeLastLine
        = changeStaysInLine ? changeFirstLine : std::min(lineForPosition(range.end()) + 1, lineCount() - 1);
    changeTop = cache.lineTop(changeFirstLine);
    rowsBeforeEdit.clear();
    PiecedLine* pieces = changeStaysInLine && !fieldLayout && cache.pieced(changeFirstLine)
        ? piecesOf(changeFirstLine)
        : nullptr;
    if (!pieces)
        return;
    // In a long line what counts is where the edited piece is, and which of
    // the rows of the layouts holding the edit it will change.
    const qsizetype begin = lineStart(changeFirstLine);
    const int index = pieces->pieceAt(range.location - begin);
    const bool knownRows = pieces->piece(index).layout && (index == 0 || pieces->piece(index).shownFrom >= 0)
        && (index + 1 >= pieces->count() || pieces->piece(index + 1).shownFrom >= 0);
    // The edited row's top where the piece is laid out (an edit shown
    // below the top of the view moves what is under it, not what is above).
    if (const auto row = knownRows ? cursorRect(range.location) : std::nullopt)
        changeTop = row->top() - inset.y();
    else
        changeTop += pieces->offset(index);
    if (range.end() - begin > pieces->end(index))
        return;
    const bool inOverhang
        = index > 0 && range.location - begin < pieces->piece(index).start + pieces->overhangUnits();
    for (int holder = inOverhang ? index - 1 : index; holder <= index; ++holder) {
        const LinePiece& piece = pieces->piece(holder);
        if (!piece.layout || range.end() - begin > pieces->layoutEnd(holder)) {
            rowsBeforeEdit.clear();
            return;
        }
        // The rows it shows, from where they meet those of the pieces around.
        const qsizetype from = holder == 0 ? 0 : piece.shownFrom;
        const qsizetype to
            = holder + 1 < pieces->count() ? pieces->piece(holder + 1).shownFrom : pieces->lineLength();
        if (from < 0 || to < 0) {
            rowsBeforeEdit.clear();
            return;
        }
        const qsizetype origin = piece.layoutStart();
        const int rowEnd = holder + 1 < pieces->count() ? firstRowFrom(*piece.layout, to - origin)
                                                        : piece.layout->lineCount();
        RowsBeforeEdit before {
            changeFirstLine, holder, origin, firstRowFrom(*piece.layout, from - origin), rowEnd, {}};
        for (int i = 0; i < piece.layout->lineCount(); ++i) {
            const QTextLine row = piece.layout->lineAt(i);
            before.rows.push_back({row.textStart(), row.textLength(), row.y()});
        }
        rowsBeforeEdit.push_back(std::move(before));
    }
}

bool TollveraTextView::editStaysInLine(TextRange range, const TextBlocks& replacement) const
{
    // Short edits only: a long one is laid out anew anyway.
    constexpr qsizetype kChecked = 4096;
    if (range.length > kChecked || replacement.size() > kChecked)
        return false;
    const auto hasBreak = [](QStringView units) {
        return std::any_of(units.begin(), units.end(), [](QChar c) { return isLineBreak(c); });
    };
    QString replacedScratch;
    QString insertedScratch;
    if (hasBreak(storage->text().view(range.location, range.length, replacedScratch))
        || hasBreak(replacement.view(0, replacement.size(), insertedScratch)))
        return false;
    // Between a CR and an LF the edit splits or joins a line break.
    return !(storage->at(range.location - 1) == QLatin1Char('\r')
        && storage->at(range.end()) == QLatin1Char('\n'));
}

void TollveraTextView::storageDidChange(TextRange replaced, qsizetype insertedLength)
{
    ++layoutGeneration;
    caretAnchorTop.reset();
    heldRow.reset();
    // Lines [first, oldLast] became [first, newLast]; unless the edit stayed
    // inside one line, one line past it is taken along, so a line break
    // joined or split there (CR then LF) cannot leave a stale line behind.
    const int first = changeFirstLine;
    const int newLast = changeStaysInLine
        ? first
        : std::min(lineForPosition(replaced.location + insertedLength) + 1, lineCount() - 1);
    const bool editAboveView = changeTop + inset.y() < scrollY();
    const double oldTotal = cache.totalHeight();
    PiecedLine* pieces = changeStaysInLine ? cache.pieced(first) : nullptr;
    const TextRange content = storage->lineContentRange(first);
    std::optional<std::pair<int, int>> lostPieces;
    const double heightBefore = cache.height(first);
    if (pieces && content.length > PiecedLine::kLongLineUnits) {
        // Inside a long line only the pieces the edit touched are cut and
        // laid out again; the others keep their layouts and heights.
        lostPieces = pieces->edit(TextBlocksSlice(storage->text(), content.location, content.length),
            replaced.location - content.location, replaced.length, insertedLength,
            [this](qsizetype units) { return estimatedPieceExtent(units); });
        if (!fieldLayout)
            cache.setHeight(first, pieces->totalExtent());
        startRowWalk(first, *pieces);
    } else {
        replaceLineLayouts(first, newLast);
    }

    // Keep positions after the edit where they were in the text.
    const qsizetype delta = insertedLength - replaced.length;
    auto shift = [&](qsizetype position) {
        if (position >= replaced.end())
            return position + delta;
        if (position > replaced.location)
            return replaced.location + insertedLength;
        return position;
    };
    for (TextRange& range : selections) {
        const qsizetype start = shift(range.location);
        const qsizetype end = shift(range.end());
        range = {start, std::max<qsizetype>(end - start, 0)};
    }
    anchor = shift(anchor);
    caretPosition = shift(caretPosition);
    caretAtRowEnd = false;
    if (pendingAttributeRange) {
        // Colours changed earlier in this batch move with the text; the
        // inserted units are new to the screen anyway.
        const qsizetype start = std::min(shift(pendingAttributeRange->location), replaced.location);
        const qsizetype end
            = std::max(shift(pendingAttributeRange->end()), replaced.location + insertedLength);
        pendingAttributeRange = TextRange {start, end - start};
    }
    for (qsizetype& location : secondaryCursors)
        location = std::clamp<qsizetype>(shift(location), 0, length());
    if (marker && *marker > length())
        marker = length();
    if (editAboveView) {
        // An edit above the visible area must not move what is on screen.
        const double grown = cache.totalHeight() - oldTotal;
        {
            const QScopedValueRollback inPlace(contentsStayInPlace, true);
            updateScrollBars();
            verticalScrollBar()->setValue(int(scrollY() + grown));
        }
        viewport()->update();
        return;
    }
    updateScrollBars();
    if (lostPieces && !fieldLayout) {
        updateEditedPieces(first, *lostPieces, replaced.location - content.location, replaced.length,
            insertedLength, heightBefore);
        return;
    }
    // Lines below move only when the line count or a height changed.
    const bool linesMoved = changeLastLine - first != newLast - first || cache.totalHeight() != oldTotal;
    updateLines(first, linesMoved ? -1 : newLast);
}

void TollveraTextView::updateEditedPieces(int line, std::pair<int, int> lost, qsizetype offset,
    qsizetype removed, qsizetype inserted, double heightBefore)
{
    const std::vector<RowsBeforeEdit> before = std::exchange(rowsBeforeEdit, {});
    PiecedLine* pieces = piecesOf(line);
    if (!pieces) {
        updateLines(line, -1);
        return;
    }
    const qreal height = viewport()->height();
    const auto topOf
        = [&](int index) { return inset.y() + cache.lineTop(line) + pieces->offset(index) - scrollY(); };
    const int index = pieces->pieceAt(offset);
    const int first = lost.first < lost.second ? std::min(lost.first, index) : index;
    // The next piece's first rows follow the last one's: where they meet
    // may have moved.
    const int last = std::min(
        lost.first < lost.second ? std::max(lost.second, index + 1) : index + 1, pieces->count() - 1);
    const bool shown = topOf(first) < height && topOf(last) + pieces->extent(last) > 0;
    if (!shown && cache.height(line) == heightBefore)
        return;
    if (shown) {
        if (const auto changed = changedRows(line, before, lost, offset, removed, inserted, heightBefore)) {
            if (!changed->isEmpty())
                updateRows(changed->top(), changed->bottom());
            return;
        }
        // The pieces shown are laid out now, as the paint would: one whose
        // rows take another height moves all below it.
        for (int i = first; i < pieces->count() && topOf(i) < height; ++i) {
            if (topOf(i) + pieces->extent(i) > 0)
                layOutPiece(line, i);
        }
    }
    // The pieces the edit touched, and all below them when the line's
    // height changed or they were shown: the rows of the pieces after an
    // edit go on from the edited ones' (all of them move where there is
    // nowhere to wrap).
    const qreal top = std::max<qreal>(topOf(first), 0);
    const qreal bottom
        = cache.height(line) != heightBefore || shown ? height : topOf(last) + pieces->extent(last);
    if (bottom > top)
        updateRows(top, bottom);
}

std::optional<QRectF> TollveraTextView::changedRows(int line, const std::vector<RowsBeforeEdit>& before,
    std::pair<int, int> lost, qsizetype offset, qsizetype removed, qsizetype inserted, double heightBefore)
{
    // Each layout holding the edit is laid out now, as the paint would, to
    // see which of its rows changed: typing inside a row changes that row
    // alone. Only the rows each piece shows count: those of its layout
    // before or past them are another piece's, compared there.
    PiecedLine& pieces = *piecesOf(line);
    const qsizetype delta = inserted - removed;
    // A layout that begins at a row start past the edit moved with its text.
    const auto movedStart = [&](const RowsBeforeEdit& rows) {
        return rows.start >= offset + removed ? rows.start + delta : rows.start;
    };
    const auto recorded = [&](int index) {
        // Placed first: its layout begins where its rows do.
        shownStart(line, pieces, index);
        return std::any_of(before.begin(), before.end(), [&](const RowsBeforeEdit& rows) {
            return rows.line == line && rows.index == index
                && pieces.piece(index).layoutStart() == movedStart(rows);
        });
    };
    if (before.empty() || cache.height(line) != heightBefore)
        return std::nullopt;
    for (int index = lost.first; index < lost.second; ++index) {
        if (!recorded(index))
            return std::nullopt;
    }
    QRectF changed;
    for (const RowsBeforeEdit& rows : before) {
        const Piece laidOut = layOutPiece(line, rows.index);
        const CachedLineLayout& layout = *laidOut.layout;
        if (layout.lineCount() != int(rows.rows.size()) || laidOut.firstRow != rows.firstRow
            || laidOut.rowEnd != rows.rowEnd)
            return std::nullopt;
        const qreal layoutTop = inset.y() + laidOut.top - scrollY();
        const qsizetype editStart = offset - rows.start;
        const qsizetype editEnd = editStart + removed;
        for (int i = rows.firstRow; i < rows.rowEnd; ++i) {
            const RowBeforeEdit& old = rows.rows[size_t(i)];
            const QTextLine row = layout.lineAt(i);
            const qsizetype shift = (old.start >= editEnd ? delta : 0) - (movedStart(rows) - rows.start);
            const bool kept = (old.start + old.length <= editStart || old.start >= editEnd)
                && row.textStart() == old.start + shift && row.textLength() == old.length && row.y() == old.y;
            if (!kept) {
                changed |= QRectF(0, layoutTop + row.y(), 1,
                    std::max<qreal>(renderer.lineHeight(), std::ceil(row.height())));
            }
        }
    }
    // The rows of the pieces after them go on from where theirs end: when
    // that moved, all of them move.
    const RowsBeforeEdit& lastHolder = before.back();
    const int next = lastHolder.index + 1;
    if (next < pieces.count()) {
        if (size_t(lastHolder.rowEnd) >= lastHolder.rows.size())
            return std::nullopt;
        const qsizetype wasNext = lastHolder.start + lastHolder.rows[size_t(lastHolder.rowEnd)].start;
        if (shownStart(line, pieces, next) != (wasNext >= offset + removed ? wasNext + delta : wasNext))
            return std::nullopt;
    }
    // Laying out may have found the rows meeting elsewhere: the line moved.
    if (cache.height(line) != heightBefore)
        return std::nullopt;
    return changed;
}

void TollveraTextView::updateLines(int first, int last)
{
    const qreal top = inset.y() + cache.lineTop(first) - scrollY();
    const qreal bottom = last < 0 ? viewport()->height() : inset.y() + cache.lineTop(last + 1) - scrollY();
    if (bottom < 0 || top > viewport()->height())
        return;
    updateRows(top, bottom);
}

void TollveraTextView::updateRows(qreal top, qreal bottom)
{
    // Carets stand a little above and below their rows.
    constexpr qreal kCaretOverhang = 2;
    viewport()->update(QRectF(0, top - kCaretOverhang, viewport()->width(), bottom - top + 2 * kCaretOverhang)
                           .toAlignedRect());
}

void TollveraTextView::storageAttributesChanged(TextRange range)
{
    if (storage->isInBatch()) {
        // A highlighting pass writes thousands of runs; settle them once.
        if (pendingAttributeRange) {
            const qsizetype start = std::min(pendingAttributeRange->location, range.location);
            const qsizetype end = std::max(pendingAttributeRange->end(), range.end());
            pendingAttributeRange = TextRange {start, end - start};
        } else {
            pendingAttributeRange = range;
        }
        return;
    }
    const int first = lineForPosition(range.location);
    const int last = std::min(lineForPosition(range.end()), cache.lineCount() - 1);
    // Colours change neither shapes nor heights: the layouts stay and only
    // their glyphs grouped by colour go. A long line at either end loses
    // those of the pieces in the range alone.
    int inner = first;
    int innerLast = last;
    for (const int line : {first, last}) {
        PiecedLine* pieces = cache.pieced(line);
        if (!pieces)
            continue;
        const qsizetype begin = lineStart(line);
        pieces->dropPaintRuns(std::max<qsizetype>(range.location - begin, 0),
            std::min<qsizetype>(range.end() - begin, pieces->lineLength()));
        if (line == first)
            inner = first + 1;
        if (line == last)
            innerLast = last - 1;
    }
    cache.dropPaintRuns(inner, innerLast);
    if (first == last) {
        // Within one line only the rows showing the range; in a long line
        // that is a few rows of what is shown.
        const qsizetype begin = lineStart(first);
        const QRectF rows = rowsShowing(first, range.location - begin, range.end() - begin);
        if (!rows.isEmpty())
            updateRows(rows.top(), rows.bottom());
        return;
    }
    updateLines(first, last);
}

QRectF TollveraTextView::rowsShowing(int line, qsizetype from, qsizetype to)
{
    const qreal width = viewport()->width();
    const qreal height = viewport()->height();
    const qreal lineTop = inset.y() + cache.lineTop(line) - scrollY();
    const QRectF visible(0, 0, width, height);
    PiecedLine* pieces = !fieldLayout && cache.pieced(line) ? piecesOf(line) : nullptr;
    if (!pieces)
        return QRectF(0, lineTop, width, cache.height(line)).intersected(visible);
    if (lineTop >= height || lineTop + cache.height(line) <= 0)
        return {};
    const int firstShown = pieces->pieceAtOffset(std::max<qreal>(-lineTop, 0));
    const int lastShown = pieces->pieceAtOffset(height - lineTop);
    // The piece before the one holding `from` may show it on its last row,
    // and the last piece the row that holds the line's last cut.
    const int first = std::max(pieces->pieceAt(from) - 1, firstShown);
    const int holder = pieces->pieceAt(std::max(from, to - 1));
    const int last = std::min(holder + 2 == pieces->count() ? holder + 1 : holder, lastShown);
    QRectF rows;
    for (int index = first; index <= last; ++index) {
        const qreal top = lineTop + pieces->offset(index);
        const LinePiece& piece = pieces->piece(index);
        const qsizetype shownFrom = index == 0 ? 0 : piece.shownFrom;
        if (!piece.layout || !piece.layout->preeditAreaText().isEmpty() || shownFrom < 0) {
            rows |= QRectF(0, top, width, pieces->extent(index));
            continue;
        }
        const qsizetype origin = piece.layoutStart();
        const qsizetype start = from - origin;
        const qsizetype end = to - origin;
        const CachedLineLayout& layout = *piece.layout;
        const int firstRow = std::min(firstRowFrom(layout, shownFrom - origin), layout.lineCount() - 1);
        // Rows past the piece's end lie where the next piece shows the same ones.
        const qreal layoutTop = top - layout.lineAt(firstRow).y();
        for (int i = firstRow; i < layout.lineCount(); ++i) {
            const QTextLine row = layout.lineAt(i);
            if (row.textStart() + row.textLength() < start || row.textStart() > end)
                continue;
            rows |= QRectF(0, layoutTop + row.y(), width,
                std::max<qreal>(renderer.lineHeight(), std::ceil(row.height())));
        }
    }
    return rows.intersected(visible);
}

void TollveraTextView::storageBatchEnded()
{
    if (!pendingAttributeRange)
        return;
    const TextRange range = pendingAttributeRange->clamped(length());
    pendingAttributeRange.reset();
    storageAttributesChanged(range);
}
