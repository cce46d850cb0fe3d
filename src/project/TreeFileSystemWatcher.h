// One watcher over all roots of a project tree: inotify watches on each root
// and, recursively, on its visible folders (hidden and .gitignored folders are
// skipped, new folders are picked up as they appear, the number of watches is
// capped). Any event, including a queue overflow, counts as "something
// changed"; events are batched and reported at most once per latency.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QSocketNotifier;

class TreeFileSystemWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultLatencyMilliseconds = 200;
    static constexpr int kMaximumWatches = 8192;

    // Starts watching the paths (folders or files). `isValid` is false when
    // the system refused to create the watcher.
    explicit TreeFileSystemWatcher(const QStringList& paths, QObject* parent = nullptr,
        int latencyMilliseconds = kDefaultLatencyMilliseconds);
    ~TreeFileSystemWatcher() override;

    bool isValid() const { return descriptor >= 0; }
    int watchCount() const { return int(pathsByWatch.size()); }

signals:
    // Something below the roots changed (sent at most once per latency).
    void eventsArrived();

private:
    void watchTree(const QString& path);
    bool addWatch(const QString& path);
    void removeWatchesAtOrBelow(const QString& folder);
    void readEvents();

    int descriptor = -1;
    QSocketNotifier* notifier = nullptr;
    // Watches are kept by descriptor: inotify watches a folder, not a path,
    // so a moved folder keeps its watch under its new name.
    QHash<int, QString> pathsByWatch;
    QTimer latency;
};
