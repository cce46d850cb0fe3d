// The text view's layout: line heights measured or estimated (a slice at a
// time for long texts, stashed per storage), long lines cut into pieces and
// laid out when shown (stacked where they wrap, side by side in a one-line
// field), and the geometry between positions and points.
#include "editor/view/TollveraTextView.h"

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
// In a run where rows never meet, the piece before every
// kCutsBetweenShortEnds-th cut from the kFirstShortEnd-th on ends at that
// cut, its last row short, so that a walk back to place a piece passes at
// most that many cuts, each of which costs three short layouts. Nearer the
// line's start a walk may go back to it: a run there (a hash, an inlined
// image a few dozen KB long) wraps as one layout of it would.
constexpr int kCutsBetweenShortEnds = 8;
constexpr int kFirstShortEnd = 3 * kCutsBetweenShortEnds;

bool endsShortAt(int cut)
{
    return cut >= kFirstShortEnd && cut % kCutsBetweenShortEnds == 0;
}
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
    const QScopedValueRollback inPlace(contentsStayInPlace, true);
    updateScrollBars();
    if (grownAbove != 0)
        verticalScrollBar()->setValue(int(std::lround(scrollY() + grownAbove)));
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
        setLineHeight(line, raw->totalExtent(), 0);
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

void TollveraTextView::setLineHeight(int line, double height, double changedFromY)
{
    const double previous = cache.height(line);
    if (previous == height)
        return;
    ++layoutGeneration;
    // A line above the visible area that turns out taller or shorter than
    // estimated must not shift what is on screen; nor must a piece of a
    // long line, from `changedFromY` in it on, that lies above it.
    const bool above = cache.lineTop(line) + changedFromY + inset.y() < scrollY()
        && (changedFromY > 0 || line < firstVisibleLine());
    cache.setHeight(line, height);
    if (above) {
        const QScopedValueRollback inPlace(contentsStayInPlace, true);
        updateScrollBars();
        verticalScrollBar()->setValue(int(std::lround(scrollY() + height - previous)));
    } else {
        updateScrollBars();
    }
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

std::unique_ptr<CachedLineLayout> TollveraTextView::makeLayout(
    TextRange content, qsizetype preeditAt, qreal firstX, qreal& advance, qreal& height)
{
    ++layoutGeneration;
    ++madeLayouts;
    auto layout = std::make_unique<CachedLineLayout>(storage->textIn(content), renderer.font());
    QTextOption option;
    option.setWrapMode(fieldLayout ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(renderer.spaceWidth() * tabStopColumns);
    layout->setTextOption(option);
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

    const qreal width = fieldLayout ? 1.0e7 : std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, 1.0);
    qreal y = 0;
    advance = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(firstX, y));
        y += std::max<qreal>(renderer.lineHeight(), std::ceil(textLine.height()));
        advance = std::max(advance, firstX + textLine.horizontalAdvance());
    }
    layout->endLayout();
    height = std::max<qreal>(y, renderer.lineHeight());
    return layout;
}

namespace
{

// The bottom of row `rowEnd - 1` (the top of row `rowEnd`).
qreal rowsBottom(const QTextLayout& layout, int rowEnd, qreal rowHeight)
{
    if (rowEnd <= 0)
        return 0;
    const QTextLine last = layout.lineAt(rowEnd - 1);
    return last.y() + std::max<qreal>(rowHeight, std::ceil(last.height()));
}

} // namespace

CachedLineLayout* TollveraTextView::layOutPieceText(int line, PiecedLine& pieces, int index)
{
    LinePiece& piece = pieces.piece(index);
    if (piece.layout)
        return piece.layout.get();
    const qsizetype lineBegin = lineStart(line);
    const TextRange content {lineBegin + piece.layoutStart(), pieces.layoutEnd(index) - piece.layoutStart()};
    const qsizetype preeditAt = !preeditText.isEmpty() && lineForPosition(caretPosition) == line
            && preeditPiece(line) == index && caretPosition >= content.location
            && caretPosition <= content.end()
        ? caretPosition - content.location
        : -1;
    qreal advance = 0;
    qreal height = 0;
    piece.layout = makeLayout(content, preeditAt, lineFragmentPadding, advance, height);
    CachedLineLayout* made = piece.layout.get();
    // Only the pieces near this one (or near the one shown) keep their layouts.
    pieces.limitLayouts(kPieceLayoutLimit, keepPiecesNear.value_or(index));
    return made;
}

qsizetype TollveraTextView::shownStart(int line, PiecedLine& pieces, int index)
{
    if (index <= 0)
        return 0;
    if (pieces.piece(index).shownFrom >= 0)
        return pieces.piece(index).shownFrom;
    // Back over the cuts where no rows meet to one where they do, one
    // already placed or the line's start; then forward, each piece passed
    // going on from the rows of the one before it. Text with places to wrap
    // stops at the first cut. A run with none would be followed back to its
    // start, a whole-line layout for a jump into megabytes of it: instead
    // the piece before some cuts of such a run ends there, its last row
    // short (see endsShortAt), and the walk stops at such a cut. Which cuts
    // those are follows from their places alone, so the rows at any place
    // wrap the same way whichever piece was placed first and from where.
    std::vector<int> unmet;
    for (int at = index; at > 0 && pieces.piece(at).shownFrom < 0; --at) {
        const qsizetype met = rowsMeetAt(line, pieces, at);
        if (met >= 0) {
            pieces.piece(at).shownFrom = met;
            refreshPieceExtent(line, pieces, at - 1);
            break;
        }
        if (endsShortAt(at)) {
            endPieceAtCut(line, pieces, at);
            break;
        }
        unmet.push_back(at);
    }
    for (auto at = unmet.rbegin(); at != unmet.rend(); ++at)
        chainPiece(line, pieces, *at, at + 1 != unmet.rend());
    return pieces.piece(index).shownFrom;
}

qsizetype TollveraTextView::rowsMeetAt(int line, PiecedLine& pieces, int index)
{
    // The rows of the piece before, laid out from its own cut, run on past
    // this cut until one starts where a row of this piece's own layout
    // starts, and where a row starts in a third layout, begun a character
    // past the cut. Layouts begun apart that come together there have
    // found where the text wraps alike whatever came before (two alone may
    // meet by chance where every row holds as many units, as in a run with
    // nowhere to wrap). Only the text near the cut decides, so a piece far
    // along the line is placed by it alone.
    const qsizetype lineBegin = lineStart(line);
    LinePiece& previous = pieces.piece(index - 1);
    const qsizetype reach = std::min(pieces.end(index - 1) + pieces.overhangUnits(), pieces.lineLength());
    const auto layoutOf = [&](qsizetype from, qsizetype to) {
        qreal advance = 0;
        qreal height = 0;
        return makeLayout({lineBegin + from, to - from}, -1, lineFragmentPadding, advance, height);
    };
    std::unique_ptr<CachedLineLayout> fromOwnCut;
    const CachedLineLayout* before = nullptr;
    if (previous.chained || previous.endsAtCut) {
        fromOwnCut = previous.fromCut ? std::move(previous.fromCut) : layoutOf(previous.start, reach);
        before = fromOwnCut.get();
    } else {
        before = layOutPieceText(line, pieces, index - 1);
    }
    const CachedLineLayout& after = *layOutPieceText(line, pieces, index);
    const qsizetype beforeStart = pieces.piece(index - 1).start;
    const qsizetype cut = pieces.piece(index).start;
    const qsizetype probeStart = std::min(nextGrapheme(lineBegin + cut) - lineBegin, reach);
    const std::unique_ptr<CachedLineLayout> probe = layoutOf(probeStart, reach);
    // A layout's last row ends where its text does, not where the line's
    // row would, and the probe's first row starts where its text does:
    // neither is matched.
    const auto rowStarts = [](const QTextLayout& layout, qsizetype origin, int firstRow) {
        std::vector<qsizetype> starts;
        for (int row = firstRow; row + 1 < layout.lineCount(); ++row)
            starts.push_back(origin + rowTextStart(layout, row));
        return starts;
    };
    const std::vector<qsizetype> afterStarts = rowStarts(after, cut, 0);
    const std::vector<qsizetype> probeStarts = rowStarts(*probe, probeStart, 1);
    for (int row = firstRowFrom(*before, cut - beforeStart); row + 1 < before->lineCount(); ++row) {
        const qsizetype start = beforeStart + rowTextStart(*before, row);
        if (std::binary_search(afterStarts.begin(), afterStarts.end(), start)
            && std::binary_search(probeStarts.begin(), probeStarts.end(), start))
            return start;
    }
    return -1;
}

void TollveraTextView::chainPiece(int line, PiecedLine& pieces, int index, bool placingNext)
{
    // The rows of the piece before go on past the cut to the first row
    // start there, and this piece is laid out from that row on: every row
    // is as full as one layout of the whole line would make it.
    const CachedLineLayout& before = *layOutPieceText(line, pieces, index - 1);
    const qsizetype beforeStart = pieces.piece(index - 1).layoutStart();
    LinePiece& piece = pieces.piece(index);
    const int row = firstRowFrom(before, piece.start - beforeStart);
    // Where the line ends on the row running over the cut, this piece shows
    // that row: it starts before its cut.
    const bool endsOnThatRow = row == before.lineCount() && pieces.layoutEnd(index - 1) == pieces.lineLength()
        && before.lineCount() > 1;
    if (row < before.lineCount() || endsOnThatRow) {
        piece.shownFrom = beforeStart + rowTextStart(before, std::min(row, before.lineCount() - 1));
        piece.chained = piece.shownFrom != piece.start;
        // The layout from the cut places the next cut, when that is still
        // to be placed and is not being placed now (by going on from this).
        const bool nextOpen
            = index + 1 < pieces.count() && pieces.piece(index + 1).shownFrom < 0 && !placingNext;
        if (piece.chained && nextOpen)
            piece.fromCut = std::move(piece.layout);
        else if (piece.chained)
            piece.layout.reset();
    } else {
        // Rows wider than the overhang start nowhere past the cut.
        endPieceAtCut(line, pieces, index);
        return;
    }
    refreshPieceExtent(line, pieces, index - 1);
}

void TollveraTextView::endPieceAtCut(int line, PiecedLine& pieces, int index)
{
    // The piece before ends at the cut, its last row short, and this one
    // starts there.
    LinePiece& previous = pieces.piece(index - 1);
    previous.endsAtCut = true;
    previous.layout.reset();
    layOutPieceText(line, pieces, index - 1);
    LinePiece& piece = pieces.piece(index);
    piece.shownFrom = piece.start;
    piece.chained = false;
    refreshPieceExtent(line, pieces, index - 1);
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
    pieces.setExtent(index, extent);
    setLineHeight(line, pieces.totalExtent(), pieces.offset(index));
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
        setLineHeight(line, height, 0);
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

std::vector<TollveraTextView::Fragment> TollveraTextView::visibleFragments()
{
    // The gutter asks after an edit and again when it paints the frame.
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
