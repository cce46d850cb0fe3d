// One entry of the sidebar file tree: a file or a folder on disk. A folder
// lists its directory the first time its children are asked for, leaving out
// hidden entries and entries its .gitignore chain excludes, sorts them
// (folders first, then by name) and keeps them until the tree discards them.
// Nodes are compared by identity: a row keeps its expansion and selection
// only while the same node object stands for it. A node of the tree is used
// on the GUI thread only; listChildren makes new nodes on any thread.
#pragma once

#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class FileNode
{
public:
    using List = std::vector<std::shared_ptr<FileNode>>;

    // `isDirectory` comes from the file system (symbolic links followed);
    // false when nothing exists at the path.
    explicit FileNode(const QUrl& url);
    FileNode() = delete;
    FileNode(const FileNode&) = delete;
    FileNode& operator=(const FileNode&) = delete;

    const QUrl& url() const { return m_url; }
    bool isDirectory() const { return m_isDirectory; }
    // The last path component, or the whole path when that is empty.
    const QString& name() const { return m_name; }
    QString standardizedPath() const;

    // The loaded children; none until loaded.
    const std::optional<List>& children() const { return m_children; }
    // The folder node that listed this one (null for a root), and the
    // node's position among its siblings.
    FileNode* parent() const { return m_parent; }
    int indexInParent() const { return m_indexInParent; }

    // The children, listed on first use. A file has none and stores nothing;
    // an unreadable folder stores an empty list.
    const List& loadChildrenIfNeeded();
    // Forgets the loaded children (and theirs), so the next use lists again.
    void discardLoadedChildren();

    // The children a folder at `folderURL` would load now, sorted, belonging
    // to no node yet: a worker reads a folder with it, and the GUI thread
    // hands the result to the folder's node with adoptChildren. Any thread.
    static List listChildren(const QUrl& folderURL);
    // Gives up the loaded children (none when none were loaded), leaving the
    // folder unloaded; they keep their own children.
    List takeChildren();
    // Takes `children` (from listChildren of this node's URL) as the loaded
    // children, in place of any loaded before.
    void adoptChildren(List children);
    // Whether the loaded children are `listed` (from listChildren) entry for
    // entry: the same paths and kinds in the same order.
    bool hasSameChildren(const List& listed) const;
    // The folders below this one (itself included) whose children are
    // loaded, parents first.
    void collectLoadedFolders(std::vector<const FileNode*>& folders) const;
    // How many folders were listed on the GUI thread; tests count them.
    static int listingsOnGuiThread();

    // Sibling order: folders first, then names in localized
    // case-insensitive order.
    static bool sortsBefore(const FileNode& a, const FileNode& b);

private:
    FileNode(const QUrl& url, bool isDirectory, FileNode* parent);

    QUrl m_url;
    QString m_name;
    bool m_isDirectory = false;
    std::optional<List> m_children;
    FileNode* m_parent = nullptr;
    int m_indexInParent = 0;
};
