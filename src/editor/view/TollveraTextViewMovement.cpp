// Caret movement in the text view: grapheme and word steps, word ranges,
// vertical moves that keep the goal column, and the movement keys.
#include "editor/view/TollveraTextView.h"

#include "editor/find/WordOccurrences.h"
#include "settings/LineBreaks.h"
#include "text/GraphemeClusters.h"
#include "text/TextStorage.h"

#include <QKeyEvent>

#include <algorithm>

// --- Movement ------------------------------------------------------------------

// The steps over whole user-perceived characters read only a window of text
// around the position, however long its line (see GraphemeClusters.h). A line
// break is a character of its own there, CR LF one.
qsizetype TollveraTextView::nextGrapheme(qsizetype position) const
{
    return graphemes::nextBoundary(storage->text(), position);
}

qsizetype TollveraTextView::previousGrapheme(qsizetype position) const
{
    return graphemes::previousBoundary(storage->text(), position);
}

qsizetype TollveraTextView::nearestGrapheme(qsizetype position) const
{
    const TextBlocks& text = storage->text();
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype start = graphemes::nearestBoundary(text, position, false);
    if (start == position)
        return position;
    const qsizetype end = graphemes::nextBoundary(text, position);
    return position - start <= end - position ? start : end;
}

TextRange TollveraTextView::graphemeAt(qsizetype position) const
{
    const qsizetype start = graphemes::nearestBoundary(storage->text(), position, false);
    return {start, nextGrapheme(start) - start};
}

qsizetype TollveraTextView::wordBoundary(qsizetype position, bool forward) const
{
    // Word characters are judged unit by unit; the stop is then moved to the
    // edge of the character it fell in (a joiner is no word character).
    const TextBlocks& text = storage->text();
    return graphemes::nearestBoundary(text, words::afterSkippingWord(position, forward, text), forward);
}

TextRange TollveraTextView::wordRangeAt(qsizetype position) const
{
    const TextBlocks& text = storage->text();
    const qsizetype end = text.size();
    if (end == 0)
        return {};
    position = std::clamp<qsizetype>(position, 0, end);
    if (position == end || !words::isWordCharacter(text[position])) {
        if (position > 0 && words::isWordCharacter(text[position - 1]))
            --position;
        else if (position < end && !isLineBreak(text[position]))
            return graphemeAt(position);
        else
            return {position, 0};
    }
    const qsizetype start = graphemes::nearestBoundary(text, words::startOfRun(position, true, text), false);
    const qsizetype stop = graphemes::nearestBoundary(text, words::endOfRun(position, true, text), true);
    return {start, stop - start};
}

qsizetype TollveraTextView::rowLookupPosition(qsizetype position) const
{
    return caretAtRowEnd && position == caretPosition && position > 0 ? position - 1 : position;
}

qsizetype TollveraTextView::verticalMove(qsizetype position, int visualLines, bool keepGoal)
{
    const auto rect = cursorRect(position);
    if (!rect)
        return position;
    if (!goalX || !keepGoal)
        goalX = rect->left();
    if (std::abs(visualLines) > 1) {
        // A page: the row that many default rows away, found by its y, so
        // the lines passed over keep their known or estimated heights and
        // are never laid out.
        const qreal y
            = rect->top() - inset.y() + visualLines * renderer.lineHeight() + renderer.lineHeight() / 2;
        if (y < 0)
            return 0;
        if (y >= cache.totalHeight())
            return length();
        return positionAtTextPoint(QPointF(*goalX - inset.x(), y));
    }
    int line = lineForPosition(position);
    if (fieldLayout) {
        // A field's lines are one row each; a long one's pieces lie side by
        // side, and the one under the goal is the target.
        line += visualLines;
        if (line < 0)
            return 0;
        if (line >= lineCount())
            return length();
        const qreal x = *goalX - inset.x();
        const Piece piece = layOutPiece(line, pieceIndexAtX(line, x));
        const qsizetype inLayout
            = piece.layout->lineAt(0).xToCursor(x - piece.left, QTextLine::CursorBetweenCharacters);
        return std::clamp<qsizetype>(piece.start + inLayout, piece.start, piece.end);
    }
    auto [piece, textLine] = rowAt(line, std::min(rowLookupPosition(position), lineContentEnd(line)));
    int row = textLine.lineNumber();
    int steps = std::abs(visualLines);
    const int direction = visualLines < 0 ? -1 : 1;
    while (steps-- > 0) {
        row += direction;
        if (row < piece.firstRow) {
            if (piece.index > 0) {
                piece = layOutPiece(line, piece.index - 1);
            } else {
                if (line == 0)
                    return 0;
                --line;
                piece = layOutPiece(line, pieceCount(line) - 1);
            }
            row = piece.rowEnd - 1;
        } else if (row >= piece.rowEnd) {
            if (piece.index + 1 < pieceCount(line)) {
                piece = layOutPiece(line, piece.index + 1);
            } else {
                if (line == lineCount() - 1)
                    return length();
                ++line;
                piece = layOutPiece(line, 0);
            }
            row = piece.firstRow;
        }
    }
    const QTextLine target = piece.layout->lineAt(row);
    const qsizetype inLayout = target.xToCursor(*goalX - inset.x(), QTextLine::CursorBetweenCharacters);
    return std::clamp<qsizetype>(piece.start + inLayout, piece.start, piece.end);
}

void TollveraTextView::moveCaret(QKeyEvent* event)
{
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const bool word = event->modifiers() & Qt::ControlModifier;
    const TextRange primary = selectedRange();
    qsizetype position = caretPosition;
    bool keepGoal = false;
    switch (event->key()) {
    case Qt::Key_Left:
        if (!extend && !primary.isEmpty() && !word)
            position = primary.location;
        else
            position = word ? wordBoundary(position, false) : previousGrapheme(position);
        break;
    case Qt::Key_Right:
        if (!extend && !primary.isEmpty() && !word)
            position = primary.end();
        else
            position = word ? wordBoundary(position, true) : nextGrapheme(position);
        break;
    case Qt::Key_Up:
        position = verticalMove(position, -1, true);
        keepGoal = true;
        break;
    case Qt::Key_Down:
        position = verticalMove(position, 1, true);
        keepGoal = true;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int rows = std::max(1, int(viewport()->height() / defaultLineHeight()) - 1);
        const int direction = event->key() == Qt::Key_PageUp ? -1 : 1;
        const qreal before = cursorRect(position) ? cursorRect(position)->top() : 0;
        position = verticalMove(position, direction * rows, true);
        keepGoal = true;
        const qreal after = cursorRect(position) ? cursorRect(position)->top() : before;
        setScrollY(scrollY() + (after - before));
        break;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
        const bool home = event->key() == Qt::Key_Home;
        if (word) {
            position = home ? 0 : length();
            break;
        }
        const int line = lineForPosition(position);
        const qsizetype contentEnd = lineContentEnd(line);
        if (fieldLayout) {
            // A field's row is its whole line, however many pieces.
            position = home ? lineStart(line) : contentEnd;
            break;
        }
        const auto [piece, row] = rowAt(line, std::min(rowLookupPosition(position), contentEnd));
        const qsizetype rowStart = piece.start + row.textStart();
        const qsizetype rowEnd = std::min(rowStart + row.textLength(), piece.end);
        if (home) {
            position = rowStart;
        } else if (rowEnd < contentEnd && rowEnd > rowStart && storage->at(rowEnd - 1).isSpace()) {
            position = rowEnd - 1; // a wrapped row ends before the blank that wrapped it
        } else {
            position = rowEnd;
            // A row wrapped inside a word (a long URL, a CJK run) ends where
            // the next row starts: the caret stays on this row.
            nextCaretAtRowEnd = rowEnd < contentEnd;
        }
        break;
    }
    default:
        return;
    }
    const std::optional<qreal> goal = goalX;
    setCaret(position, extend);
    if (keepGoal)
        goalX = goal;
    ensureCaretVisible();
}
