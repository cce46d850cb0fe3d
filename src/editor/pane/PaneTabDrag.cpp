// Dragging tabs within a pane's strip and between panes. The source pane
// keeps the process's drag record (TabDragRecord.h) and hides the dragged
// tab's view; a pane under the drag shows a gap in its strip where the tab
// would land; the drop reorders the tab (same pane) or detaches it from the
// source and inserts the very tab object here, so its document stays shared
// with every other tab that shows it.
#include "editor/pane/PaneTabOperations.h"

#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/TabDragRecord.h"
#include "editor/pane/EditorTabList.h"
#include "editor/pane/EditorTabStrip.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace
{

// Gap width used when the source pane has no hidden tab view to measure.
constexpr qreal kDefaultPlaceholderWidth = 80;

} // namespace

// Returns nothing for an index outside the tab list or for the pristine untitled tab, so that tab
// can never be dragged; otherwise the shared drag record is started for this pane and index.
std::optional<QString> PaneTabOperations::makeDragToken(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= int(tabs.size()) || isPristineUntitledTab(*tabs[size_t(tabIndex)]))
        return std::nullopt;
    // The tab carries its current selection, scroll position and cursors.
    pane.captureActiveTabState();
    return startEditorTabDragRecord(pane.self(), tabIndex);
}

void PaneTabOperations::beginTabDrag(int tabIndex, EditorTabView* view)
{
    const std::optional<QString> token = makeDragToken(tabIndex);
    if (!token || !view)
        return;
    // The drag object is parented to the pane widget.
    auto* drag = new QDrag(&pane.paneWidget());
    drag->setMimeData(makeEditorTabMimeData(*token));
    drag->setPixmap(view->grab());
    // The hot spot keeps the grabbed pixmap at the same offset under the cursor as where the tab
    // was pressed.
    drag->setHotSpot(view->mapFromGlobal(QCursor::pos()));
    // The view is hidden before exec so that, during the drag, the source strip already looks as
    // if the tab has left it.
    hideDragSourceTabView(view);

    // exec runs a nested event loop until the drop or cancel, and the pane may be destroyed
    // meanwhile; the guarded pointer decides whether the pane can still clean up or only the
    // shared record is cleared.
    const QPointer<CodeEditorView> self(pane.self());
    const Qt::DropAction result = drag->exec(Qt::MoveAction, Qt::MoveAction);
    if (self)
        self->tabOperations().tabDragSessionEnded(result == Qt::MoveAction);
    else
        currentDraggedEditorTab().reset();
}

// Any view hidden earlier is shown again first, so each pane keeps at most one hidden drag source
// view.
void PaneTabOperations::hideDragSourceTabView(QWidget* view)
{
    restoreHiddenDragSourceTabView();
    hiddenDragSourceTabView = view;
    view->hide();
}

// A cancelled drag shows the hidden view again. After a move, performTabDrop has already either
// shown it again (same pane) or cleared the source's pointer (other pane), so the pointer is
// simply forgotten here.
void PaneTabOperations::tabDragSessionEnded(bool moved)
{
    removeTabDragPlaceholder();
    if (!moved)
        restoreHiddenDragSourceTabView();
    else
        hiddenDragSourceTabView = nullptr;
    currentDraggedEditorTab().reset();
}

void PaneTabOperations::restoreHiddenDragSourceTabView()
{
    if (hiddenDragSourceTabView)
        hiddenDragSourceTabView->show();
    hiddenDragSourceTabView = nullptr;
}

// Fails when the mime data holds no record, when the source pane is gone, or when this pane has no
// strip; the caller then leaves the event alone. The gap takes the hidden source view's width, so
// it matches the dragged tab.
bool PaneTabOperations::updateTabDragPlaceholder(const QMimeData* mimeData, QPoint panePoint)
{
    const std::optional<DraggedEditorTab> record = draggedEditorTab(mimeData);
    if (!record || !record->source || !pane.tabStrip())
        return false;
    const int index = pane.tabStrip()->insertionIndex(
        pane.tabStrip()->mapFrom(&pane.paneWidget(), panePoint), int(tabs.size()));
    qreal width = kDefaultPlaceholderWidth;
    if (const QWidget* hidden = record->source->tabOperations().hiddenDragSourceTabView)
        width = hidden->width();
    pane.tabStrip()->showPlaceholder(index, width);
    return true;
}

void PaneTabOperations::removeTabDragPlaceholder()
{
    if (pane.tabStrip())
        pane.tabStrip()->removePlaceholder();
}

// The insertion index is computed as in updateTabDragPlaceholder and then capped at the tab count.
// A drop on the source pane is a reorder. A drop on another pane detaches the tab from the source.
// detachTab refuses an out-of-range or pristine untitled tab, and then the drop fails.
bool PaneTabOperations::performTabDrop(const QMimeData* mimeData, QPoint panePoint)
{
    const std::optional<DraggedEditorTab> record = draggedEditorTab(mimeData);
    if (!record || !record->source || !pane.tabStrip())
        return false;
    int index = pane.tabStrip()->insertionIndex(
        pane.tabStrip()->mapFrom(&pane.paneWidget(), panePoint), int(tabs.size()));
    removeTabDragPlaceholder();
    index = std::min(index, int(tabs.size()));
    if (record->source == pane.self()) {
        restoreHiddenDragSourceTabView();
        reorderTab(record->sourceIndex, index);
        currentDraggedEditorTab().reset();
        return true;
    }
    PaneTabOperations& source = record->source->tabOperations();
    std::shared_ptr<EditorTab> tab = source.detachTab(record->sourceIndex);
    if (!tab)
        return false;
    insertMovedTab(std::move(tab), index);
    // The source's hidden view is no longer its own to restore, so its pointer is cleared before
    // the source's tabDragSessionEnded runs.
    source.hiddenDragSourceTabView = nullptr;
    currentDraggedEditorTab().reset();
    return true;
}

// Returns true only when the event was taken here. DragLeave always returns false, so the event
// still goes on to its usual handling.
bool PaneTabOperations::handleTabDragEvent(QEvent* event, QPoint panePoint)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!updateTabDragPlaceholder(drag->mimeData(), panePoint))
            return false;
        // Move is the only action that beginTabDrag's exec allows.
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
