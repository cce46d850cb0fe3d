// The project tree's side of the window: its root folders, revealing a
// file, and showing or hiding the sidebar.
#include "workspace/WorkspaceViewController.h"

#include "editor/CodeEditorView.h"

#include <QFileInfo>
#include <QSplitter>

QList<QUrl> WorkspaceViewController::rootFolderURLs() const
{
    return rootFolders;
}

void WorkspaceViewController::setRootFolders(const QList<QUrl>& folders)
{
    rootFolders.clear();
    for (const QUrl& folder : folders) {
        if (QFileInfo(folder.toLocalFile()).isDir())
            rootFolders.append(folder);
    }
    projectTreeDidChangeRoots();
}

void WorkspaceViewController::addRootFolders(const QList<QUrl>& folders, int index)
{
    int insertion = std::clamp(index, 0, int(rootFolders.size()));
    for (const QUrl& folder : folders) {
        const qsizetype existing = rootFolders.indexOf(folder);
        if (existing >= 0) {
            rootFolders.move(existing, std::min(insertion, int(rootFolders.size()) - 1));
            continue;
        }
        rootFolders.insert(insertion++, folder);
    }
    projectTreeDidChangeRoots();
}

std::optional<QUrl> WorkspaceViewController::selectedTreeDirectory() const
{
    if (rootFolders.isEmpty())
        return std::nullopt;
    return rootFolders.constFirst();
}

void WorkspaceViewController::revealInTree(const QUrl&)
{
}

bool WorkspaceViewController::isSidebarShown() const
{
    return !sidebar->isHidden();
}

void WorkspaceViewController::toggleTree()
{
    const int shown = std::max(std::min(int(editorPanes.size()), visibleColumns), 1);
    isSnappingWindowToEditorColumns = true;
    sidebar->setVisible(sidebar->isHidden());
    isSnappingWindowToEditorColumns = false;
    resizeWindowForEditorColumns(shown);
    persistLayout();
}

void WorkspaceViewController::persistTreeExpansion()
{
}

void WorkspaceViewController::refreshTree()
{
    for (CodeEditorView* editor : editorPanes)
        editor->checkFilesChangedOnDisk();
    showStatus(QStringLiteral("Refreshed project tree"));
}
