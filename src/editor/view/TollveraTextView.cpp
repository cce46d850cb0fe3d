// The editor's text surface; see TollveraTextView.h.
#include "editor/view/TollveraTextView.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/PrimarySelectionData.h"
#include "settings/FontSizes.h"
#include "text/TextStorage.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QtMath>

#include <algorithm>
#include <cmath>

// Relays the storage's signals to the view; kept apart so the view can
// switch storages by dropping one object.
class TextStorageObserverBridge : public QObject
{
public:
    TextStorageObserverBridge(TollveraTextView* view, TextStorage* storage)
    {
        connect(storage, &TextStorage::textAboutToChange, this,
            [view](TextRange range, const TextBlocks& replacement) {
                view->storageWillChange(range, replacement);
            });
        connect(storage, &TextStorage::textChanged, this,
            [view](TextRange range, qsizetype inserted) { view->storageDidChange(range, inserted); });
        connect(storage, &TextStorage::attributesChanged, this,
            [view](TextRange range) { view->storageAttributesChanged(range); });
        connect(storage, &TextStorage::batchEnded, this, [view] { view->storageBatchEnded(); });
    }
};

namespace
{

// Layouts kept per view beyond those on screen; bounds memory on long scrolls.
constexpr int kLayoutLimit = 3000;
// Layouts kept per long line, around the piece laid out last.
constexpr int kPieceLayoutLimit = 64;
// Texts of up to this many lines get an estimated height for every line at
// once; longer ones a slice at a time between events.
constexpr int kEstimatedAtOnce = 50000;
constexpr int kEstimatedPerSlice = 100000;
// Line heights kept for texts shown before, so switching back finds every
// line where it was.
constexpr size_t kStashedHeightsLimit = 8;

bool isWordUnit(QChar c)
{
    return c == u'_' || c.isSurrogate() || c.isLetterOrNumber() || c.isMark();
}

bool isLineBreakUnit(QChar c)
{
    return TextStorage::isLineBreak(c);
}

} // namespace

TollveraTextView::TollveraTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    ownStorage = std::make_unique<TextStorage>();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    updateOpaquePainting();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textFont = monospacedSystemFont(13);
    updateFontMetrics();
    setTextStorage(nullptr);
}

TollveraTextView::~TollveraTextView() = default;

// --- Storage -----------------------------------------------------------------

void TollveraTextView::setTextStorage(TextStorage* newStorage)
{
    TextStorage* target = newStorage ? newStorage : ownStorage.get();
    if (target == storage)
        return;
    // The storage shown so far may be gone already (its tab closed).
    if (storageAlive)
        stashHeights();
    observer.reset();
    storage = target;
    storageAlive = target;
    observer = std::make_unique<TextStorageObserverBridge>(this, storage);
    preeditText.clear();
    pendingAttributeRange.reset();
    const qsizetype end = storage->length();
    const TextRange primary = selections.first().clamped(end);
    selections = {primary};
    anchor = std::clamp<qsizetype>(anchor, 0, end);
    caretPosition = primary.end();
    secondaryCursors.clear();
    resetLayoutCache();
}

QString TollveraTextView::string() const
{
    return storage->wholeText();
}

qsizetype TollveraTextView::length() const
{
    return storage->length();
}

void TollveraTextView::setString(const QString& text)
{
    storage->setText(text);
    setSelectedRange({storage->length(), 0});
}

int TollveraTextView::lineCount() const
{
    return int(storage->lineCount());
}

qsizetype TollveraTextView::lineStart(int line) const
{
    return storage->lineStart(line);
}

int TollveraTextView::lineForPosition(qsizetype position) const
{
    return int(storage->lineForPosition(position));
}

qsizetype TollveraTextView::lineContentEnd(int line) const
{
    return storage->lineContentRange(line).end();
}

void TollveraTextView::storageWillChange(TextRange range, const TextBlocks& replacement)
{
    changeFirstLine = lineForPosition(range.location);
    changeStaysInLine = editStaysInLine(range, replacement);
    changeLastLine
        = changeStaysInLine ? changeFirstLine : std::min(lineForPosition(range.end()) + 1, lineCount() - 1);
}

bool TollveraTextView::editStaysInLine(TextRange range, const TextBlocks& replacement) const
{
    // Short edits only: a long one is laid out anew anyway.
    constexpr qsizetype kChecked = 4096;
    if (range.length > kChecked || replacement.size() > kChecked)
        return false;
    const auto hasBreak = [](QStringView units) {
        return std::any_of(units.begin(), units.end(), [](QChar c) { return TextStorage::isLineBreak(c); });
    };
    QString replacedScratch;
    QString insertedScratch;
    if (hasBreak(storage->text().view(range.location, range.length, replacedScratch))
        || hasBreak(replacement.view(0, replacement.size(), insertedScratch)))
        return false;
    // Between a CR and an LF the edit splits or joins a line break.
    return !(storage->at(range.location - 1) == QLatin1Char('\r') && storage->at(range.end()) == QLatin1Char('\n'));
}

void TollveraTextView::storageDidChange(TextRange replaced, qsizetype insertedLength)
{
    // Lines [first, oldLast] became [first, newLast]; unless the edit stayed
    // inside one line, one line past it is taken along, so a line break
    // joined or split there (CR then LF) cannot leave a stale line behind.
    const int first = changeFirstLine;
    const int newLast = changeStaysInLine
        ? first
        : std::min(lineForPosition(replaced.location + insertedLength) + 1, lineCount() - 1);
    const double topBefore = cache.lineTop(first);
    const bool editAboveView = topBefore + inset.y() < scrollY();
    const double oldTotal = cache.totalHeight();
    PiecedLine* pieces = changeStaysInLine ? cache.pieced(first) : nullptr;
    const TextRange content = storage->lineContentRange(first);
    if (pieces && content.length > PiecedLine::kLongLineUnits) {
        // Inside a long line only the pieces the edit touched are cut and
        // laid out again; the others keep their layouts and heights.
        pieces->edit(TextBlocksSlice(storage->text(), content.location, content.length),
            replaced.location - content.location, replaced.length, insertedLength,
            [this](qsizetype units) { return estimatedPieceHeight(units); });
        cache.setHeight(first, pieces->totalHeight());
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
    if (markerLocation && *markerLocation > length())
        markerLocation = length();
    if (editAboveView) {
        // An edit above the visible area must not move what is on screen.
        const double grown = cache.totalHeight() - oldTotal;
        verticalScrollBar()->blockSignals(true);
        updateScrollBars();
        verticalScrollBar()->setValue(int(scrollY() + grown));
        verticalScrollBar()->blockSignals(false);
        viewport()->update();
        return;
    }
    updateScrollBars();
    // Lines below move only when the line count or a height changed.
    const bool linesMoved = changeLastLine - first != newLast - first || cache.totalHeight() != oldTotal;
    updateLines(first, linesMoved ? -1 : newLast);
}

void TollveraTextView::replaceLineLayouts(int first, int newLast)
{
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

void TollveraTextView::updateLines(int first, int last)
{
    const qreal top = inset.y() + cache.lineTop(first) - scrollY();
    const qreal bottom = last < 0 ? viewport()->height() : inset.y() + cache.lineTop(last + 1) - scrollY();
    if (bottom < 0 || top > viewport()->height())
        return;
    // Carets stand a little above and below their rows.
    viewport()->update(QRectF(0, top - 2, viewport()->width(), bottom - top + 4).toAlignedRect());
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
    // Colours do not change a line's height: drop the layouts (they carry the
    // formats) but keep the measured heights, so nothing moves. A long
    // line at either end loses only the layouts of pieces in the range.
    int inner = first;
    int innerLast = last;
    for (const int line : {first, last}) {
        PiecedLine* pieces = cache.pieced(line);
        if (!pieces)
            continue;
        const qsizetype begin = lineStart(line);
        pieces->dropLayouts(std::max<qsizetype>(range.location - begin, 0),
            std::min<qsizetype>(range.end() - begin, pieces->lineLength()));
        if (line == first)
            inner = first + 1;
        if (line == last)
            innerLast = last - 1;
    }
    cache.dropLayouts(inner, innerLast);
    updateLines(first, last);
}

void TollveraTextView::storageBatchEnded()
{
    if (!pendingAttributeRange)
        return;
    const TextRange range = pendingAttributeRange->clamped(length());
    pendingAttributeRange.reset();
    storageAttributesChanged(range);
}

// --- Layout ----------------------------------------------------------------

qreal TollveraTextView::defaultLineHeight() const
{
    return lineHeight;
}

void TollveraTextView::updateFontMetrics()
{
    const QFontMetricsF metrics(textFont);
    lineHeight = std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
    digitWidth = metrics.horizontalAdvance(QLatin1Char('0'));
    spaceWidth = metrics.horizontalAdvance(QLatin1Char(' '));
}

std::optional<qreal> TollveraTextView::columnWidthInPoints() const
{
    if (!(digitWidth > 0))
        return std::nullopt;
    return digitWidth * columnWidth + 2 * lineFragmentPadding;
}

double TollveraTextView::estimatedHeight(int line) const
{
    if (fieldLayout)
        return lineHeight;
    // A long line will wrap; guess how often from its length so the scroll
    // bar is close before the line is ever laid out.
    const qsizetype units = storage->lineContentRange(line).length;
    const qreal charWidth = std::max<qreal>(digitWidth, 1);
    const qreal usable = std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, charWidth);
    const double rows = std::max<double>(1.0, std::ceil(double(units) * charWidth / usable));
    return rows * lineHeight;
}

void TollveraTextView::resetLayoutCache()
{
    const int lines = lineCount();
    cache.reset(lines, lineHeight);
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
    return {storage->length(), lineCount(), wrapWidth, lineHeight, digitWidth, tabStopColumns, fieldLayout};
}

void TollveraTextView::stashHeights()
{
    std::erase_if(stashedHeights,
        [&](const StashedHeights& stashed) { return !stashed.storage || stashed.storage == storage; });
    if (storage == ownStorage.get())
        return;
    stashedHeights.push_back({storage, heightsKey(), cache.takeHeights(), estimateTimer.isActive()});
    if (stashedHeights.size() > kStashedHeightsLimit)
        stashedHeights.erase(stashedHeights.begin());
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
    for (int line = estimateNext; line < end; ++line) {
        if (cache.hasOwnHeight(line) || cache.layout(line) || cache.pieced(line))
            continue;
        const double height = estimatedHeight(line);
        if (height == cache.uniformHeight())
            continue;
        if (line < firstShown)
            grownAbove += height - cache.uniformHeight();
        cache.setHeight(line, height);
        changed = true;
    }
    estimateNext = end;
    if (end >= lines)
        estimateTimer.stop();
    if (!changed)
        return;
    // What is on screen stays where it is.
    verticalScrollBar()->blockSignals(true);
    updateScrollBars();
    if (grownAbove != 0)
        verticalScrollBar()->setValue(int(std::lround(scrollY() + grownAbove)));
    verticalScrollBar()->blockSignals(false);
}

int TollveraTextView::laidOutPieceCount() const
{
    return cache.laidOutPieceCount();
}

PiecedLine* TollveraTextView::piecesOf(int line)
{
    if (PiecedLine* pieces = cache.pieced(line))
        return pieces;
    const TextRange content = storage->lineContentRange(line);
    if (content.length <= PiecedLine::kLongLineUnits || fieldLayout)
        return nullptr;
    auto pieces = std::make_unique<PiecedLine>();
    pieces->cut(TextBlocksSlice(storage->text(), content.location, content.length),
        [this](qsizetype units) { return estimatedPieceHeight(units); });
    PiecedLine* raw = pieces.get();
    cache.dropLayout(line);
    cache.setPieced(line, std::move(pieces));
    setLineHeight(line, raw->totalHeight(), 0);
    return raw;
}

int TollveraTextView::pieceCount(int line)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces ? pieces->count() : 1;
}

int TollveraTextView::pieceIndexFor(int line, qsizetype position)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces ? pieces->pieceAt(position - lineStart(line)) : 0;
}

int TollveraTextView::pieceIndexAtY(int line, qreal yInLine)
{
    const PiecedLine* pieces = piecesOf(line);
    return pieces ? pieces->pieceAtY(yInLine) : 0;
}

void TollveraTextView::setLineHeight(int line, double height, double changedFromY)
{
    const double previous = cache.height(line);
    if (previous == height)
        return;
    // A line above the visible area that turns out taller or shorter than
    // estimated must not shift what is on screen; nor must a piece of a
    // long line, from `changedFromY` in it on, that lies above it.
    const bool above = cache.lineTop(line) + changedFromY + inset.y() < scrollY()
        && (changedFromY > 0 || line < firstVisibleLine());
    cache.setHeight(line, height);
    if (above) {
        verticalScrollBar()->blockSignals(true);
        updateScrollBars();
        verticalScrollBar()->setValue(int(std::lround(scrollY() + height - previous)));
        verticalScrollBar()->blockSignals(false);
    } else {
        updateScrollBars();
    }
}

double TollveraTextView::estimatedPieceHeight(qsizetype units) const
{
    if (fieldLayout)
        return lineHeight;
    const qreal charWidth = std::max<qreal>(digitWidth, 1);
    const qreal usable = std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, charWidth);
    return std::max<double>(1.0, std::ceil(double(units) * charWidth / usable)) * lineHeight;
}

bool TollveraTextView::showsPreedit(const Piece& piece)
{
    return !preeditText.isEmpty() && caretPosition >= piece.start && caretPosition <= piece.end
        && lineForPosition(caretPosition) == piece.line
        && pieceIndexFor(piece.line, caretPosition) == piece.index;
}

int TollveraTextView::layoutOffset(const Piece& piece, qsizetype position)
{
    qsizetype offset = position - piece.start;
    if (showsPreedit(piece) && position >= caretPosition)
        offset += preeditText.size();
    return int(offset);
}

TollveraTextView::Piece TollveraTextView::layOutPiece(int line, int index)
{
    PiecedLine* pieces = piecesOf(line);
    const qsizetype lineBegin = lineStart(line);
    Piece piece;
    piece.line = line;
    piece.index = pieces ? index : 0;
    piece.start = pieces ? lineBegin + pieces->piece(index).start : lineBegin;
    piece.end = pieces ? lineBegin + pieces->end(index) : lineContentEnd(line);
    const auto placed = [&] {
        piece.top = cache.lineTop(line) + (pieces ? pieces->top(index) : 0.0);
        return piece;
    };
    piece.layout = pieces ? pieces->piece(index).layout.get() : cache.layout(line);
    if (piece.layout)
        return placed();

    const TextRange content {piece.start, piece.end - piece.start};
    auto layout = std::make_unique<CachedLineLayout>(storage->textIn(content), textFont);
    QTextOption option;
    option.setWrapMode(fieldLayout ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(spaceWidth * tabStopColumns);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    // The pre-edit text of an input method shows inside the caret's piece.
    qsizetype preeditAt = -1;
    if (showsPreedit(piece)) {
        preeditAt = caretPosition - content.location;
        layout->setPreeditArea(int(preeditAt), preeditText);
    }
    QList<QTextLayout::FormatRange> formats;
    for (const TextAttributeRun& run : storage->attributeRuns(content)) {
        if (!run.foreground.isValid() && !run.linkUnderline)
            continue;
        const TextRange within = run.range.intersected(content);
        if (within.isEmpty())
            continue;
        QTextLayout::FormatRange range;
        range.start = int(within.location - content.location);
        range.length = int(within.length);
        if (preeditAt >= 0 && range.start >= preeditAt)
            range.start += int(preeditText.size());
        if (run.foreground.isValid())
            range.format.setForeground(run.foreground);
        if (run.linkUnderline)
            range.format.setFontUnderline(true);
        // Runs that touch and look alike are one format: fewer items to shape.
        if (!formats.isEmpty() && formats.last().start + formats.last().length == range.start
            && formats.last().format == range.format) {
            formats.last().length += range.length;
            continue;
        }
        formats.append(range);
    }
    if (preeditAt >= 0) {
        QTextLayout::FormatRange range;
        range.start = int(preeditAt);
        range.length = int(preeditText.size());
        range.format.setFontUnderline(true);
        formats.append(range);
    }
    layout->setFormats(formats);

    const qreal width = fieldLayout ? 1.0e7 : std::max<qreal>(wrapWidth - 2 * lineFragmentPadding, 1.0);
    qreal y = 0;
    layout->beginLayout();
    for (;;) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid())
            break;
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(lineFragmentPadding, y));
        y += std::max<qreal>(lineHeight, std::ceil(textLine.height()));
    }
    layout->endLayout();
    const double height = std::max<qreal>(y, lineHeight);

    piece.layout = layout.get();
    if (pieces) {
        pieces->piece(index).layout = std::move(layout);
        pieces->setHeight(index, height);
        // Only the pieces near this one keep their layouts.
        pieces->limitLayouts(kPieceLayoutLimit, index);
        setLineHeight(line, pieces->totalHeight(), pieces->top(index));
    } else {
        cache.setLayout(line, std::move(layout));
        setLineHeight(line, height, 0);
    }
    return placed();
}

int TollveraTextView::firstVisibleLine()
{
    return cache.lineAtY(scrollY() - inset.y());
}

std::pair<TollveraTextView::Piece, QTextLine> TollveraTextView::rowAt(int line, qsizetype position)
{
    const Piece piece = layOutPiece(line, pieceIndexFor(line, position));
    QTextLine textLine = piece.layout->lineForTextPosition(layoutOffset(piece, position));
    if (!textLine.isValid())
        textLine = piece.layout->lineAt(piece.layout->lineCount() - 1);
    return {piece, textLine};
}

void TollveraTextView::updateContainerSize(std::optional<qreal> availableWidth)
{
    if (fieldLayout)
        return;
    const auto columns = columnWidthInPoints();
    if (!columns)
        return;
    const qreal visible = std::max<qreal>(availableWidth.value_or(viewport()->width()), 1.0);
    const qreal width = std::min(visible, *columns);
    if (std::abs(width - wrapWidth) > 0.5) {
        wrapWidth = width;
        resetLayoutCache();
    }
}

void TollveraTextView::updateScrollBars()
{
    const qreal total = cache.totalHeight() + 2 * inset.y();
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(page);
    bar->setSingleStep(int(defaultLineHeight()));
    bar->setRange(0, std::max(0, int(std::ceil(total)) - page));
}

qreal TollveraTextView::contentHeight()
{
    return cache.totalHeight() + 2 * inset.y();
}

qreal TollveraTextView::scrollY() const
{
    return verticalScrollBar()->value();
}

void TollveraTextView::setScrollY(qreal y)
{
    verticalScrollBar()->setValue(int(std::lround(y)));
}

void TollveraTextView::scrollContentsBy(int dx, int dy)
{
    // A short scroll moves the pixels already drawn and repaints only the
    // strip that comes into view; Qt blits only for opaque widgets.
    if (dx == 0 && dy != 0 && std::abs(dy) < viewport()->height() / 2
        && viewport()->testAttribute(Qt::WA_OpaquePaintEvent))
        viewport()->scroll(0, dy);
    else
        viewport()->update();
    emit scrolled();
}

void TollveraTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateContainerSize();
    updateScrollBars();
}

void TollveraTextView::setEditorFont(const QFont& font)
{
    textFont = font;
    updateFontMetrics();
    updateContainerSize();
    resetLayoutCache();
}

void TollveraTextView::setTextColor(const QColor& color)
{
    foreground = color;
    viewport()->update();
}

void TollveraTextView::setBackgroundColor(const QColor& color)
{
    background = color;
    updateOpaquePainting();
    viewport()->update();
}

void TollveraTextView::setSelectionColor(const QColor& color)
{
    selectionColor = color;
    viewport()->update();
}

void TollveraTextView::setTabStopColumns(int columns)
{
    tabStopColumns = std::max(columns, 1);
    resetLayoutCache();
}

void TollveraTextView::setFieldLayout(bool on)
{
    fieldLayout = on;
    inset = on ? QPointF(2, 3) : QPointF(0, 0);
    setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (on)
        wrapWidth = 1.0e7;
    resetLayoutCache();
}

void TollveraTextView::updateOpaquePainting()
{
    // paintEvent fills its whole damaged area; with an opaque colour Qt can
    // skip painting the pane's background beneath the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, background.alpha() == 255);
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
        return QRectF(inset.x() + lineFragmentPadding, inset.y(), 1, lineHeight);
    const int line = lineForPosition(location);
    // A location inside a line break (between CR and LF) shows at the line's end.
    location = std::min(location, lineContentEnd(line));
    const auto [piece, textLine] = rowAt(line, std::max(rowLookupPosition(location), lineStart(line)));
    qsizetype inLayout = location - piece.start;
    if (showsPreedit(piece) && location == caretPosition)
        inLayout += preeditCursor;
    else if (showsPreedit(piece) && location > caretPosition)
        inLayout += preeditText.size();
    const qreal x = textLine.cursorToX(int(inLayout));
    const qreal top = inset.y() + piece.top + textLine.y();
    return QRectF(inset.x() + x, top, 1, std::max<qreal>(lineHeight, std::ceil(textLine.height())));
}

qsizetype TollveraTextView::characterIndexAtPoint(QPointF viewportPoint)
{
    if (length() == 0)
        return 0;
    return positionAtTextPoint(viewportToContent(viewportPoint) - inset);
}

qsizetype TollveraTextView::positionAtTextPoint(QPointF point)
{
    const auto rowUnder = [](const Piece& piece, qreal y) {
        QTextLine textLine = piece.layout->lineAt(0);
        for (int i = 0; i < piece.layout->lineCount(); ++i) {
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
        Piece piece = layOutPiece(last, pieceCount(last) - 1);
        if (point.y() >= cache.totalHeight()) {
            if (storage->lineContentRange(last).length == 0)
                return length();
            const QTextLine textLine = piece.layout->lineAt(piece.layout->lineCount() - 1);
            return std::min(
                piece.start + textLine.xToCursor(point.x(), QTextLine::CursorBetweenCharacters), piece.end);
        }
    }
    const qreal y = std::max<qreal>(point.y(), 0);
    Piece piece;
    // Laying a piece out may change its height; look again.
    for (int pass = 0; pass < 2; ++pass) {
        const int line = cache.lineAtY(y);
        piece = layOutPiece(line, pieceIndexAtY(line, y - cache.lineTop(line)));
    }
    const qsizetype inLayout = rowUnder(piece, y).xToCursor(point.x(), QTextLine::CursorBetweenCharacters);
    return std::clamp<qsizetype>(piece.start + inLayout, piece.start, piece.end);
}

std::vector<TollveraTextView::Fragment> TollveraTextView::visibleFragments()
{
    std::vector<Fragment> fragments;
    const qreal top = scrollY() - inset.y();
    const qreal bottom = top + viewport()->height();
    for (int line = firstVisibleLine(); line < lineCount(); ++line) {
        const qreal lineTop = cache.lineTop(line);
        if (lineTop >= bottom)
            break;
        for (int index = lineTop < top ? pieceIndexAtY(line, top - lineTop) : 0; index < pieceCount(line);
             ++index) {
            const Piece piece = layOutPiece(line, index);
            if (piece.top >= bottom)
                break;
            for (int i = 0; i < piece.layout->lineCount(); ++i) {
                const QTextLine textLine = piece.layout->lineAt(i);
                const qreal fragmentTop = piece.top + textLine.y();
                const qreal height = std::max<qreal>(lineHeight, std::ceil(textLine.height()));
                if (fragmentTop + height <= top || fragmentTop >= bottom)
                    continue;
                fragments.push_back({line, piece.start + textLine.textStart(), fragmentTop + inset.y(),
                    height, index == 0 && i == 0});
            }
        }
    }
    return fragments;
}

void TollveraTextView::updateContentRect(const QRectF& contentRect)
{
    viewport()->update(contentToViewport(contentRect).toAlignedRect());
}

// --- Painting ------------------------------------------------------------------

void TollveraTextView::drawCaretBar(QPainter& painter, const QRectF& rect)
{
    const QRectF bar(
        std::floor(rect.left()), rect.top(), cursorWidth, std::max(defaultLineHeight(), rect.height()));
    painter.fillRect(contentToViewport(bar), cursorColor);
}

bool TollveraTextView::makePaintRuns(CachedLineLayout& layout)
{
    if (layout.paintRuns)
        return true;
    const QList<QTextLayout::FormatRange> formats = layout.formats();
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.format.fontUnderline()) {
            layout.drawnByLayout = true;
            return false;
        }
    }
    // The stretches of one colour, in text order and covering the text (the
    // formats were made in text order without overlaps, see layOutPiece);
    // an invalid colour is the view's text colour.
    struct Stretch {
        int start;
        int end;
        QColor color;
    };
    std::vector<Stretch> stretches;
    int at = 0;
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.start > at)
            stretches.push_back({at, range.start, QColor()});
        const QBrush brush = range.format.foreground();
        stretches.push_back({range.start, range.start + range.length,
            brush.style() == Qt::NoBrush ? QColor() : brush.color()});
        at = std::max(at, range.start + range.length);
    }
    const int textEnd = int(layout.text().size());
    if (at < textEnd)
        stretches.push_back({at, textEnd, QColor()});

    // Each row hands out the glyphs of each stretch it shows once, from its
    // own items; glyphs of one colour, font and decoration are gathered into
    // one run by appending, so the work is linear in the glyphs.
    struct Gathered {
        QColor color;
        QGlyphRun run;
        QList<quint32> indexes;
        QList<QPointF> positions;
        QRectF bounds;
    };
    std::vector<Gathered> gathered;
    size_t first = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine row = layout.lineAt(i);
        const int rowStart = row.textStart();
        const int rowEnd = rowStart + row.textLength();
        while (first < stretches.size() && stretches[first].end <= rowStart)
            ++first;
        for (size_t k = first; k < stretches.size() && stretches[k].start < rowEnd; ++k) {
            const int from = std::max(stretches[k].start, rowStart);
            const int to = std::min(stretches[k].end, rowEnd);
            if (to <= from)
                continue;
            for (const QGlyphRun& glyphs : row.glyphRuns(from, to - from)) {
                if (glyphs.isEmpty())
                    continue;
                const QColor& color = stretches[k].color;
                auto same = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& run) {
                    return run.color == color && run.run.flags() == glyphs.flags()
                        && run.run.rawFont() == glyphs.rawFont();
                });
                if (same == gathered.end()) {
                    gathered.push_back({color, glyphs, {}, {}, {}});
                    same = gathered.end() - 1;
                }
                same->indexes.append(glyphs.glyphIndexes());
                same->positions.append(glyphs.positions());
                same->bounds = same->bounds.united(glyphs.boundingRect());
            }
        }
    }
    std::vector<LinePaintRun> runs;
    runs.reserve(gathered.size());
    for (Gathered& piece : gathered) {
        piece.run.setGlyphIndexes(piece.indexes);
        piece.run.setPositions(piece.positions);
        piece.run.setBoundingRect(piece.bounds);
        runs.push_back({piece.color, std::move(piece.run)});
    }
    layout.paintRuns = std::move(runs);
    return true;
}

void TollveraTextView::drawPiece(QPainter& painter, const Piece& piece, const QRect& clip)
{
    const qsizetype contentEnd = lineContentEnd(piece.line);
    const qsizetype lineEnd = storage->lineRange(piece.line).end();
    const bool lastPiece = piece.end >= contentEnd;
    QList<QTextLayout::FormatRange> selectionFormats;
    bool selectsLineBreak = false;
    for (const TextRange& range : selections) {
        if (range.isEmpty())
            continue;
        const qsizetype from = std::max(range.location, piece.start);
        const qsizetype to = std::min(range.end(), piece.end);
        if (to > from) {
            QTextLayout::FormatRange format;
            format.start = int(from - piece.start);
            format.length = int(to - from);
            format.format.setBackground(selectionColor);
            selectionFormats.append(format);
        }
        if (lastPiece && lineEnd > contentEnd && range.location <= contentEnd && range.end() > contentEnd)
            selectsLineBreak = true;
    }
    CachedLineLayout& layout = *piece.layout;
    const QPointF origin(inset.x() - horizontalOffset, inset.y() + piece.top - scrollY());
    if (selectsLineBreak && layout.lineCount() > 0) {
        // A selected line break shades the rest of the line's last row.
        const QTextLine lastRow = layout.lineAt(layout.lineCount() - 1);
        const qreal x = lastRow.x() + lastRow.naturalTextWidth();
        const qreal right = fieldLayout ? x + spaceWidth : wrapWidth;
        painter.fillRect(QRectF(origin.x() + x, origin.y() + lastRow.y(), std::max<qreal>(right - x, 4),
                             std::max(defaultLineHeight(), std::ceil(lastRow.height()))),
            selectionColor);
    }
    if (selectionFormats.isEmpty() && !showsPreedit(piece) && !layout.drawnByLayout
        && (layout.paintRuns || ++layout.paintCount > 1) && makePaintRuns(layout)) {
        for (const LinePaintRun& run : *layout.paintRuns) {
            painter.setPen(run.color.isValid() ? run.color : foreground);
            painter.drawGlyphRun(origin, run.glyphs);
        }
    } else {
        painter.setPen(foreground);
        layout.draw(&painter, origin, selectionFormats, clip);
    }
}

void TollveraTextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect clip = event->rect();
    painter.fillRect(clip, background);
    painter.setPen(foreground);

    // Content y, without the inset.
    const qreal top = scrollY() - inset.y();
    const qreal bottom = top + viewport()->height();
    const qreal clipTop = top + clip.top();
    const qreal clipBottom = top + clip.bottom() + 1;
    const int last = lineCount() - 1;
    for (int line = firstVisibleLine(); line <= last; ++line) {
        const qreal lineTop = cache.lineTop(line);
        if (lineTop >= std::min(bottom, clipBottom))
            break;
        const int pieces = pieceCount(line);
        for (int index = lineTop < top ? pieceIndexAtY(line, top - lineTop) : 0; index < pieces; ++index) {
            if (PiecedLine* pieced = cache.pieced(line)) {
                const qreal knownTop = lineTop + pieced->top(index);
                if (knownTop >= std::min(bottom, clipBottom))
                    break;
                if (knownTop + pieced->piece(index).height <= clipTop && pieced->piece(index).layout)
                    continue; // laid out and outside the damaged area
            } else if (lineTop + cache.height(line) <= clipTop && cache.layout(line)) {
                continue;
            }
            const Piece piece = layOutPiece(line, index);
            if (piece.top >= std::min(bottom, clipBottom))
                break;
            drawPiece(painter, piece, clip);
        }
    }

    // Carets: the primary one only with an empty selection; secondary ones
    // whenever this view has the focus.
    const bool focused = hasFocus();
    if (focused && selections.size() == 1 && selections.first().isEmpty()) {
        if (const auto rect = cursorRect(caretPosition)) {
            const QRectF area = rect->adjusted(-4, -2, 4, 2);
            if (lastPrimaryCursorRect && *lastPrimaryCursorRect != area)
                updateContentRect(*lastPrimaryCursorRect);
            lastPrimaryCursorRect = area;
            drawCaretBar(painter, *rect);
        }
    }
    if (focused) {
        for (qsizetype location : secondaryCursors) {
            if (const auto rect = cursorRect(std::clamp<qsizetype>(location, 0, length())))
                drawCaretBar(painter, *rect);
        }
    }
    if (markerLocation) {
        if (const auto rect = cursorRect(*markerLocation)) {
            QColor color = markerIndicatorColor;
            color.setAlphaF(0.9f);
            painter.setPen(QPen(color, 2));
            const qreal x = std::floor(rect->left()) + 0.5;
            painter.drawLine(
                contentToViewport(QRectF(QPointF(x, rect->top()), QPointF(x, rect->bottom()))).topLeft(),
                contentToViewport(QRectF(QPointF(x, rect->top()), QPointF(x, rect->bottom()))).bottomLeft());
        }
    }
    cache.evict(kLayoutLimit, firstVisibleLine(), cache.lineAtY(bottom));
}

// --- Selection -------------------------------------------------------------

TextRange TollveraTextView::selectedRange() const
{
    return selections.first();
}

QList<TextRange> TollveraTextView::selectedRanges() const
{
    return selections;
}

void TollveraTextView::setSelectedRange(TextRange range)
{
    range = range.clamped(length());
    selections = {range};
    anchor = range.location;
    caretPosition = range.end();
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::setSelectedRanges(const QList<TextRange>& ranges)
{
    QList<TextRange> clamped;
    for (const TextRange& range : ranges)
        clamped.append(range.clamped(length()));
    if (clamped.isEmpty())
        clamped.append(TextRange {});
    selections = clamped;
    anchor = clamped.first().location;
    caretPosition = clamped.first().end();
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::setSecondaryCursorLocations(std::vector<qsizetype> locations)
{
    if (locations == secondaryCursors)
        return;
    secondaryCursors = std::move(locations);
    viewport()->update();
}

void TollveraTextView::setMarkerLocation(std::optional<qsizetype> location)
{
    if (location == markerLocation)
        return;
    for (const auto& old : {markerLocation, location}) {
        if (!old)
            continue;
        if (const auto rect = cursorRect(*old))
            updateContentRect(rect->adjusted(-6, -4, 6, 4));
    }
    markerLocation = location;
}

void TollveraTextView::selectAll()
{
    selections = {TextRange {0, length()}};
    anchor = 0;
    caretPosition = length();
    selectionDidChange();
}

void TollveraTextView::setCaret(qsizetype position, bool extend)
{
    position = std::clamp<qsizetype>(position, 0, length());
    if (!extend)
        anchor = position;
    caretPosition = position;
    selections = {TextRange {std::min(anchor, position), std::abs(position - anchor)}};
    selectionDidChange();
}

void TollveraTextView::selectionDidChange()
{
    // Shaded ranges and extra cursors repaint in full; a caret that only
    // moved repaints its old and new areas.
    const auto hasRange
        = [](const QList<TextRange>& ranges) { return ranges.size() > 1 || !ranges.first().isEmpty(); };
    const qsizetype selectionLength = selectedRange().length;
    const bool collapsed = previousSelectionLength >= 1 && selectionLength == 0;
    previousSelectionLength = selectionLength;
    if (hasRange(selections) || hasRange(paintedSelections) || collapsed || !secondaryCursors.empty()) {
        viewport()->update();
    } else {
        if (lastPrimaryCursorRect)
            updateContentRect(*lastPrimaryCursorRect);
        if (const auto rect = cursorRect(selectedRange().location))
            updateContentRect(rect->adjusted(-4, -2, 4, 2));
    }
    paintedSelections = selections;
    caretAtRowEnd = std::exchange(nextCaretAtRowEnd, false);
    QGuiApplication::inputMethod()->update(
        Qt::ImCursorRectangle | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    schedulePrimarySelection();
}

void TollveraTextView::schedulePrimarySelection()
{
    // As in every text field of the platform, the selection the user makes
    // here becomes the primary selection: from the mouse, the keyboard or a
    // command, as long as the view has the keyboard (a selection restored or
    // made for a view in the background takes nothing from other programs).
    // A drag or Shift+arrow changes the selection many times in one turn of
    // the event loop: the text is taken once, at its end.
    if (primarySelectionScheduled || selectedRange().isEmpty())
        return;
    if (!primarySelectionSink && !QGuiApplication::clipboard()->supportsSelection())
        return;
    primarySelectionScheduled = true;
    QTimer::singleShot(0, this, [this] {
        primarySelectionScheduled = false;
        const TextRange range = selectedRange();
        if (range.isEmpty() || !hasFocus())
            return;
        if (primarySelectionSink)
            primarySelectionSink(storage->textIn(range));
        else
            QGuiApplication::clipboard()->setMimeData(new PrimarySelectionData(this), QClipboard::Selection);
    });
}

void TollveraTextView::ensureCaretVisible()
{
    const auto rect = cursorRect(caretPosition);
    if (!rect)
        return;
    scrollRangeToVisible({caretPosition, 0});
}

void TollveraTextView::scrollRangeToVisible(TextRange range)
{
    const auto rect = cursorRect(range.clamped(length()).location);
    if (!rect)
        return;
    const qreal height = viewport()->height();
    if (rect->top() < scrollY())
        setScrollY(rect->top() - inset.y());
    else if (rect->bottom() > scrollY() + height)
        setScrollY(rect->bottom() - height + inset.y());
    if (fieldLayout) {
        const qreal width = viewport()->width();
        if (rect->left() - horizontalOffset > width - 4)
            horizontalOffset = rect->left() - width + 4;
        else if (rect->left() - horizontalOffset < 0)
            horizontalOffset = std::max<qreal>(rect->left() - inset.x() - lineFragmentPadding, 0);
        viewport()->update();
    }
}

// --- Movement ------------------------------------------------------------------

namespace
{
// Units around a position a grapheme boundary is looked for in: enough for
// any character drawn as one, and a long line is never copied whole.
constexpr qsizetype kGraphemeWindow = 256;
} // namespace

qsizetype TollveraTextView::nextGrapheme(qsizetype position) const
{
    if (position >= length())
        return length();
    const int line = lineForPosition(position);
    const TextRange content = storage->lineContentRange(line);
    if (position >= content.end())
        return storage->lineRange(line).end(); // a line break (CR LF too) is one step
    const qsizetype from = std::max(content.location, position - kGraphemeWindow);
    const qsizetype to = std::min(content.end(), position + kGraphemeWindow);
    const QString text = storage->textIn({from, to - from});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - from);
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? to : from + next;
}

qsizetype TollveraTextView::previousGrapheme(qsizetype position) const
{
    if (position <= 0)
        return 0;
    const int line = lineForPosition(position);
    const TextRange content = storage->lineContentRange(line);
    if (position <= content.location) // step back over the previous line break
        return storage->lineContentRange(line - 1).end();
    position = std::min(position, content.end());
    const qsizetype from = std::max(content.location, position - kGraphemeWindow);
    const qsizetype to = std::min(content.end(), position + kGraphemeWindow);
    const QString text = storage->textIn({from, to - from});
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position - from);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? from : from + previous;
}

qsizetype TollveraTextView::wordBoundary(qsizetype position, bool forward) const
{
    const TextBlocks& text = storage->text();
    const qsizetype end = text.size();
    position = std::clamp<qsizetype>(position, 0, end);
    if (forward) {
        while (position < end && !isWordUnit(text[position]))
            ++position;
        while (position < end && isWordUnit(text[position]))
            ++position;
        return position;
    }
    while (position > 0 && !isWordUnit(text[position - 1]))
        --position;
    while (position > 0 && isWordUnit(text[position - 1]))
        --position;
    return position;
}

TextRange TollveraTextView::wordRangeAt(qsizetype position) const
{
    const TextBlocks& text = storage->text();
    const qsizetype end = text.size();
    if (end == 0)
        return {};
    position = std::clamp<qsizetype>(position, 0, end);
    if (position == end || !isWordUnit(text[position])) {
        if (position > 0 && isWordUnit(text[position - 1]))
            --position;
        else if (position < end && !isLineBreakUnit(text[position]))
            return {position, nextGrapheme(position) - position};
        else
            return {position, 0};
    }
    qsizetype start = position;
    qsizetype stop = position;
    while (start > 0 && isWordUnit(text[start - 1]))
        --start;
    while (stop < end && isWordUnit(text[stop]))
        ++stop;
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
        const qreal y = rect->top() - inset.y() + visualLines * lineHeight + lineHeight / 2;
        if (y < 0)
            return 0;
        if (y >= cache.totalHeight())
            return length();
        return positionAtTextPoint(QPointF(*goalX - inset.x(), y));
    }
    int line = lineForPosition(position);
    auto [piece, textLine] = rowAt(line, std::min(rowLookupPosition(position), lineContentEnd(line)));
    int row = textLine.lineNumber();
    int steps = std::abs(visualLines);
    const int direction = visualLines < 0 ? -1 : 1;
    while (steps-- > 0) {
        row += direction;
        if (row < 0) {
            if (piece.index > 0) {
                piece = layOutPiece(line, piece.index - 1);
            } else {
                if (line == 0)
                    return 0;
                --line;
                piece = layOutPiece(line, pieceCount(line) - 1);
            }
            row = piece.layout->lineCount() - 1;
        } else if (row >= piece.layout->lineCount()) {
            if (piece.index + 1 < pieceCount(line)) {
                piece = layOutPiece(line, piece.index + 1);
            } else {
                if (line == lineCount() - 1)
                    return length();
                ++line;
                piece = layOutPiece(line, 0);
            }
            row = 0;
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

// --- Editing -----------------------------------------------------------------

void TollveraTextView::setEditedDocument(EditorDocument* document)
{
    editedDocument = document;
}

void TollveraTextView::beginDocumentEdit()
{
    if (editedDocument)
        editedDocument->beginEdit({selectedRange(), secondaryCursors}, this);
}

void TollveraTextView::endDocumentEdit()
{
    if (editedDocument)
        editedDocument->endEdit({selectedRange(), secondaryCursors});
}

void TollveraTextView::replaceCharacters(TextRange range, const QString& text)
{
    // A document whose text is still being read takes no edits.
    if (editedDocument && editedDocument->isLoading)
        return;
    range = range.clamped(length());
    editingBegan = true;
    beginDocumentEdit();
    const TextRange replaced = storage->replace(range, text);
    const qsizetype caret = replaced.location + text.size();
    selections = {TextRange {caret, 0}};
    anchor = caret;
    caretPosition = caret;
    goalX.reset();
    endDocumentEdit();
    selectionDidChange();
    ensureCaretVisible();
}

bool TollveraTextView::mayEditSeveralPlaces() const
{
    return !secondaryCursors.empty()
        || std::any_of(selections.begin(), selections.end(), [](const TextRange& r) { return !r.isEmpty(); });
}

void TollveraTextView::insertText(const QString& text, std::optional<TextRange> replacementRange)
{
    if (owner && mayEditSeveralPlaces() && owner->insertTextAtAllCursors(text, replacementRange, false))
        return;
    replaceCharacters(replacementRange.value_or(selectedRange()), text);
}

void TollveraTextView::deleteBackward()
{
    const TextRange primary = selectedRange();
    if (!primary.isEmpty()) {
        replaceCharacters(primary, QString());
        return;
    }
    const qsizetype previous = previousGrapheme(caretPosition);
    if (previous < caretPosition)
        replaceCharacters({previous, caretPosition - previous}, QString());
}

void TollveraTextView::deleteForward()
{
    const TextRange primary = selectedRange();
    if (!primary.isEmpty()) {
        replaceCharacters(primary, QString());
        return;
    }
    const qsizetype next = nextGrapheme(caretPosition);
    if (next > caretPosition)
        replaceCharacters({caretPosition, next - caretPosition}, QString());
}

void TollveraTextView::insertNewline()
{
    if (owner)
        owner->newLine();
    else
        insertText(QStringLiteral("\n"));
}

void TollveraTextView::copy()
{
    if (owner)
        owner->copy();
    else
        standardCopy();
}

void TollveraTextView::cut()
{
    if (owner)
        owner->cut();
    else
        standardCut();
}

void TollveraTextView::paste()
{
    if (owner)
        owner->paste();
    else
        standardPaste();
}

void TollveraTextView::standardCopy()
{
    QStringList parts;
    for (const TextRange& range : selections)
        if (!range.isEmpty())
            parts.append(storage->textIn(range));
    if (!parts.isEmpty())
        QGuiApplication::clipboard()->setText(parts.join(QLatin1Char('\n')));
}

void TollveraTextView::standardCut()
{
    if (selectedRange().isEmpty())
        return;
    standardCopy();
    replaceCharacters(selectedRange(), QString());
}

void TollveraTextView::standardPaste()
{
    const QMimeData* kept = owner ? owner->clipboardForReplayedPaste() : nullptr;
    const QString text = kept ? kept->text() : QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insertText(text);
}

// --- Keys --------------------------------------------------------------------

bool TollveraTextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        // Keys that type or move; Alt+letter stays free for menu mnemonics.
        const bool plainKey = modifiers == Qt::NoModifier;
        const bool standard = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll);
        const bool ctrlMove = modifiers == Qt::ControlModifier
            && (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Home
                || key->key() == Qt::Key_End || key->key() == Qt::Key_Backspace
                || key->key() == Qt::Key_Delete);
        const bool bound
            = !isShowingCompletions && commandDispatcher && commandDispatcher->claimsKeyEvent(key);
        if ((plainKey && key->key() != Qt::Key_Escape) || standard || ctrlMove || bound) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TollveraTextView::keyPressEvent(QKeyEvent* event)
{
    if (isShowingCompletions) {
        standardKeyHandling(event);
        return;
    }
    if (keyInterceptor && keyInterceptor(event))
        return;
    // The text is still being read: the key waits for it.
    if (owner && editedDocument && editedDocument->isLoading && owner->keepKeyUntilTextArrives(event))
        return;
    if (owner && commandDispatcher && commandDispatcher->handleKeyEvent(event, *owner)) {
        const auto chord = commandDispatcher->chordForKeyEvent(event);
        if (chord && *chord != QLatin1String("backspace") && *chord != QLatin1String("tab"))
            lastKeyTyped = false;
        return;
    }
    if (!standardKeyHandling(event)) {
        event->ignore();
        return;
    }
    updateLastActionWasTyping(event);
}

void TollveraTextView::updateLastActionWasTyping(QKeyEvent* event)
{
    const QString text = event->text();
    bool typing = false;
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) && !text.isEmpty()) {
        const auto scalars = text.toUcs4();
        // One user-perceived character: one scalar, or a base with marks.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        const bool oneCharacter = finder.toNextBoundary() == text.size();
        if (oneCharacter && !scalars.isEmpty()) {
            const char32_t last = scalars.last();
            typing = last == U'_' || QChar::isLetterOrNumber(last) || QChar::isMark(last);
        }
    }
    lastKeyTyped = typing;
}

bool TollveraTextView::standardKeyHandling(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // A chord with Control, Super or Alt that no binding took is a command
    // nobody wanted, never text: Alt+E must not replace the selection by "e".
    const bool chord = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return true;
    }
    if (event->matches(QKeySequence::Cut)) {
        cut();
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        paste();
        return true;
    }
    if (event->matches(QKeySequence::Undo)) {
        if (owner)
            owner->undo();
        return true;
    }
    if (event->matches(QKeySequence::Redo)) {
        if (owner)
            owner->redo();
        return true;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return true;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        moveCaret(event);
        return true;
    case Qt::Key_Backspace:
        if (ctrl && selectedRange().isEmpty()) {
            const qsizetype start = wordBoundary(caretPosition, false);
            replaceCharacters({start, caretPosition - start}, QString());
        } else {
            deleteBackward();
        }
        return true;
    case Qt::Key_Delete:
        if (ctrl && selectedRange().isEmpty()) {
            const qsizetype stop = wordBoundary(caretPosition, true);
            replaceCharacters({caretPosition, stop - caretPosition}, QString());
        } else {
            deleteForward();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (fieldLayout)
            return false; // the host's field handles Return
        insertNewline();
        return true;
    case Qt::Key_Tab:
        if (chord)
            return false;
        insertText(QStringLiteral("\t"));
        return true;
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    const QString text = event->text();
    if (text.isEmpty() || chord)
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control && c != u'\t')
            return false;
    insertText(text);
    return true;
}

// --- Mouse -------------------------------------------------------------------

void TollveraTextView::mousePressEvent(QMouseEvent* event)
{
    isShowingCompletions = false;
    lastKeyTyped = false;
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const qsizetype index = characterIndexAtPoint(event->position());
    // Super-click edits a colour literal; Ctrl-click opens a link or toggles
    // a secondary caret.
    if ((modifiers & Qt::MetaModifier) && !(modifiers & Qt::ControlModifier) && owner
        && owner->editColorLiteralAtIndex(index))
        return;
    if ((modifiers & Qt::ControlModifier) && owner) {
        if (!owner->openLinkAtIndex(index)) {
            setFocus(Qt::MouseFocusReason);
            owner->toggleSecondaryCursor(index);
        }
        return;
    }
    if (modifiers == Qt::NoModifier && owner && owner->openSearchResult(index))
        return;
    if (owner)
        owner->clearSecondaryCursors();
    selectingWithMouse = true;
    selectingWords = false;
    lastMousePoint = event->position();
    setCaret(index, modifiers & Qt::ShiftModifier);
    mouseOriginRange = {anchor, 0};
}

void TollveraTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::NoModifier) {
        mousePressEvent(event);
        return;
    }
    const TextRange word = wordRangeAt(characterIndexAtPoint(event->position()));
    selectingWithMouse = true;
    selectingWords = true;
    mouseOriginRange = word;
    anchor = word.location;
    caretPosition = word.end();
    selections = {word};
    goalX.reset();
    selectionDidChange();
}

void TollveraTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!selectingWithMouse || !(event->buttons() & Qt::LeftButton))
        return;
    lastMousePoint = event->position();
    const qreal y = lastMousePoint.y();
    if (y < 0 || y > viewport()->height()) {
        if (!autoScrollTimer.isActive())
            autoScrollTimer.start(40, this);
    } else {
        autoScrollTimer.stop();
    }
    const qsizetype index = characterIndexAtPoint(lastMousePoint);
    if (selectingWords) {
        const TextRange word = wordRangeAt(index);
        const qsizetype start = std::min(mouseOriginRange.location, word.location);
        const qsizetype end = std::max(mouseOriginRange.end(), word.end());
        const bool backwards = word.location < mouseOriginRange.location;
        anchor = backwards ? mouseOriginRange.end() : mouseOriginRange.location;
        caretPosition = backwards ? start : end;
        selections = {TextRange {start, end - start}};
        selectionDidChange();
    } else {
        setCaret(index, true);
    }
}

void TollveraTextView::mouseReleaseEvent(QMouseEvent* event)
{
    autoScrollTimer.stop();
    selectingWithMouse = false;
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (owner && !text.isEmpty() && owner->keepPasteUntilTextArrives(text))
            return;
        setCaret(characterIndexAtPoint(event->position()), false);
        if (!text.isEmpty())
            insertText(text);
        return;
    }
}

void TollveraTextView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == estimateTimer.timerId()) {
        estimateSomeHeights();
        return;
    }
    if (event->timerId() != autoScrollTimer.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    const qreal y = lastMousePoint.y();
    const qreal overshoot = y < 0 ? y : y - viewport()->height();
    if (overshoot == 0 || !selectingWithMouse) {
        autoScrollTimer.stop();
        return;
    }
    // Faster the further the pointer is outside the view.
    setScrollY(scrollY() + std::clamp<qreal>(overshoot, -400, 400));
    setCaret(characterIndexAtPoint(lastMousePoint), true);
}

void TollveraTextView::contextMenuEvent(QContextMenuEvent* event)
{
    const qsizetype index = characterIndexAtPoint(QPointF(event->pos()));
    // A right-click on a colour literal edits it instead of showing the menu.
    if (event->reason() == QContextMenuEvent::Mouse && owner && owner->editColorLiteralAtIndex(index))
        return;
    QMenu menu(this);
    menu.addAction(tr("Undo"), this, [this] {
        if (owner)
            owner->undo();
    });
    menu.addAction(tr("Redo"), this, [this] {
        if (owner)
            owner->redo();
    });
    menu.addSeparator();
    menu.addAction(tr("Cut"), this, &TollveraTextView::cut)->setEnabled(!selectedRange().isEmpty());
    menu.addAction(tr("Copy"), this, &TollveraTextView::copy)->setEnabled(!selectedRange().isEmpty());
    menu.addAction(tr("Paste"), this, &TollveraTextView::paste);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TollveraTextView::selectAll);
    if (owner)
        owner->insertLinkMenuItems(menu, index);
    if (owner && !owner->isFieldEditor())
        owner->addBackgroundSwatchMenus(&menu);
    menu.exec(event->globalPos());
}

// --- Drops ---------------------------------------------------------------------

QList<QUrl> TollveraTextView::droppedFileURLs(const QDropEvent* event)
{
    QList<QUrl> files;
    if (qobject_cast<const TollveraTextView*>(event->source()) || !event->mimeData()
        || !event->mimeData()->hasUrls())
        return files;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && !info.isDir())
            files.append(url);
    }
    return files;
}

void TollveraTextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (droppedFileURLs(event).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TollveraTextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (droppedFileURLs(event).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void TollveraTextView::dropEvent(QDropEvent* event)
{
    const QList<QUrl> files = droppedFileURLs(event);
    if (!owner || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
    for (const QUrl& url : files)
        owner->openDroppedFile(url);
}

// --- Focus -------------------------------------------------------------------

void TollveraTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    editingBegan = false;
    if (owner)
        owner->textViewDidBecomeFirstResponder();
    viewport()->update();
}

void TollveraTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    isShowingCompletions = false;
    if (owner && editingBegan)
        owner->textDidEndEditing();
    editingBegan = false;
    viewport()->update();
}

// --- Input methods -------------------------------------------------------------

void TollveraTextView::inputMethodEvent(QInputMethodEvent* event)
{
    const int caretLine = lineForPosition(caretPosition);
    const bool kept = owner && owner->keepInputMethodCommitUntilTextArrives(event);
    if (!kept && (!event->commitString().isEmpty() || event->replacementLength() > 0)) {
        TextRange range = selectedRange();
        if (event->replacementLength() > 0)
            range = TextRange {caretPosition + event->replacementStart(), event->replacementLength()};
        preeditText.clear();
        cache.dropLayout(caretLine);
        insertText(event->commitString(), range);
    }
    preeditText = event->preeditString();
    preeditCursor = int(preeditText.size());
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = std::clamp(attribute.start, 0, int(preeditText.size()));
    }
    cache.dropLayout(lineForPosition(caretPosition));
    viewport()->update();
    event->accept();
}

TextRange TollveraTextView::surroundingTextRange() const
{
    // The caret's line, or a stretch of a long one around the caret.
    constexpr qsizetype kAround = 1024;
    const TextRange content = storage->lineContentRange(lineForPosition(caretPosition));
    const qsizetype from = std::max(content.location, caretPosition - kAround);
    const qsizetype to = std::min(content.end(), caretPosition + kAround);
    return {from, to - from};
}

QVariant TollveraTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    auto* self = const_cast<TollveraTextView*>(this);
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle: {
        const auto rect = self->cursorRect(caretPosition);
        if (!rect)
            return QRect();
        return self->contentToViewport(*rect).translated(viewport()->pos()).toAlignedRect();
    }
    case Qt::ImFont:
        return textFont;
    case Qt::ImCursorPosition:
        return int(caretPosition - surroundingTextRange().location);
    case Qt::ImAnchorPosition: {
        const TextRange around = surroundingTextRange();
        return int(std::clamp(anchor - around.location, qsizetype(0), around.length));
    }
    case Qt::ImSurroundingText:
        return storage->textIn(surroundingTextRange());
    case Qt::ImCurrentSelection:
        return storage->textIn(selectedRange());
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}
