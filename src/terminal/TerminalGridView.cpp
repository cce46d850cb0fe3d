// The terminal view: fields, appearance, metrics and drawing. Keys, pastes
// and drops are in TerminalGridViewInput.cpp, the mouse, selection, links
// and the context menu in TerminalGridViewMouse.cpp.
#include "terminal/TerminalGridView.h"

#include "settings/EditorTheme.h"
#include "settings/FontSizes.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalGridRenderer.h"
#include "terminal/TerminalPalette.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

TerminalGridView::TerminalGridView(QWidget* parent)
    : QWidget(parent)
    , font_(monospacedSystemFont(12, QFont::Normal))
    , boldFont_(monospacedSystemFont(12, QFont::Bold))
    , cursorColor_(QColor::fromRgb(0xFF, 0x80, 0x00))
    , selectionColor_(QColor::fromRgbF(0.2f, 0.26f, 0.37f))
    , linkColor_(QColor::fromRgbF(0.45f, 0.82f, 1.0f))
    , renderer_(std::make_unique<TerminalGridRenderer>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Lines sit at fixed places from the top, so growing the document (as
    // output arrives) needs only the new part painted.
    setAttribute(Qt::WA_StaticContents);
    setAttribute(Qt::WA_InputMethodEnabled);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);
    setMouseTracking(true);
    rebuildPalette();
    renderer_->setFonts(font_, boldFont_);
    updateCellMetrics();
}

TerminalGridView::~TerminalGridView() = default;

void TerminalGridView::setEmulator(TerminalEmulator* emulator)
{
    emulator_ = emulator;
    selectionScrollbackBaseline_ = emulator ? emulator->droppedScrollbackLineCount() : 0;
    linkCache_.clear();
    pointerCell_.reset();
    invalidateDrawnLines();
}

// --- Appearance ----------------------------------------------------------------

void TerminalGridView::setTerminalFont(const QFont& font)
{
    font_ = font;
    const qreal size = sizeOfFont(font);
    boldFont_ = monospacedSystemFont(size > 0 ? size : 12, QFont::Bold);
    renderer_->setFonts(font_, boldFont_);
    updateCellMetrics();
}

void TerminalGridView::setBoldFont(const QFont& font)
{
    boldFont_ = font;
    renderer_->setFonts(font_, boldFont_);
    invalidateDrawnLines();
}

void TerminalGridView::updateCellMetrics()
{
    const QFontMetricsF metrics(font_);
    cellWidth_ = std::max<qreal>(metrics.horizontalAdvance(QStringLiteral("0")), 1);
    cellHeight_ = std::max<qreal>(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 1, 1);
    baselineOffset_ = std::ceil(metrics.descent());
    invalidateDrawnLines();
}

void TerminalGridView::setDefaultForeground(const QColor& color)
{
    defaultForeground_ = color;
    invalidateDrawnLines();
}

void TerminalGridView::setDefaultBackground(const QColor& color)
{
    defaultBackground_ = color;
    invalidateDrawnLines();
}

void TerminalGridView::setCursorColor(const QColor& color)
{
    cursorColor_ = color;
    invalidateDrawnLines();
}

void TerminalGridView::setAnsiPalette(const QList<QColor>& colors)
{
    ansiPalette_ = colors;
    rebuildPalette();
    invalidateDrawnLines();
}

void TerminalGridView::setSelectionColor(const QColor& color)
{
    selectionColor_ = color;
    invalidateDrawnLines();
}

void TerminalGridView::setLinkColor(const QColor& color)
{
    linkColor_ = color;
    invalidateDrawnLines();
}

void TerminalGridView::setWordCharacters(const QString& characters)
{
    const QList<uint> scalars = characters.toUcs4();
    wordCharacters_.assign(scalars.begin(), scalars.end());
}

QString TerminalGridView::wordCharacters() const
{
    return QString::fromUcs4(wordCharacters_.data(), qsizetype(wordCharacters_.size()));
}

void TerminalGridView::applyTheme(const EditorTheme& theme)
{
    defaultForeground_ = theme.terminalForeground;
    defaultBackground_ = theme.terminalBackground;
    cursorColor_ = theme.cursor;
    ansiPalette_ = QList<QColor>(theme.ansiColors.begin(), theme.ansiColors.end());
    selectionColor_ = theme.selection;
    linkColor_ = theme.link;
    rebuildPalette();
    invalidateDrawnLines();
}

QColor TerminalGridView::paletteColor(int index) const
{
    return index >= 0 && index < 256 ? palette_[size_t(index)] : TerminalPalette::color(index, ansiPalette_);
}

void TerminalGridView::rebuildPalette()
{
    palette_ = TerminalPalette::table(ansiPalette_);
}

// --- Grid arithmetic -------------------------------------------------------------

TerminalGridView::GridSize TerminalGridView::gridSize(qreal width, qreal height) const
{
    const auto cells = [](qreal length, qreal cell) {
        const qreal count = std::trunc(length / cell);
        return std::isfinite(count) ? int(std::clamp<qreal>(count, 2, 65535)) : 2;
    };
    return {cells(width - 2 * kLeftInset, cellWidth_), cells(height - 2 * kTopInset, cellHeight_)};
}

int TerminalGridView::documentLineCount() const
{
    return emulator_ ? emulator_->lineCount() : 0;
}

qreal TerminalGridView::documentHeight() const
{
    return emulator_ ? cellHeight_ * documentLineCount() + 2 * kTopInset : 0;
}

QRectF TerminalGridView::cellRect(int line, int column) const
{
    return {kLeftInset + column * cellWidth_, kTopInset + line * cellHeight_, cellWidth_, cellHeight_};
}

int TerminalGridView::lineAtY(qreal y) const
{
    return int(std::trunc((y - kTopInset) / cellHeight_));
}

int TerminalGridView::cursorLine() const
{
    return (emulator_->usingAlternateScreen() ? 0 : emulator_->scrollbackCount()) + emulator_->cursorY();
}

int TerminalGridView::cursorShape() const
{
    if (!emulator_ || !emulator_->cursorVisible())
        return -1;
    // Without the keyboard focus the cursor is an outline, so the user sees
    // where typing would go and that it would not go there now.
    if (window()->focusWidget() != this)
        return int(TerminalCursorShape::Hollow);
    switch (emulator_->cursorStyle()) {
    case TerminalEmulator::CursorStyle::Underline:
        return int(TerminalCursorShape::Underline);
    case TerminalEmulator::CursorStyle::Bar:
        return int(TerminalCursorShape::Bar);
    case TerminalEmulator::CursorStyle::Block:
        break;
    }
    return int(TerminalCursorShape::Block);
}

QRect TerminalGridView::cursorRect(int line, int column) const
{
    // Two cells wide on a wide character.
    return cellRect(line, std::max(column - 1, 0)).united(cellRect(line, column + 1)).toAlignedRect();
}

// --- Drawing ---------------------------------------------------------------------

void TerminalGridView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    painter.fillRect(dirty, defaultBackground_);
    if (!emulator_)
        return;

    if (!emulator_->usingAlternateScreen() && emulator_->droppedScrollbackLineCount() != pixelsDroppedCount_)
        pixelsMixed_ = true;

    // Only a line this paint covers entirely is remembered as drawn: the
    // rest of a partly painted line still shows what was there before, and
    // the hidden part of a line cut by the view's edge has no pixels at all,
    // so such a line is drawn again whenever it may have changed.
    const QRegion& region = event->region();
    const QRect visible = visibleRegion().boundingRect();
    const auto covers = [&](const QRect& area) {
        const QRect rect = area & this->rect();
        return visible.contains(rect)
            && (region.rectCount() == 1 ? dirty.contains(rect) : QRegion(rect).subtracted(region).isEmpty());
    };

    const TerminalGridStyle style {cellWidth_, cellHeight_, baselineOffset_, defaultForeground_,
        defaultBackground_, cursorColor_, selectionColor_, linkColor_, &palette_};
    const qreal top = dirty.top();
    const qreal bottom = dirty.top() + dirty.height();
    const int first = std::max(0, lineAtY(top));
    const int last = std::min(documentLineCount() - 1, lineAtY(bottom));
    const int visibleLines = int(std::ceil(visible.height() / cellHeight_)) + 1;
    for (int line = first; line <= last; ++line) {
        const TerminalRow& cells = emulator_->lineCells(line);
        const auto selected = selectedColumns(selection_, line, int(cells.size()));
        renderer_->drawLine(painter, cells, line, selected, linkCache_.marks(*emulator_, line), style);
        if (covers(lineRect(line)))
            renderer_->recordDrawnLine(line, cells, selected, visibleLines);
    }

    const int cursorAt = cursorLine();
    const QRectF cursorCell = cellRect(cursorAt, emulator_->cursorX());
    const int shape = cursorShape();
    if (cursorCell.top() <= bottom && top <= cursorCell.bottom() && shape >= 0) {
        renderer_->drawCursor(painter, emulator_->lineCells(cursorAt), cursorAt, emulator_->cursorX(),
            TerminalCursorShape(shape), style);
    }
    if (covers(cursorRect(cursorAt, emulator_->cursorX())))
        drawnCursor_ = {cursorAt, emulator_->cursorX(), shape};
}

void TerminalGridView::updateChangedLines()
{
    if (!emulator_ || !isVisible())
        return;
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return;
    if (!followDroppedScrollback(visible))
        return;
    const int first = std::max(0, lineAtY(visible.top()));
    const int last = std::min(documentLineCount() - 1, lineAtY(visible.top() + visible.height()));
    for (int line = first; line <= last; ++line) {
        const TerminalRow& cells = emulator_->lineCells(line);
        if (renderer_->differsFromDrawn(line, cells, selectedColumns(selection_, line, int(cells.size()))))
            updateLine(line);
    }
    pointerCell_.reset(); // the text under the pointer may have changed
    const DrawnCursor now {cursorLine(), emulator_->cursorX(), cursorShape()};
    if (now != drawnCursor_) {
        if (drawnCursor_.line >= 0)
            update(cursorRect(drawnCursor_.line, drawnCursor_.column));
        update(cursorRect(now.line, now.column));
    }
}

bool TerminalGridView::followDroppedScrollback(const QRect& visible)
{
    // Lines dropped from the front of a full scroll-back renumber every line
    // while the text only moves up: move the pixels and repaint what is new.
    const int64_t dropped = emulator_->droppedScrollbackLineCount();
    const int64_t shift = dropped - pixelsDroppedCount_;
    const bool mixed = std::exchange(pixelsMixed_, false);
    if (shift == 0)
        return true;
    pixelsDroppedCount_ = dropped;
    if (emulator_->usingAlternateScreen())
        return true; // the alternate screen's lines do not count the scroll-back
    if (mixed || shift < 0 || shift * cellHeight_ >= visible.height()) {
        invalidateDrawnLines();
        return false;
    }
    scroll(0, -int(shift * cellHeight_));
    renderer_->shiftDrawnLines(int(shift));
    drawnCursor_.line -= int(shift);
    return true;
}

QRect TerminalGridView::lineRect(int line) const
{
    return QRectF(0, kTopInset + line * cellHeight_, width(), cellHeight_).toAlignedRect();
}

void TerminalGridView::updateLine(int line)
{
    update(lineRect(line));
}

void TerminalGridView::invalidateDrawnLines()
{
    renderer_->forgetDrawnLines();
    drawnCursor_ = {};
    pixelsDroppedCount_ = emulator_ ? emulator_->droppedScrollbackLineCount() : 0;
    pixelsMixed_ = false;
    update();
}

void TerminalGridView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TerminalGridView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
