// The text view's layout: line heights measured or estimated (a slice at a
// time for long texts, stashed per storage), long lines cut into pieces and
// laid out when shown (stacked where they wrap, side by side in a one-line
// field), and the geometry between positions and points.
#include "editor/view/TollveraTextView.h"

#include "editor/view/LongLineRows.h"

#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// Layouts kept per long line, around the piece laid out last.
constexpr int kPieceLayoutLimit = 64;
// How far back from a piece to place the nearest piece placed before it
// is looked for: each piece between costs a layout.
constexpr int kPiecesWalkedBack = 8;
// Texts of up to this many lines get an estimated height for every line at
// once; longer ones a slice at a time between events, so a key typed while
// a whole new text (a Replace All, its undo) is estimated waits for no more
// than one. A slice passes over at most so many lines, and stops early after
// so many long ones: each of those looks up its line and writes its height,
// touching the height table's fresh pages, and in generated or minified
// text most lines are long. Either way a slice takes about a millisecond.
constexpr int kEstimatedAtOnce = 50000;
constexpr int kEstimatedPerSlice = 20000;
constexpr int kLongLinesPerSlice = 1000;
// Line heights kept for texts shown before, so switching back finds every
// line where it was.
constexpr size_t kStashedHeightsLimit = 8;

} // namespace

// --- Layout ----------------------------------------------------------------

void TollveraTextView::replaceLineLayouts(int first, int newLast)
{
    // A text grown past the viewport wraps at the width its scroll bar will
    // leave, and every line was estimated at that width.
    if (updateContainerSize())
        return;
    // An edit within lines keeps each line's laid-out height as its least
    // estimate: the estimate counts units, not where words wrap, and a line
    // whose height flipped to the estimate and back at each keystroke would
    // move the scroll bar twice per key.
    std::vector<double> laidOutHeights;
    if (changeLastLine == newLast && newLast - first < kEstimatedAtOnce) {
        for (int line = first; line <= newLast; ++line)
            laidOutHeights.push_back(cache.layout(line) ? cache.height(line) : 0);
    }
    cache.replaceLines(first, changeLastLine - first + 1, newLast - first + 1);
    if (newLast - first < kEstimatedAtOnce) {
        for (int line = first; line <= newLast; ++line) {
            const double laidOut = laidOutHeights.empty() ? 0 : laidOutHeights[size_t(line - first)];
            cache.setHeight(line, std::max(estimatedHeight(line), laidOut));
        }
    } else {
        // A whole new text: the lines are estimated a slice at a time.
        startEstimatingHeights(first);
    }
}

qreal TollveraTextView::defaultLineHeight() const
{
    return renderer.lineHeight();
}

std::optional<qreal> TollveraTextView::columnWidthInPoints() const
{
    if (!(renderer.digitWidth() > 0))
        return std::nullopt;
    return renderer.digitWidth() * wrapColumns + 2 * lineFragmentPadding;
}

double TollveraTextView::estimatedHeight(int line) const
{
    if (fieldLayout)
        return renderer.lineHeight();
    return estimatedHeightOfUnits(storage->lineContentRange(line).length);
}

double TollveraTextView::estimatedHeightOfUnits(qsizetype units) const
{
    // A long line will wrap; guess how often from its length so the scroll
    // bar is close before the line is ever laid out.
    const qreal charWidth = std::max<qreal>(renderer.digitWidth(), 1);
    const qreal usable = std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, charWidth);
    const double rows = std::max<double>(1.0, std::ceil(double(units) * charWidth / usable));
    return rows * renderer.lineHeight();
}

void TollveraTextView::resetLayoutCache()
{
    ++layoutGeneration;
    caretAnchorTop.reset();
    heldRow.reset();
    const int lines = lineCount();
    cache.reset(lines, renderer.lineHeight());
    estimateTimer.stop();
    if (!restoreStashedHeights()) {
        if (lines <= kEstimatedAtOnce) {
            for (int line = 0; line < lines; ++line)
                cache.setHeight(line, estimatedHeight(line));
        } else {
            startEstimatingHeights(0);
        }
    }
    updateScrollBars();
    viewport()->update();
}

TollveraTextView::HeightsKey TollveraTextView::heightsKey() const
{
    return {storage->length(), lineCount(), wrapWidth, renderer.lineHeight(), renderer.digitWidth(),
        tabStopColumns, fieldLayout};
}

void TollveraTextView::stashHeights()
{
    // Heights let go of are freed off this thread (see LineLayoutCache::reset).
    const auto release
        = [](StashedHeights& stashed) { workers::releaseOnWorker(std::move(stashed.heights)); };
    for (StashedHeights& stashed : stashedHeights) {
        if (!stashed.storage || stashed.storage == storage)
            release(stashed);
    }
    std::erase_if(stashedHeights,
        [&](const StashedHeights& stashed) { return !stashed.storage || stashed.storage == storage; });
    if (storage == ownStorage.get())
        return;
    stashedHeights.push_back({storage, heightsKey(), cache.takeHeights(), estimateTimer.isActive()});
    if (stashedHeights.size() > kStashedHeightsLimit) {
        release(stashedHeights.front());
        stashedHeights.erase(stashedHeights.begin());
    }
}

bool TollveraTextView::restoreStashedHeights()
{
    const auto found = std::find_if(stashedHeights.begin(), stashedHeights.end(),
        [&](const StashedHeights& stashed) { return stashed.storage == storage; });
    if (found == stashedHeights.end())
        return false;
    StashedHeights stashed = std::move(*found);
    stashedHeights.erase(found);
    // Heights are only good for the text and the layout they were found for.
    if (!(stashed.key == heightsKey()))
        return false;
    cache.restoreHeights(std::move(stashed.heights));
    if (stashed.estimating)
        startEstimatingHeights(0);
    return true;
}

void TollveraTextView::startEstimatingHeights(int from)
{
    estimateNext = estimateTimer.isActive() ? std::min(estimateNext, from) : from;
    estimateTimer.start(0, this);
}

void TollveraTextView::estimateSomeHeights()
{
    // Lines laid out or given a height already keep theirs; only long lines
    // (which wrap) differ from the uniform estimate.
    const int lines = std::min(lineCount(), cache.lineCount());
    const int end = std::min(lines, estimateNext + kEstimatedPerSlice);
    const int firstShown = firstVisibleLine();
    double grownAbove = 0;
    bool changed = false;
    // A line's length with its break is known from where the next line
    // starts, read for the whole slice in one walk of the line index; the
    // break is one or two units, so only a line whose estimate those units
    // could change has its text read for where its break begins.
    const qreal charWidth = std::max<qreal>(renderer.digitWidth(), 1);
    const qreal usable = std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, charWidth);
    const bool rowIsUniform = cache.uniformHeight() == renderer.lineHeight();
    storage->lineStarts(estimateNext, end - estimateNext + 1, estimateStarts);
    int line = estimateNext;
    int longLines = 0;
    for (; line < end && longLines < kLongLinesPerSlice; ++line) {
        const size_t at = size_t(line - estimateNext);
        const qsizetype nextStart = at + 1 < estimateStarts.size() ? estimateStarts[at + 1] : length();
        const qsizetype withBreak = nextStart - estimateStarts[at];
        if (rowIsUniform && (fieldLayout || double(withBreak) * charWidth <= usable))
            continue;
        ++longLines;
        double height = fieldLayout ? renderer.lineHeight() : estimatedHeightOfUnits(withBreak);
        if (!fieldLayout && height != estimatedHeightOfUnits(withBreak - 2))
            height = estimatedHeight(line);
        if (height == cache.uniformHeight())
            continue;
        if (cache.hasOwnHeight(line) || cache.layout(line) || cache.pieced(line))
            continue;
        if (line < firstShown)
            grownAbove += height - cache.uniformHeight();
        cache.setHeight(line, height);
        changed = true;
        ++layoutGeneration;
    }
    estimateNext = line;
    if (line >= lines) {
        estimateTimer.stop();
        // The slice's buffer is a few hundred KB: not kept between texts.
        estimateStarts = {};
    }
    if (!changed)
        return;
    // What is on screen stays where it is.
    const qreal kept = scrollY() + grownAbove;
    const QScopedValueRollback inPlace(contentsStayInPlace, true);
    updateScrollBars();
    if (grownAbove != 0) {
        verticalScrollBar()->setValue(int(std::lround(kept)));
        // The row held in place moved with what grew above it.
        if (caretAnchorTop)
            *caretAnchorTop += grownAbove;
    }
}

int TollveraTextView::laidOutPieceCount() const
{
    return cache.laidOutPieceCount();
}

PiecedLine* TollveraTextView::piecesOf(int line)
{
    PiecedLine* known = cache.pieced(line);
    const TextRange content = storage->lineContentRange(line);
    // The line's text may have moved with edits before it; pieces of
    // another length than the line's were missed by an edit and go.
    if (known && known->lineLength() == content.length) {
        known->setText(TextBlocksSlice(storage->text(), content.location, content.length));
        return known;
    }
    Q_ASSERT(!known);
    if (known)
        cache.setPieced(line, nullptr);
    if (content.length <= PiecedLine::kLongLineUnits)
        return nullptr;
    ++layoutGeneration;
    auto pieces = std::make_unique<PiecedLine>();
    // Wrapped rows run on across cuts; a field's pieces lie side by side.
    pieces->setOverhang(fieldLayout ? 0 : PiecedLine::kOverhangUnits);
    pieces->cut(TextBlocksSlice(storage->text(), content.location, content.length),
        [this](qsizetype units) { return estimatedPieceExtent(units); });
    PiecedLine* raw = pieces.get();
    cache.dropLayout(line);
    cache.setPieced(line, std::move(pieces));
    // A field's pieces share the line's one row.
    if (!fieldLayout)
        setLineHeight(line, raw->totalExtent(), 0, cache.height(line));
    startRowWalk(line, *raw);
    return raw;
}

int TollveraTextView::pieceCount(int line)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces ? pieces->count() : 1;
}

int TollveraTextView::pieceIndexFor(int line, qsizetype position)
{
    PiecedLine* pieces = piecesOf(line);
    if (!pieces)
        return 0;
    const qsizetype offset = position - lineStart(line);
    const int index = pieces->pieceAt(offset);
    if (fieldLayout)
        return index;
    // Just past a cut, the row of the piece before may still run on; just
    // before the line's last cut, the last piece may show the row there.
    if (index > 0 && offset < pieces->piece(index).start + pieces->overhangUnits()
        && offset < shownStart(line, *pieces, index))
        return index - 1;
    if (index + 2 == pieces->count() && offset + pieces->overhangUnits() >= pieces->piece(index + 1).start
        && offset >= shownStart(line, *pieces, index + 1))
        return index + 1;
    return index;
}

int TollveraTextView::pieceIndexAtY(int line, qreal yInLine)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces && !fieldLayout ? pieces->pieceAtOffset(yInLine) : 0;
}

int TollveraTextView::pieceIndexAtX(int line, qreal x)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces && fieldLayout ? pieces->pieceAtOffset(x) : 0;
}

std::pair<int, int> TollveraTextView::layOutPiecesInView(int line)
{
    PiecedLine* pieces = piecesOf(line);
    if (!pieces || !fieldLayout)
        return {0, 0};
    // Each piece laid out may prove wider or narrower than estimated, which
    // moves the pieces after it: look again until all those in the visible
    // width have their layouts (a bounded number of times, should pieces of
    // nearly no width fill more of it than are kept laid out).
    for (int round = 0;; ++round) {
        const qreal left = horizontalOffset - inset.x();
        const qreal right = left + viewport()->width();
        const int first = pieces->pieceAtOffset(left);
        int last = first;
        qreal end = pieces->offset(first) + pieces->extent(first);
        while (last + 1 < pieces->count() && end < right)
            end += pieces->extent(++last);
        int missing = first;
        while (missing <= last && pieces->piece(missing).layout)
            ++missing;
        if (missing > last || round >= kPieceLayoutLimit / 2)
            return {first, last};
        layOutPiece(line, missing);
    }
}

void TollveraTextView::setPieceWidth(PiecedLine& pieces, int index, double width)
{
    const double previous = pieces.extent(index);
    if (previous == width)
        return;
    ++layoutGeneration;
    // A piece that begins left of the visible width must not shift what is
    // shown: the text after it stays where it is.
    const bool before = pieces.offset(index) + inset.x() < horizontalOffset;
    pieces.setExtent(index, width);
    if (before)
        horizontalOffset = std::max<qreal>(horizontalOffset + width - previous, 0);
}

void TollveraTextView::setLineHeight(int line, double height, double changedFromY, double changedToY)
{
    const double previous = cache.height(line);
    if (previous == height)
        return;
    ++layoutGeneration;
    // What the user looks at must not move. With the caret shown, that is
    // its row: a change wholly above it moves the scroll with it. Else it
    // is the top of the view: a line above it, or a piece of a long line
    // beginning above it, does.
    const double changedTop = cache.lineTop(line) + changedFromY + inset.y();
    const bool above = caretAnchorTop
        ? cache.lineTop(line) + changedToY + inset.y() <= *caretAnchorTop
        : changedTop < scrollY() && (changedFromY > 0 || line < firstVisibleLine());
    // Rows shown move: those between the top of the view and the change
    // when the scroll moves with it, else those below it.
    const double changedBottom = cache.lineTop(line) + changedToY + inset.y();
    if (above ? changedTop > scrollY() : changedBottom < scrollY() + viewport()->height())
        shownRowsShifted = true;
    cache.setHeight(line, height);
    if (above) {
        // Taken before the range changes: a shorter range clamps the value
        // (at the text's end), which would count the change twice.
        const qreal kept = scrollY() + height - previous;
        const QScopedValueRollback inPlace(contentsStayInPlace, true);
        updateScrollBars();
        verticalScrollBar()->setValue(int(std::lround(kept)));
        if (caretAnchorTop)
            *caretAnchorTop += height - previous;
    } else {
        updateScrollBars();
    }
}

std::optional<qreal> TollveraTextView::shownCaretTop(std::optional<int> viewportHeight)
{
    if (fieldLayout || !storage)
        return std::nullopt;
    const qreal top = scrollY();
    const qreal bottom = top + viewportHeight.value_or(viewport()->height());
    // Looked at only where it may be shown: finding its row lays it out.
    const int line = lineForPosition(caretPosition);
    qreal from = cache.lineTop(line) + inset.y();
    qreal to = from + cache.height(line);
    if (const PiecedLine* pieces = cache.pieced(line)) {
        // Its row is in its piece or, across a cut, in a neighbour.
        const int index = pieces->pieceAt(caretPosition - lineStart(line));
        const int first = std::max(index - 1, 0);
        const int last = std::min(index + 1, pieces->count() - 1);
        to = from + pieces->offset(last) + pieces->extent(last);
        from += pieces->offset(first);
    }
    if (to <= top || from >= bottom)
        return std::nullopt;
    const auto rect = cursorRect(caretPosition);
    if (!rect || rect->bottom() <= scrollY() || rect->top() >= bottom)
        return std::nullopt;
    return rect->top();
}

std::optional<qreal> TollveraTextView::heldRowTop()
{
    if (!heldRow || heldRow->at > length())
        return std::nullopt;
    const auto rect = cursorRect(heldRow->at);
    if (!rect || rect->bottom() <= scrollY() || rect->top() >= scrollY() + viewport()->height())
        return std::nullopt;
    return rect->top();
}

bool TollveraTextView::layOutShownRows()
{
    if (!storage)
        return false;
    shownRowsShifted = false;
    // Each height found may bring other rows into view: again until none is.
    constexpr int kPasses = 16;
    for (int pass = 0; pass < kPasses; ++pass) {
        const quint64 passGeneration = layoutGeneration;
        const qreal passScroll = scrollY();
        caretAnchorTop.reset();
        caretAnchorTop = shownCaretTop();
        // Else the row a resize put back, while shown.
        if (!caretAnchorTop && heldRow)
            caretAnchorTop = heldRowTop();
        shownFragments();
        if (layoutGeneration == passGeneration && scrollY() == passScroll)
            break;
    }
    return shownRowsShifted;
}

double TollveraTextView::estimatedPieceExtent(qsizetype units) const
{
    // A field's pieces lie side by side: their width, a digit's a unit.
    if (fieldLayout)
        return double(units) * std::max<qreal>(renderer.digitWidth(), 1);
    const qreal charWidth = std::max<qreal>(renderer.digitWidth(), 1);
    const qreal usable = std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, charWidth);
    return std::max<double>(1.0, std::ceil(double(units) * charWidth / usable)) * renderer.lineHeight();
}

bool TollveraTextView::showsPreedit(const Piece& piece)
{
    return !preeditText.isEmpty() && caretPosition >= piece.start && caretPosition <= piece.end
        && lineForPosition(caretPosition) == piece.line && preeditPiece(piece.line) == piece.index;
}

int TollveraTextView::preeditPiece(int line)
{
    // Found from the cuts and the row starts already known, without laying
    // anything out: a layout asks this while it is being made.
    const PiecedLine* pieces = cache.pieced(line);
    if (!pieces)
        return 0;
    const qsizetype offset = caretPosition - lineStart(line);
    const int index = pieces->pieceAt(offset);
    if (index > 0 && !fieldLayout && offset < pieces->piece(index).shownFrom)
        return index - 1;
    if (index + 2 == pieces->count() && !fieldLayout && pieces->piece(index + 1).shownFrom >= 0
        && offset >= pieces->piece(index + 1).shownFrom)
        return index + 1;
    return index;
}

int TollveraTextView::layoutOffset(const Piece& piece, qsizetype position)
{
    qsizetype offset = position - piece.start;
    if (showsPreedit(piece) && position >= caretPosition)
        offset += preeditText.size();
    return int(offset);
}

RowWrapping TollveraTextView::rowWrapping(qreal firstX) const
{
    RowWrapping wrapping;
    wrapping.font = renderer.font();
    wrapping.width = wrapWidth - 2 * lineFragmentPadding;
    wrapping.tabStop = renderer.spaceWidth() * tabStopColumns;
    wrapping.firstX = firstX;
    wrapping.rowHeight = renderer.lineHeight();
    wrapping.wraps = !fieldLayout;
    return wrapping;
}

std::unique_ptr<CachedLineLayout> TollveraTextView::makeLayout(
    TextRange content, qsizetype preeditAt, qreal firstX, qreal& advance, qreal& height)
{
    ++layoutGeneration;
    ++madeLayouts;
    auto layout = std::make_unique<CachedLineLayout>(storage->textIn(content), renderer.font());
    layout->setCacheEnabled(true);

    // The pre-edit text of an input method shows inside the caret's piece.
    // Colours are not shaped: the renderer draws them from the glyphs.
    QList<QTextLayout::FormatRange> formats;
    if (preeditAt >= 0) {
        layout->setPreeditArea(int(preeditAt), preeditText);
        QTextLayout::FormatRange range;
        range.start = int(preeditAt);
        range.length = int(preeditText.size());
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    layout->setFormats(formats);
    layOutRows(*layout, rowWrapping(firstX), advance, height);
    return layout;
}

CachedLineLayout* TollveraTextView::layOutPieceText(int line, PiecedLine& pieces, int index)
{
    // A wrapped piece is laid out from where its rows start.
    if (index > 0 && !fieldLayout)
        shownStart(line, pieces, index);
    LinePiece& piece = pieces.piece(index);
    if (piece.layout)
        return piece.layout.get();
    // Where the next piece's rows start, when placed: these rows end there.
    const LinePiece* next
        = !fieldLayout && index + 1 < pieces.count() ? pieces.knownPiece(index + 1) : nullptr;
    const qsizetype nextStart
        = next && next->shownFrom > piece.layoutStart() && !next->placedBeforeEdit ? next->shownFrom : -1;
    const qsizetype lineBegin = lineStart(line);
    const auto layOut = [&](qsizetype end) {
        const TextRange content {lineBegin + piece.layoutStart(), end - piece.layoutStart()};
        const qsizetype preeditAt = !preeditText.isEmpty() && lineForPosition(caretPosition) == line
                && preeditPiece(line) == index && caretPosition >= content.location
                && caretPosition <= content.end()
            ? caretPosition - content.location
            : -1;
        qreal advance = 0;
        qreal height = 0;
        piece.layout = makeLayout(content, preeditAt, lineFragmentPadding, advance, height);
    };
    layOut(pieces.layoutEnd(index));
    if (nextStart >= 0) {
        // The next piece's rows were placed where these start no row (its
        // start kept as shown, or guessed): these end there, the last of
        // them short, rather than showing its first row's text again.
        const qsizetype inLayout = nextStart - piece.layoutStart();
        const int row = firstRowFrom(*piece.layout, inLayout);
        if (row >= piece.layout->lineCount() || rowTextStart(*piece.layout, row) != inLayout) {
            layOut(nextStart);
            piece.endsAt = nextStart;
        }
    }
    CachedLineLayout* made = piece.layout.get();
    // Only the pieces near this one (or near the one shown) keep their layouts.
    pieces.limitLayouts(kPieceLayoutLimit, keepPiecesNear.value_or(index));
    return made;
}

qsizetype TollveraTextView::placedStart(PiecedLine& pieces, int index)
{
    if (index <= 0)
        return 0;
    LinePiece& piece = pieces.piece(index);
    if (index < pieces.exactCount() && (piece.shownFrom != pieces.exactStart(index) || piece.placedBeforeEdit))
        placePiece(pieces, index, pieces.exactStart(index));
    return piece.shownFrom;
}

void TollveraTextView::placePiece(PiecedLine& pieces, int index, qsizetype start)
{
    LinePiece& piece = pieces.piece(index);
    piece.placedBeforeEdit = false;
    if (piece.shownFrom == start)
        return;
    const qsizetype laidOutFrom = piece.layoutStart();
    piece.shownFrom = start;
    piece.chained = start != piece.start;
    if (piece.layout && piece.layoutStart() != laidOutFrom) {
        piece.dropLayout();
        piece.longerReach = 0;
    }
    // The rows before, made to end where these started, end elsewhere now.
    if (LinePiece* previous = pieces.knownPiece(index - 1); previous && previous->endsAt >= 0) {
        previous->dropLayout();
        ++layoutGeneration;
    }
    // The next piece's rows went on from these, unless they were shown:
    // those keep their start, and these rows end there (see endsAt).
    if (LinePiece* next = pieces.knownPiece(index + 1); next && next->shownFrom >= 0 && !next->shown)
        next->placedBeforeEdit = true;
}

qsizetype TollveraTextView::shownStart(int line, PiecedLine& pieces, int index)
{
    const auto placedNow = [&](int at) {
        return placedStart(pieces, at) >= 0 && !pieces.piece(at).placedBeforeEdit;
    };
    if (index <= 0 || placedNow(index))
        return placedStart(pieces, index);
    // Each piece's rows, laid out from where they start, give where the
    // next piece's start: forward from the nearest piece placed before this
    // one (those placed before an edit above them are put right on the
    // way). With none near (a jump far along the line), where the rows
    // start is guessed, or kept from before the edit; the walk of the
    // line's rows puts it right when it comes.
    int from = index - 1;
    while (from > 0 && index - from < kPiecesWalkedBack && !placedNow(from))
        --from;
    if (!placedNow(from)) {
        if (pieces.piece(index).shownFrom < 0)
            placePiece(pieces, index, guessedStart(line, pieces, index));
        return pieces.piece(index).shownFrom;
    }
    for (int at = from; at < index; ++at) {
        placePiece(pieces, at + 1, rowStartPast(line, pieces, at));
        refreshPieceExtent(line, pieces, at);
    }
    return pieces.piece(index).shownFrom;
}

qsizetype TollveraTextView::rowStartPast(int line, PiecedLine& pieces, int index)
{
    for (;;) {
        const CachedLineLayout& layout = *layOutPieceText(line, pieces, index);
        LinePiece& piece = pieces.piece(index);
        const qsizetype next = rowStartFrom(layout, piece.layoutStart(), pieces.piece(index + 1).start,
            pieces.layoutEnd(index), pieces.lineLength());
        if (next >= 0)
            return next;
        // Rows wider than the overhang: a longer layout shows where the next starts.
        piece.dropLayout();
        ++piece.longerReach;
    }
}

qsizetype TollveraTextView::guessedStart(int line, PiecedLine& pieces, int index)
{
    // Rows laid out from the cut before: where the text has places to wrap
    // they soon wrap where the whole line's do, whatever row they began on.
    const qsizetype lineBegin = lineStart(line);
    const qsizetype from = pieces.piece(index - 1).start;
    const qsizetype cut = pieces.piece(index).start;
    for (int attempt = 0;; ++attempt) {
        const qsizetype reach = PiecedLine::reachPast(cut, pieces.overhangUnits(), attempt, pieces.lineLength());
        qreal advance = 0;
        qreal height = 0;
        const auto layout = makeLayout({lineBegin + from, reach - from}, -1, lineFragmentPadding, advance, height);
        const qsizetype next = rowStartFrom(*layout, from, cut, reach, pieces.lineLength());
        if (next >= 0)
            return next;
    }
}

void TollveraTextView::refreshPieceExtent(int line, PiecedLine& pieces, int index)
{
    // Only where both of its ends are known: finding one may lay out more.
    const LinePiece& piece = pieces.piece(index);
    const qsizetype from = index == 0 ? 0 : piece.shownFrom;
    const qsizetype to = index + 1 < pieces.count() ? pieces.piece(index + 1).shownFrom : pieces.lineLength();
    if (!piece.layout || from < 0 || to < 0)
        return;
    const CachedLineLayout& layout = *piece.layout;
    const qsizetype origin = piece.layoutStart();
    const int firstRow = std::min(firstRowFrom(layout, from - origin), layout.lineCount() - 1);
    const int rowEnd = std::max(
        firstRow + 1, index + 1 < pieces.count() ? firstRowFrom(layout, to - origin) : layout.lineCount());
    const double extent = rowsBottom(layout, rowEnd, renderer.lineHeight()) - layout.lineAt(firstRow).y();
    if (pieces.extent(index) == extent)
        return;
    ++layoutGeneration;
    const double previous = pieces.extent(index);
    pieces.setExtent(index, extent);
    setLineHeight(line, pieces.totalExtent(), pieces.offset(index), pieces.offset(index) + previous);
}

TollveraTextView::Piece TollveraTextView::layOutPiece(int line, int index)
{
    PiecedLine* pieces = piecesOf(line);
    if (pieces && !fieldLayout)
        return layOutWrappedPiece(line, *pieces, index);
    const qsizetype lineBegin = lineStart(line);
    Piece piece;
    piece.line = line;
    piece.index = pieces ? index : 0;
    piece.start = pieces ? lineBegin + pieces->piece(index).start : lineBegin;
    piece.end = pieces ? lineBegin + pieces->end(index) : lineContentEnd(line);
    const auto placed = [&] {
        piece.left = pieces ? pieces->offset(index) : 0.0;
        piece.top = cache.lineTop(line);
        piece.rowEnd = piece.layout->lineCount();
        return piece;
    };
    piece.layout = pieces ? pieces->piece(index).layout.get() : cache.layout(line);
    if (piece.layout)
        return placed();

    const TextRange content {piece.start, piece.end - piece.start};
    const qsizetype preeditAt = showsPreedit(piece) ? caretPosition - content.location : -1;
    // Pieces side by side continue the row: only the first one is padded.
    const qreal x = fieldLayout && piece.index > 0 ? 0.0 : lineFragmentPadding;
    qreal advance = 0;
    qreal height = 0;
    std::unique_ptr<CachedLineLayout> layout = makeLayout(content, preeditAt, x, advance, height);
    piece.layout = layout.get();
    if (pieces) {
        pieces->piece(index).layout = std::move(layout);
        // Only the pieces near this one keep their layouts.
        pieces->limitLayouts(kPieceLayoutLimit, index);
        setPieceWidth(*pieces, index, advance);
    } else {
        cache.setLayout(line, std::move(layout));
        setLineHeight(line, height, 0, cache.height(line));
    }
    return placed();
}

TollveraTextView::Piece TollveraTextView::layOutWrappedPiece(int line, PiecedLine& pieces, int index)
{
    // What the piece shows runs from where its rows meet those of the piece
    // before to where they meet those of the next; finding either lays out
    // that neighbour once.
    const qsizetype from = shownStart(line, pieces, index);
    const qsizetype to
        = index + 1 < pieces.count() ? shownStart(line, pieces, index + 1) : pieces.lineLength();
    layOutPieceText(line, pieces, index);
    refreshPieceExtent(line, pieces, index);
    const LinePiece& laidOut = pieces.piece(index);
    const CachedLineLayout& layout = *laidOut.layout;
    const qsizetype lineBegin = lineStart(line);
    Piece piece;
    piece.line = line;
    piece.index = index;
    piece.layout = laidOut.layout.get();
    const qsizetype origin = laidOut.layoutStart();
    piece.start = lineBegin + origin;
    piece.end = lineBegin + to;
    piece.firstRow = std::min(firstRowFrom(layout, from - origin), layout.lineCount() - 1);
    piece.rowEnd = std::max(piece.firstRow + 1,
        index + 1 < pieces.count() ? firstRowFrom(layout, to - origin) : layout.lineCount());
    piece.top = cache.lineTop(line) + pieces.offset(index) - layout.lineAt(piece.firstRow).y();
    return piece;
}

int TollveraTextView::firstVisibleLine()
{
    return cache.lineAtY(scrollY() - inset.y());
}

std::pair<TollveraTextView::Piece, QTextLine> TollveraTextView::rowAt(int line, qsizetype position)
{
    const Piece piece = layOutPiece(line, pieceIndexFor(line, position));
    QTextLine textLine = piece.layout->lineForTextPosition(layoutOffset(piece, position));
    if (!textLine.isValid() || textLine.lineNumber() >= piece.rowEnd)
        textLine = piece.layout->lineAt(piece.rowEnd - 1);
    else if (textLine.lineNumber() < piece.firstRow)
        textLine = piece.layout->lineAt(piece.firstRow);
    return {piece, textLine};
}

bool TollveraTextView::updateContainerSize(std::optional<qreal> availableWidth)
{
    if (fieldLayout)
        return false;
    const auto columns = columnWidthInPoints();
    if (!columns)
        return false;
    const qreal visible = std::max<qreal>(availableWidth.value_or(widthToWrapAt()), 1.0);
    const qreal width = std::min(visible, *columns);
    if (std::abs(width - wrapWidth) <= 0.5)
        return false;
    wrapWidth = width;
    resetLayoutCache();
    return true;
}

qreal TollveraTextView::widthToWrapAt() const
{
    // Every line is at least a row high, so a text with more lines than the
    // viewport holds gets the scroll bar whatever it wraps at. It wraps at
    // the width the bar leaves from the start: estimated once, not again
    // when the bar appears at the next turn of the event loop.
    const qreal width = viewport()->width();
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded || bar->isVisibleTo(this))
        return width;
    if (lineCount() * renderer.lineHeight() + 2 * inset.y() <= viewport()->height())
        return width;
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, bar))
        return width;
    // What QAbstractScrollArea takes from the viewport for the bar.
    const int overlap = style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &option, bar);
    return width - std::max(bar->sizeHint().width() - overlap, 0);
}

// --- Geometry ----------------------------------------------------------------

QRectF TollveraTextView::contentToViewport(const QRectF& rect) const
{
    return rect.translated(-horizontalOffset, -scrollY());
}

QPointF TollveraTextView::viewportToContent(QPointF point) const
{
    return point + QPointF(horizontalOffset, scrollY());
}

std::optional<QRectF> TollveraTextView::cursorRect(qsizetype location)
{
    location = std::clamp<qsizetype>(location, 0, length());
    if (length() == 0)
        return QRectF(inset.x() + lineFragmentPadding, inset.y(), 1, renderer.lineHeight());
    const int line = lineForPosition(location);
    // A location inside a line break (between CR and LF) shows at the line's end.
    location = std::min(location, lineContentEnd(line));
    const auto [piece, textLine] = rowAt(line, std::max(rowLookupPosition(location), lineStart(line)));
    qsizetype inLayout = location - piece.start;
    if (showsPreedit(piece) && location == caretPosition)
        inLayout += preeditCursor;
    else if (showsPreedit(piece) && location > caretPosition)
        inLayout += preeditText.size();
    const qreal x = piece.left + textLine.cursorToX(int(inLayout));
    const qreal top = inset.y() + piece.top + textLine.y();
    return QRectF(
        inset.x() + x, top, 1, std::max<qreal>(renderer.lineHeight(), std::ceil(textLine.height())));
}

qsizetype TollveraTextView::characterIndexAtPoint(QPointF viewportPoint)
{
    if (length() == 0)
        return 0;
    // What is shown of a field's long line is laid out first: the pieces
    // moving as they are measured would leave the point elsewhere.
    if (fieldLayout) {
        const int line = cache.lineAtY(viewportToContent(viewportPoint).y() - inset.y());
        layOutPiecesInView(line);
    }
    return positionAtTextPoint(viewportToContent(viewportPoint) - inset);
}

qsizetype TollveraTextView::positionAtTextPoint(QPointF point)
{
    const auto rowUnder = [](const Piece& piece, qreal y) {
        QTextLine textLine = piece.layout->lineAt(piece.firstRow);
        for (int i = piece.firstRow; i < piece.rowEnd; ++i) {
            const QTextLine candidate = piece.layout->lineAt(i);
            if (y - piece.top >= candidate.y())
                textLine = candidate;
        }
        return textLine;
    };
    if (point.y() >= cache.totalHeight()) {
        // Below the last line: the end of the text, or of the last line's
        // content when the text does not end with a line break.
        const int last = lineCount() - 1;
        Piece piece = layOutPiece(last, fieldLayout ? pieceIndexAtX(last, point.x()) : pieceCount(last) - 1);
        if (point.y() >= cache.totalHeight()) {
            if (storage->lineContentRange(last).length == 0)
                return length();
            const QTextLine textLine = piece.layout->lineAt(piece.rowEnd - 1);
            return std::min(
                piece.start + textLine.xToCursor(point.x() - piece.left, QTextLine::CursorBetweenCharacters),
                piece.end);
        }
    }
    const qreal y = std::max<qreal>(point.y(), 0);
    Piece piece;
    // Laying a piece out may change its extent; look again.
    for (int pass = 0; pass < 2; ++pass) {
        const int line = cache.lineAtY(y);
        piece = layOutPiece(line,
            fieldLayout ? pieceIndexAtX(line, point.x()) : pieceIndexAtY(line, y - cache.lineTop(line)));
    }
    const qsizetype inLayout
        = rowUnder(piece, y).xToCursor(point.x() - piece.left, QTextLine::CursorBetweenCharacters);
    return std::clamp<qsizetype>(piece.start + inLayout, piece.start, piece.end);
}

void TollveraTextView::shownRowsMoved()
{
    viewport()->update();
    emit scrolled();
}

std::vector<TollveraTextView::Fragment> TollveraTextView::visibleFragments()
{
    // The gutter asks after an edit and again when it paints the frame:
    // what it numbers is what the frame shows, laid out.
    if (layOutShownRows())
        shownRowsMoved();
    return shownFragments();
}

const std::vector<TollveraTextView::Fragment>& TollveraTextView::shownFragments()
{
    const FragmentsKey key {storage, scrollY(), viewport()->height(), layoutGeneration};
    if (key == fragmentsKey)
        return fragments;
    fragments.clear();
    const qreal top = scrollY() - inset.y();
    const qreal bottom = top + viewport()->height();
    for (int line = firstVisibleLine(); line < lineCount(); ++line) {
        const qreal lineTop = cache.lineTop(line);
        if (lineTop >= bottom)
            break;
        if (fieldLayout && piecesOf(line)) {
            // The pieces lie side by side on the line's one row.
            fragments.push_back({line, lineStart(line), lineTop + inset.y(), cache.height(line), true});
            continue;
        }
        for (int index = lineTop < top ? pieceIndexAtY(line, top - lineTop) : 0; index < pieceCount(line);
             ++index) {
            // A piece below the view is not laid out to find that it is.
            if (const PiecedLine* pieces = cache.pieced(line);
                pieces && lineTop + pieces->offset(index) >= bottom)
                break;
            const Piece piece = layOutPiece(line, index);
            if (piece.top >= bottom)
                break;
            for (int i = piece.firstRow; i < piece.rowEnd; ++i) {
                const QTextLine textLine = piece.layout->lineAt(i);
                const qreal fragmentTop = piece.top + textLine.y();
                const qreal height = std::max<qreal>(renderer.lineHeight(), std::ceil(textLine.height()));
                if (fragmentTop + height <= top || fragmentTop >= bottom)
                    continue;
                fragments.push_back({line, piece.start + rowTextStart(*piece.layout, i),
                    fragmentTop + inset.y(), height, index == 0 && i == 0});
            }
        }
    }
    // Laying out what is shown may have moved it: then found again next time.
    fragmentsKey = layoutGeneration == key.generation ? key : FragmentsKey {};
    return fragments;
}

void TollveraTextView::updateContentRect(const QRectF& contentRect)
{
    viewport()->update(contentToViewport(contentRect).toAlignedRect());
}
