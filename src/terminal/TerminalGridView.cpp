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
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

TerminalGridView::TerminalGridView(QWidget* parent)
    : QWidget(parent)
    , m_font(monospacedSystemFont(12, QFont::Normal))
    , m_boldFont(monospacedSystemFont(12, QFont::Bold))
    , m_cursorColor(QColor::fromRgb(0xFF, 0x80, 0x00))
    , m_selectionColor(QColor::fromRgbF(0.2f, 0.26f, 0.37f))
    , m_linkColor(QColor::fromRgbF(0.45f, 0.82f, 1.0f))
    , renderer(std::make_unique<TerminalGridRenderer>())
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
    renderer->setFonts(m_font, m_boldFont);
    updateCellMetrics();
}

TerminalGridView::~TerminalGridView() = default;

void TerminalGridView::setEmulator(TerminalEmulator* emulator)
{
    m_emulator = emulator;
    m_selectionScrollbackBaseline = emulator ? emulator->droppedScrollbackLineCount() : 0;
    m_linkCache.clear();
    pointerCell.reset();
    invalidateDrawnLines();
}

// --- Appearance ----------------------------------------------------------------

void TerminalGridView::setTerminalFont(const QFont& font)
{
    m_font = font;
    const qreal size = sizeOfFont(font);
    m_boldFont = monospacedSystemFont(size > 0 ? size : 12, QFont::Bold);
    renderer->setFonts(m_font, m_boldFont);
    updateCellMetrics();
}

void TerminalGridView::setBoldFont(const QFont& font)
{
    m_boldFont = font;
    renderer->setFonts(m_font, m_boldFont);
    invalidateDrawnLines();
}

void TerminalGridView::updateCellMetrics()
{
    const QFontMetricsF metrics(m_font);
    m_cellWidth = std::max<qreal>(metrics.horizontalAdvance(QStringLiteral("0")), 1);
    m_cellHeight
        = std::max<qreal>(std::ceil(metrics.ascent() + metrics.descent() + metrics.leading()) + 1, 1);
    m_baselineOffset = std::ceil(metrics.descent());
    invalidateDrawnLines();
}

void TerminalGridView::setDefaultForeground(const QColor& color)
{
    m_defaultForeground = color;
    invalidateDrawnLines();
}

void TerminalGridView::setDefaultBackground(const QColor& color)
{
    m_defaultBackground = color;
    invalidateDrawnLines();
}

void TerminalGridView::setCursorColor(const QColor& color)
{
    m_cursorColor = color;
    invalidateDrawnLines();
}

void TerminalGridView::setAnsiPalette(const QList<QColor>& colors)
{
    m_ansiPalette = colors;
    rebuildPalette();
    invalidateDrawnLines();
}

void TerminalGridView::setSelectionColor(const QColor& color)
{
    m_selectionColor = color;
    invalidateDrawnLines();
}

void TerminalGridView::setLinkColor(const QColor& color)
{
    m_linkColor = color;
    invalidateDrawnLines();
}

void TerminalGridView::setWordCharacters(const QString& characters)
{
    const QList<uint> scalars = characters.toUcs4();
    m_wordCharacters.assign(scalars.begin(), scalars.end());
}

QString TerminalGridView::wordCharacters() const
{
    return QString::fromUcs4(m_wordCharacters.data(), qsizetype(m_wordCharacters.size()));
}

void TerminalGridView::applyTheme(const EditorTheme& theme)
{
    m_defaultForeground = theme.terminalForeground;
    m_defaultBackground = theme.terminalBackground;
    m_cursorColor = theme.cursor;
    m_ansiPalette = QList<QColor>(theme.ansiColors.begin(), theme.ansiColors.end());
    m_selectionColor = theme.selection;
    m_linkColor = theme.link;
    rebuildPalette();
    invalidateDrawnLines();
}

QColor TerminalGridView::paletteColor(int index) const
{
    return index >= 0 && index < 256 ? m_palette[size_t(index)]
                                     : TerminalPalette::color(index, m_ansiPalette);
}

void TerminalGridView::rebuildPalette()
{
    m_palette = TerminalPalette::table(m_ansiPalette);
}

// --- Grid arithmetic -------------------------------------------------------------

TerminalGridView::GridSize TerminalGridView::gridSize(qreal width, qreal height) const
{
    const auto cells = [](qreal length, qreal cell) {
        const qreal count = std::trunc(length / cell);
        return std::isfinite(count) ? int(std::clamp<qreal>(count, 2, 65535)) : 2;
    };
    return {cells(width - 2 * kLeftInset, m_cellWidth), cells(height - 2 * kTopInset, m_cellHeight)};
}

int TerminalGridView::documentLineCount() const
{
    return m_emulator ? m_emulator->lineCount() : 0;
}

qreal TerminalGridView::documentHeight() const
{
    return m_emulator ? m_cellHeight * documentLineCount() + 2 * kTopInset : 0;
}

QRectF TerminalGridView::cellRect(int line, int column) const
{
    return {kLeftInset + column * m_cellWidth, kTopInset + line * m_cellHeight, m_cellWidth, m_cellHeight};
}

int TerminalGridView::lineAtY(qreal y) const
{
    return int(std::trunc((y - kTopInset) / m_cellHeight));
}

int TerminalGridView::cursorLine() const
{
    return (m_emulator->usingAlternateScreen() ? 0 : m_emulator->scrollbackCount()) + m_emulator->cursorY();
}

int TerminalGridView::cursorShape() const
{
    if (!m_emulator || !m_emulator->cursorVisible())
        return -1;
    // Without the keyboard focus the cursor is an outline, so the user sees
    // where typing would go and that it would not go there now.
    if (window()->focusWidget() != this)
        return int(TerminalCursorShape::Hollow);
    switch (m_emulator->cursorStyle()) {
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
    painter.fillRect(dirty, m_defaultBackground);
    if (!m_emulator)
        return;

    if (!m_emulator->usingAlternateScreen() && m_emulator->droppedScrollbackLineCount() != pixelsDroppedCount)
        pixelsMixed = true;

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

    const TerminalGridStyle style {m_cellWidth, m_cellHeight, m_baselineOffset, m_defaultForeground,
        m_defaultBackground, m_cursorColor, m_selectionColor, m_linkColor, &m_palette};
    const qreal top = dirty.top();
    const qreal bottom = dirty.top() + dirty.height();
    const int first = std::max(0, lineAtY(top));
    const int last = std::min(documentLineCount() - 1, lineAtY(bottom));
    const int visibleLines = int(std::ceil(visible.height() / m_cellHeight)) + 1;
    for (int line = first; line <= last; ++line) {
        const TerminalRow& cells = m_emulator->lineCells(line);
        const int count = int(cells.size());
        const auto selected = selectedColumns(m_selection, line, count);
        const std::vector<uint8_t>& marks = m_linkCache.marks(*m_emulator, line);
        if (const auto columns = paintedColumns(region, line, count))
            renderer->drawLine(painter, cells, line, selected, marks, style, columns);
        const auto changed = renderer->changedColumns(line, cells, selected);
        if (changed && covers(cellsRect(line, redrawnColumns(line, count, *changed, marks), count))) {
            renderer->recordDrawnLine(line, cells, selected, marksAnyLink(marks), visibleLines);
        }
    }

    const int cursorAt = cursorLine();
    const QRectF cursorCell = cellRect(cursorAt, m_emulator->cursorX());
    const int shape = cursorShape();
    if (cursorCell.top() <= bottom && top <= cursorCell.bottom() && shape >= 0) {
        renderer->drawCursor(painter, m_emulator->lineCells(cursorAt), cursorAt, m_emulator->cursorX(),
            TerminalCursorShape(shape), style);
    }
    if (covers(cursorRect(cursorAt, m_emulator->cursorX())))
        drawnCursor = {cursorAt, m_emulator->cursorX(), shape};
}

void TerminalGridView::updateChangedLines()
{
    if (!m_emulator || !isVisible())
        return;
    const QRect visible = visibleRegion().boundingRect();
    if (visible.isEmpty())
        return;
    if (!followDroppedScrollback(visible))
        return;
    const int first = std::max(0, lineAtY(visible.top()));
    const int last = std::min(documentLineCount() - 1, lineAtY(visible.top() + visible.height()));
    for (int line = first; line <= last; ++line) {
        const TerminalRow& cells = m_emulator->lineCells(line);
        const int count = int(cells.size());
        const auto changed = renderer->changedColumns(line, cells, selectedColumns(m_selection, line, count));
        if (changed)
            updateCells(
                line, redrawnColumns(line, count, *changed, m_linkCache.marks(*m_emulator, line)), count);
    }
    pointerCell.reset(); // the text under the pointer may have changed
    const DrawnCursor now {cursorLine(), m_emulator->cursorX(), cursorShape()};
    if (now != drawnCursor) {
        if (drawnCursor.line >= 0)
            update(cursorRect(drawnCursor.line, drawnCursor.column));
        update(cursorRect(now.line, now.column));
    }
}

bool TerminalGridView::followDroppedScrollback(const QRect& visible)
{
    // Lines dropped from the front of a full scroll-back renumber every line
    // while the text only moves up: move the pixels and repaint what is new.
    const int64_t dropped = m_emulator->droppedScrollbackLineCount();
    const int64_t shift = dropped - pixelsDroppedCount;
    const bool mixed = std::exchange(pixelsMixed, false);
    if (shift == 0)
        return true;
    pixelsDroppedCount = dropped;
    if (m_emulator->usingAlternateScreen())
        return true; // the alternate screen's lines do not count the scroll-back
    if (mixed || shift < 0 || shift * m_cellHeight >= visible.height()) {
        invalidateDrawnLines();
        return false;
    }
    scroll(0, -int(shift * m_cellHeight));
    renderer->shiftDrawnLines(int(shift));
    drawnCursor.line -= int(shift);
    return true;
}

std::pair<int, int> TerminalGridView::redrawnColumns(
    int line, int count, std::pair<int, int> changed, const std::vector<uint8_t>& linkMarks) const
{
    if (renderer->drawnWithLinks(line) || marksAnyLink(linkMarks))
        return {0, std::max(count - 1, 0)};
    return changed;
}

// Qt's X11 backing store hands frames to the X server in memory the two
// share, and before it paints over pixels handed over since it last heard
// from the server it waits for a round trip: three wake-ups (the server,
// Qt's event thread, this thread) between an echo's arrival and its paint.
// So changed cells leave out the margin's first pixel column, and each
// update marks one pixel of it, on one of two pixel rows in turn; once an
// answer's frame is out, that pixel alone is painted again: its paint makes
// the round trip while nothing waits, and leaves only that pixel pending,
// which the next update (on the other row) does not touch.
QRect TerminalGridView::cellsRect(int line, std::pair<int, int> columns, int count) const
{
    // A cell more on either side, for glyphs that reach over their cell's
    // edge (italics, characters from other fonts); the margins with the
    // line's first and last cells.
    const qreal left = columns.first <= 0 ? 1 : cellRect(line, columns.first - 1).left();
    const qreal right = columns.second >= count - 1 ? width() : cellRect(line, columns.second + 1).right();
    return QRectF(left, kTopInset + line * m_cellHeight, std::max<qreal>(right - left, 0), m_cellHeight)
        .toAlignedRect();
}

std::optional<std::pair<int, int>> TerminalGridView::paintedColumns(
    const QRegion& region, int line, int count) const
{
    const QRect cells = QRectF(kLeftInset, kTopInset + line * m_cellHeight, count * m_cellWidth, m_cellHeight)
                            .toAlignedRect();
    const QRect painted = region.intersected(cells).boundingRect();
    if (painted.isEmpty())
        return std::nullopt;
    // With the neighbours whose glyphs may reach into the painted area.
    const auto column = [this](int x) { return int(std::floor((x - kLeftInset) / m_cellWidth)); };
    return std::pair {std::max(column(painted.left()) - 1, 0),
        std::min(column(painted.left() + painted.width() - 1) + 1, count - 1)};
}

void TerminalGridView::updateCells(int line, std::pair<int, int> columns, int count)
{
    const QRect rect = cellsRect(line, columns, count);
    update(rect);
    flushMark = QRect(0, rect.top() + flushMarkRow, 1, 1);
    update(*flushMark);
}

void TerminalGridView::settleFlushedFrame()
{
    if (!flushMark || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    const QRect mark = *std::exchange(flushMark, std::nullopt);
    flushMarkRow ^= 1;
    QTimer::singleShot(0, this, [this, mark] { repaint(mark); });
}

void TerminalGridView::invalidateDrawnLines()
{
    renderer->forgetDrawnLines();
    drawnCursor = {};
    pixelsDroppedCount = m_emulator ? m_emulator->droppedScrollbackLineCount() : 0;
    pixelsMixed = false;
    update();
}

void TerminalGridView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
    QTimer::singleShot(0, this, [this] { preloadComposeTable(); });
}

void TerminalGridView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
