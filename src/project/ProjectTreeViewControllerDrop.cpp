// Drag and drop on the project tree: root rows are dragged to reorder the
// roots, and files or folders dropped from outside go to the workspace with
// the root position where they landed. Every drop lands between roots;
// nothing on disk is moved or copied here. While a drag hovers, refreshes
// wait until it is over, so that rows do not change under the pointer.
#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "project/ProjectTreeViewControllerDelegate.h"

#include <QMimeData>

QStringList ProjectTreeViewController::draggedRootPaths(const QMimeData* data)
{
    if (!data || !data->hasFormat(rootReorderMimeType()))
        return {};
    const QString path = QString::fromUtf8(data->data(rootReorderMimeType()));
    return path.isEmpty() ? QStringList() : QStringList {path};
}

QList<QUrl> ProjectTreeViewController::droppedFileURLs(const QMimeData* data)
{
    QList<QUrl> files;
    if (!data)
        return files;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            files << url;
    }
    return files;
}

int ProjectTreeViewController::rootInsertionIndex(const QModelIndex& proposedParent, int proposedRow) const
{
    const int count = int(m_roots.size());
    if (proposedParent.isValid()) {
        // Inside a root's subtree: right after that root.
        QModelIndex top = proposedParent;
        while (top.parent().isValid())
            top = top.parent();
        const FileNode* node = nodeForIndex(top);
        for (int i = 0; i < count; ++i) {
            if (m_roots[size_t(i)].get() == node)
                return i + 1;
        }
        return count;
    }
    if (proposedRow < 0)
        return count;
    return std::min(proposedRow, count);
}

Qt::DropAction ProjectTreeViewController::validateDrop(const QMimeData* data) const
{
    if (!draggedRootPaths(data).isEmpty())
        return Qt::MoveAction;
    if (!droppedFileURLs(data).isEmpty())
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

bool ProjectTreeViewController::acceptDrop(const QMimeData* data, int index)
{
    const int clamped = std::clamp(index < 0 ? int(m_roots.size()) : index, 0, int(m_roots.size()));
    const QStringList roots = draggedRootPaths(data);
    if (!roots.isEmpty())
        return moveRootFolders(roots, clamped);
    const QList<QUrl> files = droppedFileURLs(data);
    if (files.isEmpty())
        return false;
    if (m_delegate)
        m_delegate->openDroppedURLs(files, clamped);
    return true;
}

void ProjectTreeViewController::dragHoverEnded()
{
    if (!fileSystemRefreshDeferredByDrag)
        return;
    fileSystemRefreshDeferredByDrag = false;
    scheduleFileSystemRefresh();
}
