// The tree's recursive inotify watcher; see TreeFileSystemWatcher.h.
#include "project/TreeFileSystemWatcher.h"

#include "project/GitIgnore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUrl>

#include <deque>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// Whole saves (close after write) count, not every write of a growing file.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

TreeFileSystemWatcher::TreeFileSystemWatcher(
    const QStringList& paths, QObject* parent, int latencyMilliseconds)
    : QObject(parent)
{
    latency.setSingleShot(true);
    latency.setInterval(latencyMilliseconds);
    connect(&latency, &QTimer::timeout, this, &TreeFileSystemWatcher::eventsArrived);

    descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return;
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TreeFileSystemWatcher::readEvents);
    for (const QString& path : paths)
        watchTree(QDir::cleanPath(path));
}

TreeFileSystemWatcher::~TreeFileSystemWatcher()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

// True when the folder was not watched under this path before. The kernel
// answers a folder it watches already with that watch: under the same path
// it is known, under another the folder was moved and only its name changes.
bool TreeFileSystemWatcher::addWatch(const QString& path)
{
    if (pathsByWatch.size() >= kMaximumWatches)
        return false;
    const int watch = inotify_add_watch(descriptor, QFile::encodeName(path).constData(), kWatchMask);
    if (watch < 0)
        return false;
    const auto known = pathsByWatch.find(watch);
    if (known == pathsByWatch.end()) {
        pathsByWatch.insert(watch, path);
        return true;
    }
    if (*known == path)
        return false;
    *known = path;
    return true;
}

// A folder moved away keeps its watches; drop them, so that changes out
// there are not reported. A move within the tree watches it again under its
// new name.
void TreeFileSystemWatcher::removeWatchesAtOrBelow(const QString& folder)
{
    const QString prefix = folder + u'/';
    for (auto it = pathsByWatch.begin(); it != pathsByWatch.end();) {
        if (*it == folder || it->startsWith(prefix)) {
            inotify_rm_watch(descriptor, it.key());
            it = pathsByWatch.erase(it);
        } else {
            ++it;
        }
    }
}

// Breadth first, so that a capped watch count covers the upper levels.
void TreeFileSystemWatcher::watchTree(const QString& root)
{
    std::deque<QString> pending {root};
    while (!pending.empty() && pathsByWatch.size() < kMaximumWatches) {
        const QString folder = pending.front();
        pending.pop_front();
        if (!addWatch(folder) || !QFileInfo(folder).isDir())
            continue;
        const QFileInfoList entries = QDir(folder).entryInfoList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
        if (entries.isEmpty())
            continue;
        const GitIgnoreChain chain = GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(folder));
        for (const QFileInfo& entry : entries) {
            const QString path = QDir::cleanPath(entry.filePath());
            if (entry.fileName().startsWith(u'.') || isIgnoredByGitIgnore(chain, path, true))
                continue;
            pending.push_back(path);
        }
    }
}

void TreeFileSystemWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    QStringList newFolders;
    bool changed = false;
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            changed = true;
            if (event->mask & IN_IGNORED) {
                pathsByWatch.remove(event->wd);
                continue;
            }
            if (!(event->mask & IN_ISDIR) || event->len == 0 || !pathsByWatch.contains(event->wd))
                continue;
            const QString name = QFile::decodeName(event->name);
            const QString folder = QDir::cleanPath(pathsByWatch.value(event->wd) + u'/' + name);
            if (event->mask & IN_MOVED_FROM)
                removeWatchesAtOrBelow(folder);
            else if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && !name.startsWith(u'.'))
                newFolders << folder;
        }
    }
    for (const QString& folder : newFolders) {
        const GitIgnoreChain chain
            = GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(QFileInfo(folder).path()));
        if (!isIgnoredByGitIgnore(chain, folder, true))
            watchTree(folder);
    }
    if (changed && !latency.isActive())
        latency.start();
}
