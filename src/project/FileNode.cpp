// The file-tree node; see FileNode.h.
#include "project/FileNode.h"

#include "editor/EditorDocument.h"
#include "project/GitIgnore.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace
{

const QCollator& nameCollator()
{
    thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

QString nodeName(const QUrl& url)
{
    const QString path = url.toLocalFile();
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    return last.isEmpty() ? path : last;
}

} // namespace

FileNode::FileNode(const QUrl& url)
    : m_url(url)
    , m_name(nodeName(url))
    , m_isDirectory(QFileInfo(url.toLocalFile()).isDir())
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
    if (m_children)
        return *m_children;

    // Hidden entries are filtered below, with the ignored ones.
    const QFileInfoList entries
        = QDir(m_url.toLocalFile())
              .entryInfoList(
                  QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    const GitIgnoreChain chain = GitIgnoreCache::shared().collectIgnoreFiles(m_url);

    List kept;
    kept.reserve(entries.size());
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.') || entry.isHidden())
            continue;
        // The rules see a link to a folder as a non-folder; the node, which
        // follows links, still makes it an expandable folder.
        const bool isPlainDirectory = entry.isDir() && !entry.isSymLink();
        if (!chain.empty()
            && isIgnoredByGitIgnore(chain, QDir::cleanPath(entry.filePath()), isPlainDirectory))
            continue;
        kept.push_back(std::shared_ptr<FileNode>(
            new FileNode(QUrl::fromLocalFile(entry.filePath()), entry.isDir(), this)));
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return sortsBefore(*a, *b); });
    for (size_t i = 0; i < kept.size(); ++i)
        kept[i]->m_indexInParent = static_cast<int>(i);
    m_children = std::move(kept);
    return *m_children;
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
    const int order = nameCollator().compare(nameA, nameB);
    if (order != 0)
        return order < 0;
    // Names equal but for case or accents: a fixed order all the same.
    return nameA < nameB;
}
