// The file-tree node; see FileNode.h.
#include "project/FileNode.h"

#include "project/FolderEntries.h"
#include "project/GitIgnore.h"
#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <atomic>

#include <sys/stat.h>

namespace
{

std::atomic<int> guiThreadListings {0};

// Names are compared case-folded under the locale's collation: the same
// order for a single comparison and for the sort keys of a whole listing.
const QCollator& nameCollator()
{
    thread_local const QCollator collator;
    return collator;
}

// A folder given with a trailing slash ("tollvera-code src/") is still
// named by its last component, not by its whole path.
QString nodeName(const QUrl& url)
{
    const QString path = url.toLocalFile();
    QStringView trimmed(path);
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QStringView last = trimmed.sliced(trimmed.lastIndexOf(u'/') + 1);
    return last.isEmpty() ? path : last.toString();
}

// Following symbolic links, as a folder node does.
bool isDirectoryAt(const QString& path)
{
    struct stat info;
    return ::stat(nativeFileName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct ListedEntry {
    QString path;
    bool isDirectory = false; // following links
    bool isPlainDirectory = false; // a folder, not a link to one
};

// The visible entries of a folder (a leading dot hides one), listed by
// their bytes: a name that is not UTF-8 is listed too (Qt's listing leaves
// such names out). The listing tells folders from the rest; only a link is
// looked up, to learn whether it leads to a folder.
std::vector<ListedEntry> listVisibleEntries(const QString& folder)
{
    std::vector<ListedEntry> entries;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    forEachVisibleEntry(nativeFileName(folder), [&](const FolderEntry& entry) {
        ListedEntry listed;
        listed.path = prefix + fileNameFromNative(entry.name);
        listed.isPlainDirectory = entry.kind == FolderEntryKind::folder;
        listed.isDirectory = listed.isPlainDirectory
            || (entry.kind == FolderEntryKind::symbolicLink && linksToFolder(entry));
        entries.push_back(std::move(listed));
        return true;
    });
    return entries;
}

} // namespace

FileNode::FileNode(const QUrl& url)
    : m_url(url)
    , m_name(nodeName(url))
    , m_isDirectory(isDirectoryAt(url.toLocalFile()))
{
}

FileNode::FileNode(const QUrl& url, bool isDirectory, FileNode* parent)
    : m_url(url)
    , m_name(nodeName(url))
    , m_isDirectory(isDirectory)
    , m_parent(parent)
{
}

QString FileNode::standardizedPath() const
{
    return standardizedFilePath(m_url);
}

const FileNode::List& FileNode::loadChildrenIfNeeded()
{
    static const List kNoChildren;
    if (!m_isDirectory)
        return kNoChildren;
    if (!m_children)
        adoptChildren(listChildren(m_url));
    return *m_children;
}

FileNode::List FileNode::listChildren(const QUrl& folderURL)
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() == application->thread())
        guiThreadListings.fetch_add(1, std::memory_order_relaxed);
    const std::vector<ListedEntry> entries = listVisibleEntries(folderURL.toLocalFile());
    const GitIgnoreChain chain = GitIgnoreCache::shared().collectIgnoreFiles(folderURL);

    List kept;
    kept.reserve(entries.size());
    for (const ListedEntry& entry : entries) {
        // The rules see a link to a folder as a non-folder; the node, which
        // follows links, still makes it an expandable folder.
        if (!chain.empty()
            && isIgnoredByGitIgnore(chain, QDir::cleanPath(entry.path), entry.isPlainDirectory))
            continue;
        kept.push_back(std::shared_ptr<FileNode>(
            new FileNode(QUrl::fromLocalFile(entry.path), entry.isDirectory, nullptr)));
    }
    // The same order as sortsBefore, with each name's collation key made
    // once: large folders sort in a fraction of the time.
    std::vector<std::pair<QCollatorSortKey, size_t>> keys;
    keys.reserve(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        keys.emplace_back(nameCollator().sortKey(kept[i]->m_name.toCaseFolded()), i);
    std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        const FileNode& nodeA = *kept[a.second];
        const FileNode& nodeB = *kept[b.second];
        if (nodeA.m_isDirectory != nodeB.m_isDirectory)
            return nodeA.m_isDirectory;
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : nodeA.m_name < nodeB.m_name;
    });
    List sorted;
    sorted.reserve(kept.size());
    for (const auto& [key, index] : keys)
        sorted.push_back(std::move(kept[index]));
    return sorted;
}

FileNode::List FileNode::takeChildren()
{
    List taken = m_children ? std::move(*m_children) : List();
    m_children.reset();
    return taken;
}

void FileNode::adoptChildren(List children)
{
    discardLoadedChildren();
    for (size_t i = 0; i < children.size(); ++i) {
        children[i]->m_parent = this;
        children[i]->m_indexInParent = static_cast<int>(i);
    }
    m_children = std::move(children);
}

bool FileNode::hasSameChildren(const List& listed) const
{
    return m_children
        && std::equal(m_children->begin(), m_children->end(), listed.begin(), listed.end(),
            [](const auto& a, const auto& b) {
                return a->m_isDirectory == b->m_isDirectory && a->m_url == b->m_url;
            });
}

void FileNode::collectLoadedFolders(std::vector<const FileNode*>& folders) const
{
    if (!m_children)
        return;
    folders.push_back(this);
    for (const auto& child : *m_children)
        child->collectLoadedFolders(folders);
}

int FileNode::listingsOnGuiThread()
{
    return guiThreadListings.load(std::memory_order_relaxed);
}

void FileNode::discardLoadedChildren()
{
    if (!m_children)
        return;
    for (const auto& child : *m_children)
        child->discardLoadedChildren();
    m_children.reset();
}

bool FileNode::sortsBefore(const FileNode& a, const FileNode& b)
{
    if (a.m_isDirectory != b.m_isDirectory)
        return a.m_isDirectory;
    const QString& nameA = a.m_name;
    const QString& nameB = b.m_name;
    const int order = nameCollator().compare(nameA.toCaseFolded(), nameB.toCaseFolded());
    if (order != 0)
        return order < 0;
    // Names equal but for case or accents: a fixed order all the same.
    return nameA < nameB;
}
