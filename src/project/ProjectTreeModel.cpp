// The project tree's item model; see ProjectTreeModel.h.
#include "project/ProjectTreeModel.h"

#include "project/FileNode.h"
#include "project/ProjectTreeViewController.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "text/NativeFileNames.h"

#include <QApplication>
#include <QFont>
#include <QMimeData>
#include <QSize>

// Passing the controller as the QObject parent makes Qt delete the model with the controller. The
// model owns no FileNode; every row is read through the controller's roots.
ProjectTreeModel::ProjectTreeModel(ProjectTreeViewController& controller)
    : QAbstractItemModel(&controller)
    , controller(controller)
{
}

QModelIndex ProjectTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists, so any other column or a negative row gives an invalid index.
    if (row < 0 || column != 0)
        return {};
    // Top-level rows map straight onto the controller's roots. The internal pointer is the raw
    // FileNode held by a root's shared pointer, so it stays usable only until the controller
    // replaces nodes inside a reset.
    if (!parent.isValid()) {
        const auto& roots = controller.roots();
        return size_t(row) < roots.size() ? createIndex(row, 0, roots[size_t(row)].get()) : QModelIndex();
    }
    FileNode* node = ProjectTreeViewController::nodeForIndex(parent);
    // Asking for a child index lists the folder on first use. A row past the end, such as row 3 of
    // a folder with three children, gives an invalid index rather than reading out of range.
    const auto& children = node->loadChildrenIfNeeded();
    return size_t(row) < children.size() ? createIndex(row, 0, children[size_t(row)].get()) : QModelIndex();
}

QModelIndex ProjectTreeModel::parent(const QModelIndex& child) const
{
    // The parent comes from the node's own parent link. Roots have none and map to the invalid
    // top-level index; other nodes are located again by the controller's upward walk.
    const FileNode* node = ProjectTreeViewController::nodeForIndex(child);
    if (!node || !node->parent())
        return {};
    return controller.indexForNode(node->parent());
}

int ProjectTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return int(controller.roots().size());
    if (parent.column() != 0)
        return 0;
    // Counting the rows of a folder lists it on first use, so a collapsed folder the view never
    // asks about is never read.
    return int(ProjectTreeViewController::nodeForIndex(parent)->loadChildrenIfNeeded().size());
}

int ProjectTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool ProjectTreeModel::hasChildren(const QModelIndex& parent) const
{
    // Without listing: a folder can be opened even before it is read.
    if (!parent.isValid())
        return !controller.roots().empty();
    return parent.column() == 0 && ProjectTreeViewController::nodeForIndex(parent)->isDirectory();
}

QVariant ProjectTreeModel::data(const QModelIndex& index, int role) const
{
    FileNode* node = ProjectTreeViewController::nodeForIndex(index);
    if (!node)
        return {};
    // Preferences are read on every call, so a new font size or theme shows in each row after the
    // next model reset.
    const PreferencesStore& store = PreferencesStore::shared();
    switch (role) {
    case Qt::DisplayRole:
        return displayFileName(node->name());
    case Qt::DecorationRole:
        return controller.iconForNode(*node);
    case Qt::FontRole:
        return fontOfSize(QApplication::font(), store.sidebarFontSize);
    case Qt::ForegroundRole:
        return store.theme.foreground;
    case Qt::SizeHintRole:
        // A width of -1 leaves the width to the view. The height follows the font size: 12.5 gives
        // ceil 13 plus 8, which is 21 pixels.
        return QSize(-1, ProjectTreeViewController::rowHeight(store.sidebarFontSize));
    default:
        return {};
    }
}

QVariant ProjectTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QStringLiteral("Files");
    return {};
}

Qt::ItemFlags ProjectTreeModel::flags(const QModelIndex& index) const
{
    // Every drop lands between roots, wherever the pointer is.
    Qt::ItemFlags flags = Qt::ItemIsDropEnabled;
    const FileNode* node = ProjectTreeViewController::nodeForIndex(index);
    if (!node)
        return flags;
    flags |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!node->isDirectory())
        flags |= Qt::ItemNeverHasChildren;
    if (controller.isRoot(node))
        flags |= Qt::ItemIsDragEnabled; // only roots can be dragged
    return flags;
}

QStringList ProjectTreeModel::mimeTypes() const
{
    return {ProjectTreeViewController::rootReorderMimeType(), QStringLiteral("text/uri-list")};
}

QMimeData* ProjectTreeModel::mimeData(const QModelIndexList& indexes) const
{
    // Only the first index counts, since the view allows a single selection. A node that is not a
    // root returns null, so no drag starts; a root carries its standardized path as UTF-8 under
    // the reorder type.
    const FileNode* node
        = indexes.isEmpty() ? nullptr : ProjectTreeViewController::nodeForIndex(indexes.first());
    if (!node || !controller.isRoot(node))
        return nullptr;
    auto* data = new QMimeData;
    data->setData(ProjectTreeViewController::rootReorderMimeType(), node->standardizedPath().toUtf8());
    return data;
}

Qt::DropActions ProjectTreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions ProjectTreeModel::supportedDropActions() const
{
    // Move, copy and link are all admitted so that file drags from outside pass whatever action
    // the source offers; the controller's validation decides.
    return Qt::MoveAction | Qt::CopyAction | Qt::LinkAction;
}

bool ProjectTreeModel::canDropMimeData(
    const QMimeData* data, Qt::DropAction, int, int, const QModelIndex&) const
{
    // The action, row and target are ignored here; only the payload decides whether a drop is
    // possible.
    return controller.validateDrop(data) != Qt::IgnoreAction;
}

bool ProjectTreeModel::dropMimeData(
    const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    // The controller turns the drop position into a slot among the roots and then carries out the
    // reorder or the adding of folders.
    return controller.acceptDrop(data, controller.rootInsertionIndex(parent, row));
}
