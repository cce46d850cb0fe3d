// The tree's recursive inotify watcher; see TreeFileSystemWatcher.h.
#include "project/TreeFileSystemWatcher.h"

#include "project/FolderEntries.h"
#include "project/GitIgnore.h"
#include "text/FirstFrame.h"
#include "text/Logging.h"
#include "text/NativeFileNames.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <deque>

#include <sys/inotify.h>
#include <unistd.h>

namespace
{

// Whole saves (close after write) count, not every write of a growing file.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr qint64 kLongSetupMilliseconds = 200;

std::function<void()>& setupGate()
{
    static std::function<void()> gate;
    return gate;
}

} // namespace

// Lives on the watcher's thread: lists folders, adds and drops watches and
// reads the events.
class TreeFileSystemWatcher::Worker : public QObject
{
    Q_OBJECT

public:
    Worker(int descriptor, QStringList roots, TreeFileSystemWatcher& owner)
        : descriptor(descriptor)
        , roots(std::move(roots))
        , watches(owner.watches)
        , ready(owner.ready)
        , stopping(owner.stopping)
        , gate(setupGate())
    {
    }
    // Deleted on its own thread once the watcher stopped it (see
    // ~TreeFileSystemWatcher), as the last this thread does: what it did
    // goes back to the watcher, which waits for the thread's end.
    ~Worker() override
    {
        workers::takeOver(this);
        workers::handOver(&stopping);
    }

    void start()
    {
        if (gate)
            gate();
        notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Worker::readEvents);
        QElapsedTimer setup;
        setup.start();
        for (const QString& path : roots)
            watchTree(QDir::cleanPath(path));
        ready = true;
        // Folders were watched one after another: a long setup may have
        // missed changes in those it reached last, so it reports one.
        if (setup.elapsed() > kLongSetupMilliseconds && !stopping)
            emit changed();
    }

signals:
    void changed();

private:
    bool addWatch(const QString& path);
    void removeWatchesAtOrBelow(const QString& folder);
    void watchTree(const QString& root);
    void readEvents();
    void countWatches() { watches = int(pathsByWatch.size()); }

    const int descriptor;
    const QStringList roots;
    std::atomic<int>& watches;
    std::atomic<bool>& ready;
    std::atomic<bool>& stopping;
    const std::function<void()> gate;
    QSocketNotifier* notifier = nullptr;
    // Watches are kept by descriptor: inotify watches a folder, not a path,
    // so a moved folder keeps its watch under its new name.
    QHash<int, QString> pathsByWatch;
};

TreeFileSystemWatcher::TreeFileSystemWatcher(
    const QStringList& paths, QObject* parent, int latencyMilliseconds)
    : QObject(parent)
{
    latency.setSingleShot(true);
    latency.setInterval(latencyMilliseconds);
    connect(&latency, &QTimer::timeout, this, &TreeFileSystemWatcher::eventsArrived);

    descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        qCInfo(lcWatcher) << "the project tree is not watched:" << std::strerror(errno);
        return;
    }
    qCDebug(lcWatcher) << "watching the project tree under" << paths;
    // A thread of its own rather than a pooled worker: its event loop
    // listens to inotify for the watcher's whole life.
    worker = new Worker(descriptor, paths, *this);
    worker->moveToThread(&thread);
    thread.setObjectName(workers::threadName(workers::threads::kTreeWatcher));
    connect(&thread, &QThread::started, worker, &Worker::start);
    // Deleted on its own thread as that thread ends, notifier and all.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &Worker::changed, this, [this] {
        if (!latency.isActive())
            latency.start();
    });
    // Listing every folder of a large tree is no part of a launching
    // window's first frame: it begins once that frame is on screen.
    firstframe::afterFirstFrame(this, [this] { thread.start(); });
}

void TreeFileSystemWatcher::setSetupGateForTesting(std::function<void()> gate)
{
    setupGate() = std::move(gate);
}

TreeFileSystemWatcher::~TreeFileSystemWatcher()
{
    if (descriptor < 0)
        return;
    qCDebug(lcWatcher) << "stopped watching the project tree";
    if (!thread.isRunning() && !thread.isFinished()) {
        // Gone before its thread began: the worker never ran.
        delete worker;
        ::close(descriptor);
        return;
    }
    // A setup still listing folders stops at the next one.
    stopping = true;
    // The worker is deleted on its own thread as it ends, after all this
    // thread did with it and its connections (Qt's own queue carries the
    // end, out of the thread sanitizer's sight).
    workers::handOver(worker);
    thread.quit();
    thread.wait();
    workers::takeOver(&stopping);
    ::close(descriptor);
}

// True when the folder was not watched under this path before. The kernel
// answers a folder it watches already with that watch: under the same path
// it is known, under another the folder was moved and only its name changes.
bool TreeFileSystemWatcher::Worker::addWatch(const QString& path)
{
    if (pathsByWatch.size() >= kMaximumWatches)
        return false;
    const int watch = inotify_add_watch(descriptor, nativeFileName(path).constData(), kWatchMask);
    if (watch < 0)
        return false;
    const auto known = pathsByWatch.find(watch);
    if (known == pathsByWatch.end()) {
        pathsByWatch.insert(watch, path);
        countWatches();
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
void TreeFileSystemWatcher::Worker::removeWatchesAtOrBelow(const QString& folder)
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
    countWatches();
}

// Breadth first, so that a capped watch count covers the upper levels.
// Folders are listed by their names' bytes, so that one whose name is not
// UTF-8 is watched like any other; links to folders are not followed.
void TreeFileSystemWatcher::Worker::watchTree(const QString& root)
{
    std::deque<QString> pending {root};
    QStringList subfolders;
    while (!pending.empty() && pathsByWatch.size() < kMaximumWatches && !stopping) {
        const QString folder = pending.front();
        pending.pop_front();
        if (!addWatch(folder))
            continue;
        subfolders.clear();
        forEachVisibleEntry(nativeFileName(folder), [&](const FolderEntry& entry) {
            if (entry.kind == FolderEntryKind::folder)
                subfolders << QDir::cleanPath(folder + u'/' + fileNameFromNative(entry.name));
            return !stopping;
        });
        if (subfolders.isEmpty())
            continue;
        const GitIgnoreChain chain = GitIgnoreCache::shared().collectIgnoreFiles(QUrl::fromLocalFile(folder));
        for (const QString& path : std::as_const(subfolders)) {
            if (!isIgnoredByGitIgnore(chain, path, true))
                pending.push_back(path);
        }
    }
}

void TreeFileSystemWatcher::Worker::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    QStringList newFolders;
    bool anyEvent = false;
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            anyEvent = true;
            if (event->mask & IN_IGNORED) {
                pathsByWatch.remove(event->wd);
                countWatches();
                continue;
            }
            if (!(event->mask & IN_ISDIR) || event->len == 0 || !pathsByWatch.contains(event->wd))
                continue;
            // A flexible array, which clang will not turn into a view: its
            // end is the terminating zero within event->len.
            const QString name = fileNameFromNative(static_cast<const char*>(event->name));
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
    // Reported after the new folders are watched, so that a report always
    // comes with the watches it caused.
    if (anyEvent)
        emit changed();
}

#include "TreeFileSystemWatcher.moc"
