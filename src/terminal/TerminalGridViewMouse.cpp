// The terminal view's mouse side: drag, word and line selection, copying,
// keeping the selection on its text as the scroll-back drops lines, links
// and the context menu. The emulator is only read.
#include "terminal/TerminalGridView.h"

#include "editor/pane/BackgroundSwatches.h"
#include "highlighting/LinkDetection.h"
#include "highlighting/LinkMenuActions.h"
#include "settings/PreferencesStore.h"
#include "terminal/TerminalEmulator.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

// Handles the terminal view's mouse side: presses, drags and multi-clicks turn points into grid
// cells and set the selection, which repaints through setSelection and, once a gesture ends,
// becomes the primary selection. The selection is held in absolute document lines, so
// adjustSelectionForDroppedScrollback has to run before redraws to move it by the lines the
// scroll-back dropped since the baseline. m_dragAnchor is set by a single press and cleared by
// release, double and triple clicks; moves while it is set extend the selection from it. Links are
// looked up per cell through the link cache and terminalLinkAt, and the context menu's actions
// reach the view only through a guarded pointer.
void TerminalGridView::setSelection(const std::optional<TerminalGridSelection>& selection)
{
    if (selection == m_selection)
        return;
    m_selection = selection;
    update();
}

// --- Points and cells ----------------------------------------------------------

TerminalGridPosition TerminalGridView::gridPosition(QPointF point) const
{
    if (!m_emulator)
        return {};
    // Clamps rather than rejects: with an empty document the line is 0, and a point left of the
    // grid or past the last column maps to column 0 or columns - 1. Example: x = 24 with the inset
    // of 4 and cells 7 wide gives trunc(20 / 7) = column 2.
    const int line = std::clamp(lineAtY(point.y()), 0, std::max(documentLineCount() - 1, 0));
    const int column = std::clamp(
        int(std::trunc((point.x() - kLeftInset) / m_cellWidth)), 0, std::max(m_emulator->columns() - 1, 0));
    return {line, column};
}

std::optional<TerminalGridPosition> TerminalGridView::cellAtPoint(QPointF point) const
{
    if (!m_emulator)
        return std::nullopt;
    const qreal line = std::trunc((point.y() - kTopInset) / m_cellHeight);
    const qreal column = std::trunc((point.x() - kLeftInset) / m_cellWidth);
    // Unlike gridPosition this rejects points off the lines, and the negated comparison also
    // rejects NaN.
    if (!(line >= 0 && line < documentLineCount()))
        return std::nullopt;
    // The column is checked against this line's own cell count, which can be shorter than the
    // emulator's column count.
    if (!(column >= 0 && column < qreal(m_emulator->lineCells(int(line)).size())))
        return std::nullopt;
    return TerminalGridPosition {int(line), int(column)};
}

// --- Selection ---------------------------------------------------------------------

void TerminalGridView::selectWord(QPointF point)
{
    if (!m_emulator)
        return;
    const auto cell = cellAtPoint(point);
    // The word is a column range within the clicked line; a point off any cell or on no word
    // clears the selection.
    const auto word = cell ? wordColumnsAt(m_emulator->lineCells(cell->line), cell->column, m_wordCharacters)
                           : std::nullopt;
    if (!word) {
        clearSelection();
        return;
    }
    setSelection(TerminalGridSelection {{cell->line, word->first}, {cell->line, word->second}});
}

void TerminalGridView::selectLine(QPointF point)
{
    if (!m_emulator) {
        clearSelection();
        return;
    }
    // Uses the clamped position, so a click below the last line selects the last line.
    const int line = gridPosition(point).line;
    const int count = int(m_emulator->lineCells(line).size());
    if (count < 1) {
        clearSelection();
        return;
    }
    setSelection(TerminalGridSelection {{line, 0}, {line, count - 1}});
}

std::optional<QString> TerminalGridView::selectedText() const
{
    if (!m_selection || !m_emulator)
        return std::nullopt;
    return ::selectedText(*m_emulator, *m_selection);
}

namespace
{

// Where the primary selection lives when the platform has none (the
// offscreen platform, a compositor without the protocol): middle-click
// pasting then still works inside the application.
QString& fallbackPrimarySelection()
{
    // One function-local static shared by every view in the process, so a selection made in one
    // terminal can be middle-clicked into another.
    static QString text;
    return text;
}

} // namespace

void TerminalGridView::setPrimarySelectionText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    else
        fallbackPrimarySelection() = text;
}

QString TerminalGridView::primarySelectionText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection)
                                          : fallbackPrimarySelection();
}

void TerminalGridView::publishSelection()
{
    // As in every X11 and Wayland application: what is selected is the
    // primary selection, for a middle click anywhere to paste.
    if (const std::optional<QString> text = selectedText())
        setPrimarySelectionText(*text);
}

void TerminalGridView::selectAll()
{
    if (!m_emulator)
        return;
    // Down to the last line with text: the empty rows below the prompt are
    // not part of what the user means.
    int last = documentLineCount() - 1;
    const auto blank = [](const TerminalCell& cell) { return cell.character == U' '; };
    while (last > 0
        && std::all_of(m_emulator->lineCells(last).begin(), m_emulator->lineCells(last).end(), blank))
        --last;
    if (last < 0)
        return;
    setSelection(TerminalGridSelection {{0, 0}, {last, m_emulator->columns() - 1}});
    publishSelection();
}

void TerminalGridView::pastePrimarySelection()
{
    const QString text = primarySelectionText();
    if (!text.isEmpty())
        sendPastedText(text);
}

void TerminalGridView::copy()
{
    const std::optional<QString> text = selectedText();
    if (!text)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*text);
}

void TerminalGridView::adjustSelectionForDroppedScrollback()
{
    // The baseline is taken even when nothing moves, so a count that went down (another emulator)
    // does not later read as drops. Example: baseline 100, count 103: the selection moves by 3 and
    // the baseline becomes 103.
    const int64_t current = m_emulator ? m_emulator->droppedScrollbackLineCount() : 0;
    const int64_t dropped = current - m_selectionScrollbackBaseline;
    m_selectionScrollbackBaseline = current;
    if (dropped < 1 || !m_selection)
        return;
    setSelection(selectionAfterDroppedLines(*m_selection, dropped));
}

// --- Mouse -------------------------------------------------------------------------

void TerminalGridView::mousePressEvent(QMouseEvent* event)
{
    // The middle button pastes without touching or clearing the selection.
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        setFocus(Qt::MouseFocusReason);
        pastePrimarySelection();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A Super-click shows the context menu, as a right-click does.
    if (event->modifiers().testFlag(Qt::MetaModifier)) {
        // A synthetic menu event at the press point, handled directly so the menu appears as for a
        // right-click.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, event->position().toPoint(),
            event->globalPosition().toPoint(), event->modifiers());
        contextMenuEvent(&menuEvent);
        return;
    }
    // Qt reports double clicks only; a press soon after one, near it, is a
    // triple click.
    const bool tripleClick = lastPressWasDoubleClick
        && event->timestamp() - lastDoubleClickTime <= ulong(QApplication::doubleClickInterval())
        && (event->position() - lastDoubleClickPoint).manhattanLength() <= QApplication::startDragDistance();
    // Reset on each press, so a fourth quick press starts over as a single click.
    lastPressWasDoubleClick = false;
    pressAt(event, tripleClick ? 3 : 1);
}

void TerminalGridView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // Recorded here because only the next ordinary press can tell a triple click from this double
    // click.
    lastPressWasDoubleClick = true;
    lastDoubleClickTime = event->timestamp();
    lastDoubleClickPoint = event->position();
    pressAt(event, 2);
}

void TerminalGridView::pressAt(QMouseEvent* event, int clickCount)
{
    const QPointF point = event->position();
    event->accept();
    // Control-click opens a link; with no link under the point it falls through to an ordinary
    // press.
    if (event->modifiers().testFlag(Qt::ControlModifier) && openLinkAtPoint(point))
        return;
    setFocus(Qt::MouseFocusReason);
    // Word and line selections publish at once: release publishes only while a drag anchor is set,
    // and these clear it.
    if (clickCount == 2) {
        m_dragAnchor.reset();
        selectWord(point);
        publishSelection();
    } else if (clickCount >= 3) {
        m_dragAnchor.reset();
        selectLine(point);
        publishSelection();
    } else {
        clearSelection();
        // A plain press only sets the anchor; the selection is built by later moves with the
        // button held.
        m_dragAnchor = gridPosition(point);
    }
}

void TerminalGridView::updatePointerShape(QPointF point)
{
    // An I-beam over the text, a hand over a link; looked up only when the
    // pointer moves to another cell.
    const std::optional<TerminalGridPosition> cell = m_emulator ? cellAtPoint(point) : std::nullopt;
    // The alternate screen and dropped count are part of the key because the same cell coordinates
    // show other text once either changes.
    std::optional<PointerCell> now;
    if (cell)
        now = PointerCell {
            *cell, m_emulator->usingAlternateScreen(), m_emulator->droppedScrollbackLineCount()};
    if (now == pointerCell)
        return;
    pointerCell = now;
    bool overLink = false;
    if (cell) {
        const std::vector<uint8_t>& marks = m_linkCache.marks(*m_emulator, cell->line);
        // Columns past the cached marks count as plain text.
        overLink = size_t(cell->column) < marks.size() && marks[size_t(cell->column)] != 0;
    }
    const Qt::CursorShape shape = overLink ? Qt::PointingHandCursor : Qt::IBeamCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
}

void TerminalGridView::mouseMoveEvent(QMouseEvent* event)
{
    // Without an anchor or with the left button up, a move only updates the pointer shape.
    if (!m_dragAnchor || !event->buttons().testFlag(Qt::LeftButton)) {
        updatePointerShape(event->position());
        QWidget::mouseMoveEvent(event);
        return;
    }
    autoscrollTo(event->position());
    // between orders the anchor and the current cell, so dragging upward or leftward gives the
    // same kind of selection as dragging down.
    const auto dragged = TerminalGridSelection::between(*m_dragAnchor, gridPosition(event->position()));
    setSelection(m_emulator ? selectionOverWholeCharacters(*m_emulator, dragged) : dragged);
}

void TerminalGridView::mouseReleaseEvent(QMouseEvent* event)
{
    // A plain click with no movement leaves no selection, so publishSelection then sets nothing.
    if (event->button() == Qt::LeftButton && m_dragAnchor) {
        m_dragAnchor.reset();
        publishSelection();
    }
    QWidget::mouseReleaseEvent(event);
}

QScrollArea* TerminalGridView::enclosingScrollArea() const
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(ancestor))
            return area;
    }
    return nullptr;
}

QScrollBar* TerminalGridView::enclosingScrollBar() const
{
    QScrollArea* area = enclosingScrollArea();
    return area ? area->verticalScrollBar() : nullptr;
}

void TerminalGridView::autoscrollTo(QPointF point)
{
    // The point is clamped into the view so ensureVisible scrolls at most to its edge while the
    // drag runs outside it.
    if (QScrollArea* area = enclosingScrollArea())
        area->ensureVisible(
            std::clamp(int(point.x()), 0, width()), std::clamp(int(point.y()), 0, height()), 0, 0);
}

void TerminalGridView::wheelEvent(QWheelEvent* event)
{
    // The alternate screen has no scroll-back to show: as in xterm, the wheel
    // sends cursor keys instead, three per notch, so pagers and editors
    // scroll. Elsewhere the scroll area scrolls the scroll-back.
    if (!m_emulator || !m_emulator->usingAlternateScreen()) {
        // Dropping the remainder keeps partial motion from one screen from adding to the next;
        // ignoring hands the event to the scroll area.
        wheelRemainder = 0;
        event->ignore();
        return;
    }
    event->accept();
    // A notch of 120 becomes 3 lines of 40. Example: a touchpad delta of 50 sends one key and
    // keeps 10; -50 sends one down key and keeps -10, since the division truncates toward zero.
    constexpr int kDeltaPerLine = 120 / 3;
    wheelRemainder += event->angleDelta().y();
    const int lines = wheelRemainder / kDeltaPerLine;
    wheelRemainder -= lines * kDeltaPerLine;
    if (lines == 0)
        return;
    // Positive deltas (wheel up) send up arrows, in the application-cursor form when the emulator
    // asks for it.
    const QByteArray key = m_emulator->applicationCursorKeys() ? (lines > 0 ? "\x1bOA" : "\x1bOB")
                                                               : (lines > 0 ? "\x1b[A" : "\x1b[B");
    sendInput(key.repeated(std::abs(lines)));
}

// --- Links ---------------------------------------------------------------------------

std::optional<QUrl> TerminalGridView::linkAtPoint(QPointF point) const
{
    const auto cell = cellAtPoint(point);
    if (!cell)
        return std::nullopt;
    // A cell was found only with an emulator, so m_emulator is set here.
    return terminalLinkAt(*m_emulator, *cell);
}

bool TerminalGridView::openLinkAtPoint(QPointF point)
{
    const std::optional<QUrl> url = linkAtPoint(point);
    if (!url)
        return false;
    QDesktopServices::openUrl(*url);
    return true;
}

// --- Context menu --------------------------------------------------------------------

QMenu* TerminalGridView::menuForPoint(QPointF point, QWidget* parent)
{
    // The link, Copy, Paste, Select All and swatch actions are children of the menu and go away
    // with it.
    auto* menu = new QMenu(parent);
    if (const std::optional<QUrl> url = linkAtPoint(point)) {
        menu->addActions(linkMenuItems(*url, menu));
        menu->addSeparator();
    }
    // The menu can outlive the view, so every action checks this guarded pointer before calling
    // back.
    QPointer<TerminalGridView> self(this);
    if (m_selection) {
        connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, menu, [self] {
            if (self)
                self->copy();
        });
    }
    QAction* pasteAction = menu->addAction(QStringLiteral("Paste"));
    // Paste is shown but disabled while the clipboard holds no text.
    pasteAction->setEnabled(
        QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasText());
    connect(pasteAction, &QAction::triggered, menu, [self] {
        if (self)
            self->paste();
    });
    connect(menu->addAction(QStringLiteral("Select All")), &QAction::triggered, menu, [self] {
        if (self)
            self->selectAll();
    });
    menu->addSeparator();
    // Without the callback no swatch is checked.
    const std::optional<QString> current
        = currentBackgroundSwatch ? std::optional(currentBackgroundSwatch()) : std::nullopt;
    QMenu* swatches = makeBackgroundSwatchMenu(
        current, PreferencesStore::shared().colorSwatches,
        [self](std::optional<QString> name) {
            if (self && self->onBackgroundSwatchPicked)
                self->onBackgroundSwatchPicked(name);
        },
        menu);
    swatches->setTitle(QStringLiteral("Background Color"));
    menu->addMenu(swatches);
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Clear History")), &QAction::triggered, menu, [self] {
        if (self && self->onClearHistory)
            self->onClearHistory();
    });
    return menu;
}

void TerminalGridView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is parented to the view, and exec blocks until it closes, so deleting it right
    // after is the only cleanup it needs.
    QMenu* menu = menuForPoint(event->pos(), this);
    menu->exec(event->globalPos());
    delete menu;
    event->accept();
}
