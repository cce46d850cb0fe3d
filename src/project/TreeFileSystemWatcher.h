// One watcher over all roots of a project tree: inotify watches on each root
// and, recursively, on its visible folders (hidden and .gitignored folders are
// skipped, new folders are picked up as they appear, the number of watches is
// capped). Any event, including a queue overflow, counts as "something
// changed"; events are batched and reported at most once per latency.
// Listing folders and adding watches happen on a thread of the watcher's
// own, so that a huge root never holds up the window; only the report
// reaches the thread that made the watcher.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>

class TreeFileSystemWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultLatencyMilliseconds = 200;
    static constexpr int kMaximumWatches = 8192;

    // Starts watching the paths (folders or files) and returns at once; the
    // watches are set up in the background. `isValid` is false when the
    // system refused to create the watcher.
    explicit TreeFileSystemWatcher(const QStringList& paths, QObject* parent = nullptr,
        int latencyMilliseconds = kDefaultLatencyMilliseconds);
    ~TreeFileSystemWatcher() override;

    bool isValid() const { return descriptor >= 0; }
    // How many folders are watched now, and whether the first setup over
    // the roots has finished.
    int watchCount() const { return watches.load(); }
    bool isReady() const { return ready.load(); }

    // Tests: watchers made from now on call `gate` on their own thread
    // before their first setup, so that a test can hold the setup back.
    static void setSetupGateForTesting(std::function<void()> gate);

signals:
    // Something below the roots changed (sent at most once per latency).
    void eventsArrived();

private:
    class Worker;

    int descriptor = -1;
    QThread thread;
    Worker* worker = nullptr;
    std::atomic<int> watches = 0;
    std::atomic<bool> ready = false;
    std::atomic<bool> stopping = false;
    QTimer latency;
};
