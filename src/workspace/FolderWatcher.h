// Watches one folder for entries written, created, deleted or renamed in it
// (and for the folder itself going away) through inotify, reporting each
// batch of events once on the GUI thread. In-place writes count, since
// editors often save that way.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

class FolderWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FolderWatcher(QObject* parent = nullptr);
    ~FolderWatcher() override;

    // Starts watching `path`, replacing any earlier watch; false when the
    // folder cannot be watched (then nothing is reported).
    bool watch(const QString& path);
    void stop();
    bool isWatching() const { return descriptor >= 0; }

signals:
    void folderDidChange();

private:
    void readEvents();

    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
};
