// Dragging tabs within a pane's strip and between panes. The source pane
// keeps the process's drag record (EditorTabDrag.h) and hides the dragged
// tab's view; a pane under the drag shows a gap in its strip where the tab
// would land; the drop reorders the tab (same pane) or detaches it from the
// source and inserts the very tab object here, so its document stays shared
// with every other tab that shows it.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTabDrag.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/view/TollveraTextView.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>

namespace
{

// This is the gap width used when the source pane has no hidden tab view to measure.
constexpr qreal kDefaultPlaceholderWidth = 80;

} // namespace

// Returns nullopt for an out-of-range index or a pristine untitled tab, so neither can be dragged.
// Otherwise the active tab's state is saved and the process's drag record is started for this pane
// and index.
std::optional<QString> CodeEditorView::makeDragToken(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= int(d->tabs.size()) || isPristineUntitledTab(*d->tabs[size_t(tabIndex)]))
        return std::nullopt;
    // The tab carries its current selection, scroll position and cursors.
    captureActiveTabState();
    return startEditorTabDragRecord(this, tabIndex);
}

// exec runs a nested event loop that blocks until the drop or cancel. The pane may be destroyed
// meanwhile, so the QPointer decides whether the pane ends the session itself or the drag record
// is just cleared.
void CodeEditorView::beginTabDrag(int tabIndex, EditorTabView* view)
{
    const std::optional<QString> token = makeDragToken(tabIndex);
    if (!token || !view)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeEditorTabMimeData(*token));
    drag->setPixmap(view->grab());
    // The hot spot is the cursor's offset inside the tab view, so the grabbed image stays where
    // the user pressed.
    drag->setHotSpot(view->mapFromGlobal(QCursor::pos()));
    hideDragSourceTabView(view);

    const QPointer<CodeEditorView> self(this);
    const Qt::DropAction result = drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (self)
        self->tabDragSessionEnded(result == Qt::MoveAction);
    else
        currentDraggedEditorTab().reset();
}

// Only one view is hidden at a time: any earlier one is shown again first.
void CodeEditorView::hideDragSourceTabView(QWidget* view)
{
    restoreHiddenDragSourceTabView();
    d->hiddenDragSourceTabView = view;
    view->hide();
}

// After a move the hidden view is forgotten but not shown, since its tab now lives elsewhere.
// After a cancel it is shown again.
void CodeEditorView::tabDragSessionEnded(bool moved)
{
    removeTabDragPlaceholder();
    if (!moved)
        restoreHiddenDragSourceTabView();
    else
        d->hiddenDragSourceTabView = nullptr;
    currentDraggedEditorTab().reset();
}

void CodeEditorView::restoreHiddenDragSourceTabView()
{
    if (d->hiddenDragSourceTabView)
        d->hiddenDragSourceTabView->show();
    d->hiddenDragSourceTabView = nullptr;
}

// Returns false unless the data names a live drag record and this pane has a strip. The gap takes
// the hidden source tab's width, e.g. a 120-pixel tab leaves a 120-pixel gap.
bool CodeEditorView::updateTabDragPlaceholder(const QMimeData* mimeData, QPoint panePoint)
{
    const std::optional<DraggedEditorTab> record = draggedEditorTab(mimeData);
    if (!record || !record->source || !d->tabStrip)
        return false;
    const int index = d->tabStrip->insertionIndex(d->tabStrip->mapFrom(this, panePoint), int(d->tabs.size()));
    qreal width = kDefaultPlaceholderWidth;
    if (const QWidget* hidden = record->source->d->hiddenDragSourceTabView)
        width = hidden->width();
    d->tabStrip->showPlaceholder(index, width);
    return true;
}

void CodeEditorView::removeTabDragPlaceholder()
{
    if (d->tabStrip)
        d->tabStrip->removePlaceholder();
}

bool CodeEditorView::performTabDrop(const QMimeData* mimeData, QPoint panePoint)
{
    const std::optional<DraggedEditorTab> record = draggedEditorTab(mimeData);
    if (!record || !record->source || !d->tabStrip)
        return false;
    int index = d->tabStrip->insertionIndex(d->tabStrip->mapFrom(this, panePoint), int(d->tabs.size()));
    removeTabDragPlaceholder();
    // This keeps the index at most the tab count, which is the append position.
    index = std::min(index, int(d->tabs.size()));
    // Within one pane, the hidden view is shown again and the tab is reordered, with no detach.
    if (record->source == this) {
        restoreHiddenDragSourceTabView();
        reorderTab(record->sourceIndex, index);
        currentDraggedEditorTab().reset();
        return true;
    }
    CodeEditorView* source = record->source;
    std::shared_ptr<EditorTab> tab = source->detachTab(record->sourceIndex);
    if (!tab)
        return false;
    insertMovedTab(std::move(tab), index);
    // The source must not show this view again later, because the tab it belonged to has been
    // removed from that pane.
    source->d->hiddenDragSourceTabView = nullptr;
    currentDraggedEditorTab().reset();
    return true;
}

// Returns true only when the event was taken as a tab drag. DragLeave removes the gap and still
// returns false.
bool CodeEditorView::handleTabDragEvent(QEvent* event, QPoint panePoint)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!updateTabDragPlaceholder(drag->mimeData(), panePoint))
            return false;
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        removeTabDragPlaceholder();
        return false;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!performTabDrop(drop->mimeData(), panePoint))
            return false;
        drop->setDropAction(Qt::MoveAction);
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}

void CodeEditorView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

void CodeEditorView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

void CodeEditorView::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Leave events carry no position, so an empty point is passed.
    handleTabDragEvent(event, QPoint());
}

void CodeEditorView::dropEvent(QDropEvent* event)
{
    if (!handleTabDragEvent(event, event->position().toPoint()))
        event->ignore();
}

// A tab drag over the viewport is handled here in pane coordinates and filtered out. When
// handleTabDragEvent returns false, the event goes on to the viewport.
bool CodeEditorView::eventFilter(QObject* watched, QEvent* event)
{
    // The text view may take drops of its own (files); a tab drag over it is
    // the pane's.
    if (watched == d->textView->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // DragEnter and DragMove events derive from QDropEvent, so this one cast reads the
            // position for all three types.
            const QPoint point = static_cast<QDropEvent*>(event)->position().toPoint();
            return handleTabDragEvent(event, d->textView->viewport()->mapTo(this, point));
        }
        case QEvent::DragLeave:
            removeTabDragPlaceholder();
            return false;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
