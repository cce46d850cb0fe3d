// The project sidebar: roots, reloads, refresh and file-system watching; see
// ProjectTreeViewController.h. Expansion, the context menu, drag and drop
// live in the ProjectTreeViewController*.cpp files beside this one.
#include "project/ProjectTreeViewController.h"

#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewControllerDelegate.h"
#include "project/TreeFileSystemWatcher.h"
#include "project/TreeRowIcons.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "text/StandardizedPaths.h"
#include "text/Workers.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace
{

// Clamps into 0 through count inclusive, so an index equal to count means append. With 3 roots, -1
// gives 0 and 9 gives 3.
int clampedIndex(int index, size_t count)
{
    return std::clamp(index, 0, int(count));
}

// Setting both Window and Base colors lets plain widgets and the tree's item area take the same
// color. Auto-fill makes the widget paint that color behind its children.
void setSidebarBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

ProjectTreeViewController::ProjectTreeViewController(QObject* parent)
    : QObject(parent)
{
    // The expanded folders of the last session are loaded before the model and view exist, so the
    // first reload can open them again.
    if (const auto stored = UserDefaults::standard().stringList(expandedPathsDefaultsKey()))
        m_expandedDirectoryPaths = QSet<QString>(stored->cbegin(), stored->cend());
    // Each start of a running single-shot timer restarts it. A burst of watcher events therefore
    // collapses into one background refresh after the quiet delay.
    pendingFileSystemRefresh.setSingleShot(true);
    pendingFileSystemRefresh.setInterval(kFileSystemRefreshDelayMilliseconds);
    connect(
        &pendingFileSystemRefresh, &QTimer::timeout, this, &ProjectTreeViewController::refreshInBackground);
    // The model must exist before buildView, which hands it to the tree view.
    m_model = new ProjectTreeModel(*this);
    buildView();
}

ProjectTreeViewController::~ProjectTreeViewController()
{
    // The timer and watcher go first so that no pending refresh or queued watcher event runs
    // against a controller being torn down. The container widget has no parent, so it is deleted
    // here.
    pendingFileSystemRefresh.stop();
    delete fileSystemWatcher;
    fileSystemWatcher = nullptr;
    delete m_view.data();
}

void ProjectTreeViewController::buildView()
{
    const PreferencesStore& store = PreferencesStore::shared();
    // The container is created without a parent; the destructor deletes it.
    m_view = new QWidget;
    setSidebarBackground(m_view, store.theme.sidebarBackground);

    m_outlineView = new ProjectTreeOutlineView(m_view);
    m_outlineView->setModel(m_model);
    m_outlineView->setHeaderHidden(true);
    m_outlineView->header()->setStretchLastSection(true);
    m_outlineView->setUniformRowHeights(true);
    m_outlineView->setTextElideMode(Qt::ElideMiddle);
    m_outlineView->setIconSize(QSize(kTreeIconWidth, kTreeIconHeight));
    m_outlineView->setFrameShape(QFrame::NoFrame);
    m_outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outlineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outlineView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outlineView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outlineView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSidebarBackground(m_outlineView, store.theme.sidebarBackground);
    setSidebarBackground(m_outlineView->viewport(), store.theme.sidebarBackground);

    // Roots are dragged to reorder them; files come in from outside. Folders
    // never spring open under a drag (no auto-expand delay).
    m_outlineView->setDragEnabled(true);
    m_outlineView->setAcceptDrops(true);
    m_outlineView->setDropIndicatorShown(true);
    m_outlineView->setDragDropMode(QAbstractItemView::DragDrop);
    m_outlineView->setDefaultDropAction(Qt::MoveAction);
    m_outlineView->setAutoExpandDelay(-1);
    // The callbacks hold a weak pointer, so they do nothing once the controller is gone. The key
    // handler then returns false and the tree handles the key itself.
    QPointer<ProjectTreeViewController> weakSelf(this);
    m_outlineView->dragHoverDidEnd = [weakSelf] {
        if (weakSelf)
            weakSelf->dragHoverEnded();
    };
    m_outlineView->keyCommandHandler
        = [weakSelf](const QKeyEvent& event) { return weakSelf && weakSelf->handleKeyCommand(event); };

    // A click opens the file, and expansion changes update the remembered set of open folders.
    connect(m_outlineView, &QTreeView::clicked, this, &ProjectTreeViewController::openClickedFile);
    connect(m_outlineView, &QTreeView::expanded, this, &ProjectTreeViewController::recordExpansion);
    connect(m_outlineView, &QTreeView::collapsed, this, &ProjectTreeViewController::recordCollapse);
    m_outlineView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outlineView, &QWidget::customContextMenuRequested, this,
        &ProjectTreeViewController::showContextMenu);

    auto* layout = new QVBoxLayout(m_view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_outlineView);
}

QList<QUrl> ProjectTreeViewController::rootURLs() const
{
    QList<QUrl> urls;
    for (const auto& root : m_roots)
        urls << root->url();
    return urls;
}

// The frame of every change of nodes: collect the expanded folders, make the
// change, reload, then put expansion, scroll position and selection back.
// A model reset clears the selection, so it is kept by path; it chooses
// the folder of New File, which must not jump to the first root whenever
// the settings are applied or a root is added.
void ProjectTreeViewController::reloadKeepingState(const std::function<void()>& change)
{
    // Expansion is collected only while rows exist. Before the first roots arrive, collecting the
    // empty tree would replace the set loaded from the defaults with nothing.
    if (m_model->rowCount() > 0) {
        m_expandedDirectoryPaths = collectExpandedPaths();
        persistExpandedPaths(m_expandedDirectoryPaths);
    }
    // The selection is captured as a path before the reset, because the reset invalidates every
    // index and the node itself may be replaced.
    const FileNode* selected = selectedNode();
    const QString selectedPath = selected ? selected->standardizedPath() : QString();
    const QPoint scrollPosition(
        m_outlineView->horizontalScrollBar()->value(), m_outlineView->verticalScrollBar()->value());
    // The change runs between begin and end, so the view never sees half-replaced nodes.
    m_model->beginNodeChange();
    change();
    m_model->endNodeChange();
    // The order matters. Expansion comes first so that the rows exist. Scrolling comes next.
    // Reselection comes last and does not scroll, so it cannot move the restored position.
    restoreExpandedPaths();
    restoreScrollPosition(scrollPosition);
    reselectPath(selectedPath);
}

void ProjectTreeViewController::restoreScrollPosition(QPoint position)
{
    auto apply = [this, position] {
        // Laying out first brings the scroll ranges up to date. Without it, setValue would clamp
        // to the range of the old tree.
        m_outlineView->layoutNow();
        m_outlineView->horizontalScrollBar()->setValue(position.x());
        m_outlineView->verticalScrollBar()->setValue(position.y());
    };
    apply();
    // Layout after the reload can undo the first attempt; check once more.
    QPointer<ProjectTreeViewController> weakSelf(this);
    // The queued check runs after layout already pending in the event loop, and reapplies the
    // position only when it drifted.
    QMetaObject::invokeMethod(
        this,
        [weakSelf, position, apply] {
            if (!weakSelf)
                return;
            const QScrollBar* horizontal = weakSelf->m_outlineView->horizontalScrollBar();
            const QScrollBar* vertical = weakSelf->m_outlineView->verticalScrollBar();
            if (horizontal->value() != position.x() || vertical->value() != position.y())
                apply();
        },
        Qt::QueuedConnection);
}

void ProjectTreeViewController::tellRootsChanged()
{
    if (m_delegate)
        m_delegate->projectTreeDidChangeRoots(*this);
}

void ProjectTreeViewController::addRootFolders(const QList<QUrl>& urls, int index)
{
    // Folders that are already roots are moved rather than added, and paths that are empty or do
    // not exist are skipped. Repeats within the list count once. When the list adds any new
    // folder, the ones already present stay where they are.
    QSet<QString> known;
    for (const auto& root : m_roots)
        known.insert(root->standardizedPath());

    QList<QUrl> newRoots;
    QStringList rootsToMove;
    for (const QUrl& url : urls) {
        const QString path = standardizedFilePath(url);
        if (path.isEmpty() || !QFileInfo::exists(url.toLocalFile()))
            continue;
        if (!known.contains(path)) {
            known.insert(path);
            newRoots << url;
        } else if (!rootsToMove.contains(path)) {
            rootsToMove << path;
        }
    }
    if (newRoots.isEmpty()) {
        if (!rootsToMove.isEmpty())
            moveRootFolders(rootsToMove, clampedIndex(index, m_roots.size()));
        return;
    }
    reloadKeepingState([&] {
        // Each insert returns the new element's position, and +1 places the next one after it,
        // which keeps the given order. Roots [A, B] with new [C, D] at index 1 become [A, C, D,
        // B].
        auto position = m_roots.begin() + clampedIndex(index, m_roots.size());
        for (const QUrl& url : newRoots)
            position = m_roots.insert(position, std::make_shared<FileNode>(url)) + 1;
        // The watcher is restarted inside the frame, so it covers the new set of roots.
        restartFileSystemWatcher();
    });
    // The delegate is told after the reload, once the tree already shows the new roots.
    tellRootsChanged();
}

bool ProjectTreeViewController::moveRootFolders(const QStringList& standardizedPaths, int index)
{
    // The moving roots keep their relative order. The target is shifted by the moving roots that
    // sat before it. For example, with roots [A, B, C, D], moving A to 3 counts 1 before the
    // target, and A is inserted at 2 of [B, C, D], giving [B, C, A, D].
    const QSet<QString> wanted(standardizedPaths.cbegin(), standardizedPaths.cend());
    FileNode::List moving;
    FileNode::List others;
    int movingBeforeIndex = 0;
    const int target = clampedIndex(index, m_roots.size());
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (wanted.contains(m_roots[i]->standardizedPath())) {
            moving.push_back(m_roots[i]);
            if (int(i) < target)
                ++movingBeforeIndex;
        } else {
            others.push_back(m_roots[i]);
        }
    }
    if (moving.empty())
        return false;
    const int insertion = clampedIndex(target - movingBeforeIndex, others.size());
    FileNode::List reordered = others;
    reordered.insert(reordered.begin() + insertion, moving.begin(), moving.end());
    // The shared pointers are compared; an unchanged order or an unmatched path costs no reload
    // and no delegate call, and returns false.
    if (reordered == m_roots)
        return false;
    reloadKeepingState([&] { m_roots = std::move(reordered); });
    tellRootsChanged();
    return true;
}

void ProjectTreeViewController::setRootFolders(const QList<QUrl>& urls)
{
    // All roots are replaced. Empty or missing paths are dropped, and the delegate is told even
    // when no root remains.
    reloadKeepingState([&] {
        m_roots.clear();
        for (const QUrl& url : urls) {
            if (!url.isEmpty() && QFileInfo::exists(url.toLocalFile()))
                m_roots.push_back(std::make_shared<FileNode>(url));
        }
        restartFileSystemWatcher();
    });
    tellRootsChanged();
}

void ProjectTreeViewController::refresh()
{
    // A pending timed refresh is cancelled because this one supersedes it. While a drag hovers,
    // the refresh is only flagged and nothing is read.
    pendingFileSystemRefresh.stop();
    if (m_outlineView->isDragHovering()) {
        fileSystemRefreshDeferredByDrag = true;
        return;
    }
    // Raising the generation makes any background read already in flight be discarded when it
    // lands.
    ++readGeneration;
    // The frame selects the same path again, among the new nodes.
    reloadKeepingState([&] {
        // Every listing is dropped, so folders are read again from the disk as the view asks for
        // them.
        for (const auto& root : m_roots)
            root->discardLoadedChildren();
    });
    if (m_delegate)
        m_delegate->refreshFileIndex();
}

void ProjectTreeViewController::refreshInBackground()
{
    pendingFileSystemRefresh.stop();
    if (m_outlineView->isDragHovering()) {
        fileSystemRefreshDeferredByDrag = true;
        return;
    }
    // The folders to read again: those listed now. Others are listed when
    // first shown, from the disk as it is then.
    std::vector<const FileNode*> loaded;
    // Only folders already listed are captured, copied as path and URL pairs, so the worker never
    // touches a FileNode.
    for (const auto& root : m_roots)
        root->collectLoadedFolders(loaded);
    QList<std::pair<QString, QUrl>> folders;
    folders.reserve(qsizetype(loaded.size()));
    for (const FileNode* node : loaded)
        folders.append({node->standardizedPath(), node->url()});
    // A refresh or a newer read made after this point changes the generation, and that marks this
    // result as stale.
    const quint64 generation = ++readGeneration;
    ++backgroundReadsRunning;
    workers::runInBackground(
        this,
        [folders] {
            // This runs on a worker. A listing that comes back empty-handed is still stored under
            // its path.
            QHash<QString, std::optional<FileNode::List>> listings;
            for (const auto& [path, url] : folders)
                listings.insert(path, FileNode::listChildren(url));
            return listings;
        },
        [this, generation](QHash<QString, std::optional<FileNode::List>> listings) {
            --backgroundReadsRunning;
            // A stale result is dropped, for example read 5 arriving after a refresh moved the
            // generation to 6. Its nodes are freed on a worker rather than on the GUI thread.
            if (generation != readGeneration) {
                workers::releaseOnWorker(std::move(listings), workers::FreedPages::kept);
                return;
            }
            // A drag that began after the read started also discards the result; the refresh is
            // flagged to run again later.
            if (m_outlineView->isDragHovering()) {
                fileSystemRefreshDeferredByDrag = true;
                workers::releaseOnWorker(std::move(listings), workers::FreedPages::kept);
                return;
            }
            applyBackgroundRead(std::move(listings));
        });
}

// Each folder read whose entries changed gets its new children; the folders
// below it are new nodes, listed when first asked for unless they were read
// too. A folder listed after the read began (a root added, a folder opened
// meanwhile) keeps its newer listing. With nothing changed the tree is not
// reloaded at all. The old nodes are freed on a worker.
void ProjectTreeViewController::applyBackgroundRead(QHash<QString, std::optional<FileNode::List>> listings)
{
    // The child lists taken off nodes are collected here and freed on a worker after the reload.
    std::vector<FileNode::List> replaced;
    const std::function<void(FileNode&)> adopt = [&](FileNode& node) {
        if (!node.isDirectory())
            return;
        const auto found = listings.find(node.standardizedPath());
        if (found != listings.end()) {
            // A listing goes to one node: a root given twice lists again.
            if (!found->has_value() || !node.hasSameChildren(**found)) {
                replaced.push_back(node.takeChildren());
                if (found->has_value())
                    node.adoptChildren(std::move(**found));
            }
            found->reset();
        }
        if (node.children()) {
            for (const auto& child : *node.children())
                adopt(*child);
        }
    };
    // The nodes change only inside the reload's frame; what is unchanged is
    // checked first, so that an unchanged tree costs no reload.
    const auto changed = [&] {
        for (const auto& root : m_roots) {
            std::vector<const FileNode*> loaded;
            root->collectLoadedFolders(loaded);
            for (const FileNode* folder : loaded) {
                const auto found = listings.constFind(folder->standardizedPath());
                if (found != listings.cend() && !folder->hasSameChildren(**found))
                    return true;
            }
        }
        return false;
    };
    // An unchanged tree skips the reload, though the delegate's file index is still refreshed.
    if (changed()) {
        reloadKeepingState([&] {
            for (const auto& root : m_roots)
                adopt(*root);
        });
    }
    workers::releaseOnWorker(std::move(replaced), workers::FreedPages::kept);
    workers::releaseOnWorker(std::move(listings), workers::FreedPages::kept);
    if (m_delegate)
        m_delegate->refreshFileIndex();
}

void ProjectTreeViewController::revealAndSelectFile(const QUrl& fileURL)
{
    const QString filePath = standardizedFilePath(fileURL);
    const QString parentPath = QFileInfo(filePath).path();
    // The parent folder's listing is dropped so that a just-created file appears, and the folder
    // is marked expanded so the frame opens it. A parent outside every root changes nothing, but
    // the reload still runs.
    reloadKeepingState([&] {
        if (FileNode* parent = nodeForURL(QUrl::fromLocalFile(parentPath))) {
            parent->discardLoadedChildren();
            m_expandedDirectoryPaths.insert(parent->standardizedPath());
            persistExpandedPaths(m_expandedDirectoryPaths);
        }
    });
    // The search lists folders along the path, so the file's node exists here if it is under a
    // root. It is then selected and scrolled into view.
    if (const FileNode* node = nodeForURL(fileURL)) {
        const QModelIndex index = indexForNode(node);
        if (index.isValid())
            selectRow(index, true);
    }
}

std::optional<QUrl> ProjectTreeViewController::selectedDirectoryURL() const
{
    // A selected file yields the folder containing it. With nothing selected the first root is
    // used, and with no roots there is no folder.
    if (const FileNode* node = selectedNode()) {
        if (node->isDirectory())
            return node->url();
        return QUrl::fromLocalFile(QFileInfo(node->url().toLocalFile()).path());
    }
    if (m_roots.empty())
        return std::nullopt;
    return m_roots.front()->url();
}

void ProjectTreeViewController::applyTheme(const PreferencesStore& store)
{
    // The colors change inside the frame, so the reset makes every row ask data() again for the
    // new font and foreground while expansion and selection are kept.
    reloadKeepingState([&] {
        setSidebarBackground(m_view, store.theme.sidebarBackground);
        setSidebarBackground(m_outlineView, store.theme.sidebarBackground);
        setSidebarBackground(m_outlineView->viewport(), store.theme.sidebarBackground);
    });
}

void ProjectTreeViewController::restartFileSystemWatcher()
{
    // One watcher covers all roots. There is none without roots, and a watcher that fails to start
    // is dropped, which leaves the tree without live updates.
    delete fileSystemWatcher;
    fileSystemWatcher = nullptr;
    if (m_roots.empty())
        return;
    QStringList paths;
    for (const auto& root : m_roots)
        paths << root->url().toLocalFile();
    auto* watcher = new TreeFileSystemWatcher(paths, this);
    if (!watcher->isValid()) {
        delete watcher;
        return;
    }
    // Events arrive queued; each one only restarts the delay timer, so handling stays off the
    // watcher's call path.
    connect(watcher, &TreeFileSystemWatcher::eventsArrived, this,
        &ProjectTreeViewController::scheduleFileSystemRefresh, Qt::QueuedConnection);
    fileSystemWatcher = watcher;
}

void ProjectTreeViewController::scheduleFileSystemRefresh()
{
    pendingFileSystemRefresh.start();
}

FileNode* ProjectTreeViewController::nodeForIndex(const QModelIndex& index)
{
    // An invalid index, the top level, maps to a null node.
    return index.isValid() ? static_cast<FileNode*>(index.internalPointer()) : nullptr;
}

bool ProjectTreeViewController::isRoot(const FileNode* node) const
{
    return std::any_of(
        m_roots.cbegin(), m_roots.cend(), [node](const auto& root) { return root.get() == node; });
}

QModelIndex ProjectTreeViewController::indexForNode(const FileNode* node) const
{
    if (!node)
        return {};
    if (const FileNode* parent = node->parent()) {
        const QModelIndex parentIndex = indexForNode(parent);
        // The index is built from the root down through each parent's row. A node whose chain does
        // not end at a current root gives an invalid index.
        return parentIndex.isValid() ? m_model->index(node->indexInParent(), 0, parentIndex) : QModelIndex();
    }
    for (size_t i = 0; i < m_roots.size(); ++i) {
        if (m_roots[i].get() == node)
            return m_model->index(int(i), 0);
    }
    return {};
}

FileNode* ProjectTreeViewController::selectedNode() const
{
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedRows();
    // Single selection means the first selected row is the only one.
    return selected.isEmpty() ? nullptr : nodeForIndex(selected.first());
}

void ProjectTreeViewController::selectRow(const QModelIndex& index, bool scroll)
{
    m_outlineView->selectionModel()->select(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        m_outlineView->scrollTo(index);
}

void ProjectTreeViewController::reselectPath(const QString& standardizedPath)
{
    // An empty path means nothing was selected. A node that no longer exists leaves the selection
    // empty.
    if (standardizedPath.isEmpty())
        return;
    if (const FileNode* node = findNode(standardizedPath)) {
        const QModelIndex index = indexForNode(node);
        if (index.isValid())
            selectRow(index, false);
    }
}

FileNode* ProjectTreeViewController::nodeForURL(const QUrl& url) const
{
    return findNode(standardizedFilePath(url));
}

// Depth first through the roots in order. Only folders whose path leads to
// the wanted one are listed: a node's path always extends its parent's.
FileNode* ProjectTreeViewController::findNode(const QString& path) const
{
    // For /a/b/c under root /a, the prefix "/a/" matches, so /a is listed; then /a/b matches
    // "/a/b/". The trailing slash keeps a sibling such as /a/bc from matching, and a root "/" is
    // used as is.
    if (path.isEmpty())
        return nullptr;
    const std::function<FileNode*(FileNode&)> search = [&](FileNode& node) -> FileNode* {
        const QString nodePath = node.standardizedPath();
        if (nodePath == path)
            return &node;
        if (!node.isDirectory())
            return nullptr;
        const QString prefix = nodePath.endsWith(u'/') ? nodePath : nodePath + u'/';
        if (!path.startsWith(prefix))
            return nullptr;
        for (const auto& child : node.loadChildrenIfNeeded()) {
            if (FileNode* found = search(*child))
                return found;
        }
        return nullptr;
    };
    for (const auto& root : m_roots) {
        if (FileNode* found = search(*root))
            return found;
    }
    return nullptr;
}

int ProjectTreeViewController::rowHeight(double sidebarFontSize)
{
    // The font size is rounded up and then padded: 13.2 gives 14 plus 8, which is 22 pixels.
    return int(std::ceil(sidebarFontSize)) + 8;
}

std::optional<QIcon> ProjectTreeViewController::badgeImage(const QString& languageId)
{
    // Only badges that were built are cached. An unknown language or a color that does not parse
    // is looked up again on every call.
    const auto cached = badgeIconCache.constFind(languageId);
    if (cached != badgeIconCache.cend())
        return *cached;
    const auto row = languageBadgeTable().constFind(languageId);
    if (row == languageBadgeTable().cend())
        return std::nullopt;
    const std::optional<QColor> color = EditorTheme::colorFromHex(row->colorText);
    if (!color)
        return std::nullopt;
    const QIcon icon = makeLanguageBadgeIcon(row->label, *color);
    badgeIconCache.insert(languageId, icon);
    return icon;
}

QIcon ProjectTreeViewController::iconForNode(const FileNode& node)
{
    // Folders use the accent-tinted folder symbol. Files use their language's badge when there is
    // one, and otherwise the document symbol in the gutter color.
    const EditorTheme& theme = PreferencesStore::shared().theme;
    if (node.isDirectory())
        return folderSymbolImage(theme.accent);
    const QString languageId = PreferencesStore::shared().languageModeForURL(node.url().toLocalFile()).id;
    if (const std::optional<QIcon> badge = badgeImage(languageId))
        return *badge;
    return documentSymbolImage(theme.gutter);
}
