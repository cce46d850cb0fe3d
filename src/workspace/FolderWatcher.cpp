// inotify over a QSocketNotifier; see FolderWatcher.h.
#include "workspace/FolderWatcher.h"

#include "text/Logging.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

FolderWatcher::FolderWatcher(QObject* parent)
    : QObject(parent)
{
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

bool FolderWatcher::watch(const QString& path)
{
    // The old descriptor and notifier are released first. If the new watch fails, descriptor stays
    // -1 and isWatching is false.
    stop();
    // The descriptor is non-blocking so that readEvents' loop ends when the queue is empty instead
    // of waiting.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO
        | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    // With IN_ONLYDIR the watch fails for a path that is not a directory.
    if (inotify_add_watch(fd, QFile::encodeName(path).constData(), mask) < 0) {
        qCInfo(lcWatcher) << "could not watch" << path << ":" << std::strerror(errno);
        ::close(fd);
        return false;
    }
    qCDebug(lcWatcher) << "watching" << path;
    descriptor = fd;
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &FolderWatcher::readEvents);
    return true;
}

void FolderWatcher::stop()
{
    if (descriptor < 0)
        return;
    // The notifier is deleted before the descriptor it watches is closed.
    delete notifier;
    notifier = nullptr;
    ::close(descriptor);
    descriptor = -1;
}

void FolderWatcher::readEvents()
{
    // Drain everything queued so one burst gives one report.
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        // The events are not parsed; only whether any arrived matters. The read fails once the
        // queue is drained, which ends the loop.
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            break;
        any = true;
    }
    if (any)
        emit folderDidChange();
}
