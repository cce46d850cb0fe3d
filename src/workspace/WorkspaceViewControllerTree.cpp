// The project tree's side of the window: its root folders, revealing a
// file, showing or hiding the sidebar, and the tree's reports.
#include "workspace/WorkspaceViewController.h"

#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"

void WorkspaceViewController::refreshFileIndex()
{
    columns->checkFilesChangedOnDisk();
    search->refreshFileIndex();
}

QList<QUrl> WorkspaceViewController::rootFolderURLs() const
{
    return projectTreeController->rootURLs();
}

void WorkspaceViewController::setRootFolders(const QList<QUrl>& folders)
{
    projectTreeController->setRootFolders(folders);
}

void WorkspaceViewController::addRootFolders(const QList<QUrl>& folders, int index)
{
    projectTreeController->addRootFolders(folders, index);
}

std::optional<QUrl> WorkspaceViewController::selectedTreeDirectory() const
{
    return projectTreeController->selectedDirectoryURL();
}

void WorkspaceViewController::revealInTree(const QUrl& url)
{
    projectTreeController->revealAndSelectFile(url);
}

bool WorkspaceViewController::isSidebarShown() const
{
    return !sidebar->isHidden();
}

void WorkspaceViewController::toggleTree()
{
    const int shown = std::max(std::min(int(columns->editors().size()), columns->visibleEditorCount()), 1);
    isSnappingWindowToEditorColumns = true;
    const bool showing = sidebar->isHidden();
    const QWidget* focus = windowFocusWidget();
    const bool focusWasInTree = focus && sidebar->isAncestorOf(focus);
    sidebar->setVisible(showing);
    // A sidebar shown again takes its remembered width, not what is left
    // beside the columns.
    if (showing)
        setSidebarWidth(preferredSidebarWidth);
    isSnappingWindowToEditorColumns = false;
    resizeWindowForEditorColumns(shown);
    persistLayout();
    // The keyboard follows: into the tree it shows, back to the editor from
    // the tree it hides.
    if (showing)
        projectTreeController->outlineView()->setFocus(Qt::OtherFocusReason);
    else if (focusWasInTree)
        focusEditor(columns->activeEditorIndex());
}

void WorkspaceViewController::refreshTree()
{
    projectTreeController->refresh();
    showStatus(QStringLiteral("Refreshed project tree"));
}

void WorkspaceViewController::persistTreeExpansion()
{
    const QAbstractItemModel* model = projectTreeController->outlineView()->model();
    if (model && model->rowCount() > 0)
        ProjectTreeViewController::persistExpandedPaths(projectTreeController->collectExpandedPaths());
}

void WorkspaceViewController::projectTreeDidChangeRoots(ProjectTreeViewController&)
{
    search->rebuildFileIndex();
    persistLayout();
    columns->checkFilesChangedOnDisk();
    updateWindowTitle();
}
