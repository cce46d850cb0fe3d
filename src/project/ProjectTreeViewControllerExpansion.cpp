// Which folders of the project tree are open, kept by path across reloads
// (which replace every node below the roots) and across launches.
#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "settings/UserDefaults.h"

#include <QCollator>

#include <algorithm>

namespace
{

int pathDepth(const QString& path)
{
    return int(path.split(u'/', Qt::SkipEmptyParts).size());
}

bool isSameOrBelow(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix);
}

} // namespace

QSet<QString> ProjectTreeViewController::collectExpandedPaths() const
{
    QSet<QString> paths;
    const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        const int count = m_model->rowCount(parent);
        for (int row = 0; row < count; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            const FileNode* node = nodeForIndex(index);
            if (!node || !node->isDirectory() || !m_outlineView->isExpanded(index))
                continue;
            paths.insert(node->standardizedPath());
            walk(index);
        }
    };
    walk(QModelIndex());
    return paths;
}

void ProjectTreeViewController::persistExpandedPaths(const QSet<QString>& paths)
{
    QStringList sorted(paths.cbegin(), paths.cend());
    std::sort(sorted.begin(), sorted.end());
    // Every reload collects the set again, mostly unchanged: a write flushes
    // the defaults file to the disk, which can hold the GUI thread for tens
    // of milliseconds (hundreds on a busy disk) after each outside change.
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.stringList(expandedPathsDefaultsKey()) != sorted)
        defaults.setValue(expandedPathsDefaultsKey(), sorted);
}

void ProjectTreeViewController::restoreExpandedPaths()
{
    if (m_expandedDirectoryPaths.isEmpty())
        return;
    isRestoringExpansion = true;
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList ordered(m_expandedDirectoryPaths.cbegin(), m_expandedDirectoryPaths.cend());
    std::sort(ordered.begin(), ordered.end(), [&](const QString& a, const QString& b) {
        const int depthA = pathDepth(a);
        const int depthB = pathDepth(b);
        if (depthA != depthB)
            return depthA < depthB;
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    for (const QString& path : ordered) {
        if (const FileNode* node = expansionNodeForPath(path)) {
            const QModelIndex index = indexForNode(node);
            if (index.isValid())
                m_outlineView->expand(index);
        }
    }
    isRestoringExpansion = false;
}

// Descends from the first root holding the path through the folders on the
// way only, listing nothing else.
FileNode* ProjectTreeViewController::expansionNodeForPath(const QString& path) const
{
    const auto root = std::find_if(m_roots.cbegin(), m_roots.cend(),
        [&](const auto& node) { return isSameOrBelow(path, node->standardizedPath()); });
    if (root == m_roots.cend())
        return nullptr;
    FileNode* node = root->get();
    while (node && node->isDirectory()) {
        if (node->standardizedPath() == path)
            return node;
        FileNode* next = nullptr;
        for (const auto& child : node->loadChildrenIfNeeded()) {
            if (child->isDirectory() && isSameOrBelow(path, child->standardizedPath())) {
                next = child.get();
                break;
            }
        }
        node = next;
    }
    return nullptr;
}

void ProjectTreeViewController::recordExpansion(const QModelIndex& index)
{
    if (isRestoringExpansion)
        return;
    const FileNode* node = nodeForIndex(index);
    if (!node || !node->isDirectory())
        return;
    m_expandedDirectoryPaths.insert(node->standardizedPath());
    persistExpandedPaths(m_expandedDirectoryPaths);
}

void ProjectTreeViewController::recordCollapse(const QModelIndex& index)
{
    if (isRestoringExpansion)
        return;
    const FileNode* node = nodeForIndex(index);
    if (!node || !node->isDirectory())
        return;
    const QString path = node->standardizedPath();
    m_expandedDirectoryPaths.removeIf([&](const QString& expanded) { return isSameOrBelow(expanded, path); });
    persistExpandedPaths(m_expandedDirectoryPaths);

    // The view keeps inner folders open behind a collapsed one; close them
    // too, so that opening the folder again shows them closed.
    const std::function<void(const QModelIndex&)> collapseInside = [&](const QModelIndex& parent) {
        const FileNode* folder = nodeForIndex(parent);
        if (!folder || !folder->children())
            return;
        for (const auto& child : *folder->children()) {
            const QModelIndex index = m_model->index(child->indexInParent(), 0, parent);
            if (child->isDirectory() && m_outlineView->isExpanded(index)) {
                collapseInside(index);
                m_outlineView->collapse(index);
            }
        }
    };
    isRestoringExpansion = true;
    collapseInside(index);
    isRestoringExpansion = false;
}
