// The sidebar's tree widget; see ProjectTreeOutlineView.h.
#include "project/ProjectTreeOutlineView.h"

#include <QDragEnterEvent>
#include <QKeyEvent>

ProjectTreeOutlineView::ProjectTreeOutlineView(QWidget* parent)
    : QTreeView(parent)
{
}

void ProjectTreeOutlineView::layoutNow()
{
    executeDelayedItemsLayout();
    updateGeometries();
}

void ProjectTreeOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (keyCommandHandler && keyCommandHandler(*event)) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ProjectTreeOutlineView::dragEnterEvent(QDragEnterEvent* event)
{
    dragHovering = true;
    QTreeView::dragEnterEvent(event);
    // Taken even when nothing here can be dropped (the moves refuse it), so
    // that the leave arrives and the hover ends.
    event->accept();
}

void ProjectTreeOutlineView::dragLeaveEvent(QDragLeaveEvent* event)
{
    endHover();
    QTreeView::dragLeaveEvent(event);
}

void ProjectTreeOutlineView::dropEvent(QDropEvent* event)
{
    endHover();
    QTreeView::dropEvent(event);
}

void ProjectTreeOutlineView::endHover()
{
    const bool wasHovering = dragHovering;
    dragHovering = false;
    if (wasHovering && dragHoverDidEnd)
        dragHoverDidEnd();
}
