// The project sidebar of a workspace window: a single-column tree of the
// project's root folders (and, rarely, root files) whose folders list their
// entries only when opened. The controller owns the roots, refreshes the
// tree after file-system events, keeps expanded folders, selection and scroll
// position across reloads and launches, offers the context menu's file
// operations, reorders roots and takes dropped files by drag and drop.
// Everything that concerns the rest of the window goes to its delegate.
// GUI thread only.
#pragma once

#include "project/FileNode.h"

#include <QHash>
#include <QIcon>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PreferencesStore;
class ProjectTreeModel;
class ProjectTreeOutlineView;
class ProjectTreeViewControllerDelegate;
class QMenu;
class QKeyEvent;
class QMimeData;
class TreeFileSystemWatcher;

class ProjectTreeViewController : public QObject
{
    Q_OBJECT

public:
    // The user-defaults key of the expanded folders (a sorted list of paths).
    static QString expandedPathsDefaultsKey()
    {
        return QStringLiteral("TollveraCode.ProjectTree.expandedPaths");
    }
    // The private drag type of a dragged root (its standardized path).
    static QString rootReorderMimeType() { return QStringLiteral("application/x-tollvera-code-tree-root"); }
    // The wait between the last batch of file-system events and the refresh.
    static constexpr int kFileSystemRefreshDelayMilliseconds = 150;

    explicit ProjectTreeViewController(QObject* parent = nullptr);
    ~ProjectTreeViewController() override;

    // The delegate is not owned; it must outlive the controller or be reset.
    void setDelegate(ProjectTreeViewControllerDelegate* delegate) { m_delegate = delegate; }
    ProjectTreeViewControllerDelegate* delegate() const { return m_delegate; }

    // The sidebar widget (owned by the controller until it is placed in a
    // layout) and the tree inside it.
    QWidget* view() const { return m_view; }
    ProjectTreeOutlineView* outlineView() const { return m_outlineView; }
    ProjectTreeModel* model() const { return m_model; }

    // The top-level rows, in display order.
    const FileNode::List& roots() const { return m_roots; }
    QList<QUrl> rootURLs() const;

    // Adds the existing ones of `urls` as roots at `index` (clamped). When
    // none of them is new, moves those that are roots already to the index.
    void addRootFolders(const QList<QUrl>& urls, int index);
    // Moves the roots with these standardized paths to `index`; true when
    // the order changed.
    bool moveRootFolders(const QStringList& standardizedPaths, int index);
    // Replaces all roots by the existing ones of `urls`.
    void setRootFolders(const QList<QUrl>& urls);
    // Re-reads the tree from disk, keeping expansion, selection and scroll
    // position; while a drag hovers over the tree it only notes that a
    // refresh is due.
    void refresh();
    // The same re-reading with the folders read on a worker, for changes
    // made outside the window: the GUI thread only puts the new listings in
    // place, in one step. A read still running when a newer one starts
    // (this or refresh()) is dropped when it ends.
    void refreshInBackground();
    // Shows a newly created file: lists its folder again, expands it, selects
    // the file's row and scrolls to it.
    void revealAndSelectFile(const QUrl& fileURL);
    // The folder for a new item: the selected folder, the selected file's
    // folder, or the first root; none without roots.
    std::optional<QUrl> selectedDirectoryURL() const;
    // Recolours the sidebar and restyles the rows from the store.
    void applyTheme(const PreferencesStore& store);

    // Expansion state: the standardized paths of the expanded folder rows.
    QSet<QString> collectExpandedPaths() const;
    const QSet<QString>& expandedDirectoryPaths() const { return m_expandedDirectoryPaths; }
    // Stores the set under expandedPathsDefaultsKey (sorted).
    static void persistExpandedPaths(const QSet<QString>& paths);
    // Expands the rows of the remembered folders (parents first).
    void restoreExpandedPaths();

    // The node of a URL among the roots, by standardized path (folders on
    // the way are listed), or null.
    FileNode* nodeForURL(const QUrl& url) const;
    FileNode* selectedNode() const;
    QModelIndex indexForNode(const FileNode* node) const;
    static FileNode* nodeForIndex(const QModelIndex& index);
    bool isRoot(const FileNode* node) const;

    // Row looks: the row height for the sidebar font size, the label font,
    // and the icon of a node (a badge, a folder or a document symbol).
    static int rowHeight(double sidebarFontSize);
    QIcon iconForNode(const FileNode& node);
    // The badge of a language id, drawn once; none for ids without a badge.
    std::optional<QIcon> badgeImage(const QString& languageId);

    // Context menu and clicks.
    void buildContextMenu(QMenu& menu, const QModelIndex& clicked);
    void openClickedFile(const QModelIndex& clicked);
    // The keys of the selected row: Return opens a file (or folds a folder),
    // F2 renames and Delete trashes a file, as the context menu does.
    bool handleKeyCommand(const QKeyEvent& event);
    void newFileInClickedNode(const std::shared_ptr<FileNode>& node);
    void newFolderInDirectory(const QUrl& folderURL);
    void renameItem(const QUrl& url);
    void trashItem(const QUrl& url);
    void findInClickedDirectory(const QUrl& folderURL);
    void copyPath(const QUrl& url);
    void showInFileManager(const QUrl& url);
    void removeRoot(const FileNode* node);

    // Drag and drop: where a drop lands among the roots, what it would do,
    // and taking it.
    int rootInsertionIndex(const QModelIndex& proposedParent, int proposedRow) const;
    Qt::DropAction validateDrop(const QMimeData* data) const;
    bool acceptDrop(const QMimeData* data, int index);
    static QStringList draggedRootPaths(const QMimeData* data);
    static QList<QUrl> droppedFileURLs(const QMimeData* data);

    // State visible to tests and the workspace.
    bool hasFileSystemWatcher() const { return fileSystemWatcher != nullptr; }
    bool isFileSystemRefreshPending() const { return pendingFileSystemRefresh.isActive(); }
    bool isFileSystemRefreshDeferredByDrag() const { return fileSystemRefreshDeferredByDrag; }
    bool isReadingInBackground() const { return backgroundReadsRunning > 0; }
    // Called when the watcher reports events: refreshes once, shortly after
    // the last batch.
    void scheduleFileSystemRefresh();

protected:
    // Asks for a name in a modal prompt; none when cancelled, empty after
    // trimming, or holding "/".
    virtual std::optional<QString> promptForName(
        const QString& message, const QString& defaultText, const QString& confirmTitle);
    // The system beep (failed file operations).
    virtual void beep();

private:
    void buildView();
    void reloadKeepingState(const std::function<void()>& change);
    void applyBackgroundRead(QHash<QString, std::optional<FileNode::List>> listings);
    void restoreScrollPosition(QPoint position);
    void restartFileSystemWatcher();
    void tellRootsChanged();
    void reselectPath(const QString& standardizedPath);
    void selectRow(const QModelIndex& index, bool scroll);
    FileNode* findNode(const QString& standardizedPath) const;
    FileNode* expansionNodeForPath(const QString& standardizedPath) const;
    void recordExpansion(const QModelIndex& index);
    void recordCollapse(const QModelIndex& index);
    void dragHoverEnded();
    void replaceRenamedRoot(const QUrl& oldURL, const QUrl& newURL);
    void removeTrashedRoots(const QUrl& url);
    void showContextMenu(const QPoint& position);

    ProjectTreeViewControllerDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_view;
    ProjectTreeOutlineView* m_outlineView = nullptr;
    ProjectTreeModel* m_model = nullptr;
    FileNode::List m_roots;
    QSet<QString> m_expandedDirectoryPaths;
    bool isRestoringExpansion = false;
    TreeFileSystemWatcher* fileSystemWatcher = nullptr;
    QTimer pendingFileSystemRefresh;
    bool fileSystemRefreshDeferredByDrag = false;
    // Counts reads of the tree from disk; a background read whose number is
    // no longer the last is stale.
    quint64 readGeneration = 0;
    int backgroundReadsRunning = 0;
    QHash<QString, QIcon> badgeIconCache;
};
