// What the project tree asks of its window: the workspace implements this.
// The tree calls each operation on the GUI thread, after its own view and
// roots are up to date.
#pragma once

#include <QList>
#include <QUrl>

class ProjectTreeViewController;

class ProjectTreeViewControllerDelegate
{
public:
    virtual ~ProjectTreeViewControllerDelegate() = default;

    // The roots were added, reordered, replaced or one was removed. The
    // workspace rebuilds its file index, stores its layout and has every
    // editor pane check its files for changes on disk.
    virtual void projectTreeDidChangeRoots(ProjectTreeViewController& tree) = 0;
    // The tree was re-read from disk (not after a refresh a drag deferred).
    // The workspace has every editor pane check its files for changes on
    // disk, then refreshes its file index.
    virtual void refreshFileIndex() = 0;
    // A file row was clicked.
    virtual void openFile(const QUrl& url) = 0;
    // The New File prompt was confirmed for this (not yet existing) file.
    // The workspace creates it, opens it and calls revealAndSelectFile.
    virtual void createFile(const QUrl& url) = 0;
    // An item was renamed on disk; the tree refreshes right after.
    virtual void projectTreeDidRenameItem(const QUrl& oldURL, const QUrl& newURL) = 0;
    // An item was moved to the trash; the tree refreshes right after.
    virtual void projectTreeDidDeleteItem(const QUrl& url) = 0;
    // The context menu's Find/Replace on a folder.
    virtual void findInFolder(const QUrl& folderURL) = 0;
    // Files or folders were dropped onto the tree; `rootIndex` is where new
    // roots should go (0 ... number of roots).
    virtual void openDroppedURLs(const QList<QUrl>& urls, int rootIndex) = 0;
};
