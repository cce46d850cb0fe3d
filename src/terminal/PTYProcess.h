// One program (in practice the user's shell) running as a child on a new
// pseudo-terminal, in a new session whose controlling terminal is that
// pseudo-terminal. Output is read from the master side and handed to
// `onOutput`; input is written without ever blocking the caller; the
// child's exit (or the end of its output) stops the object and calls
// `onTermination` once.
//
// Everything happens on the thread that owns the object: socket notifiers
// watch the master descriptor (reads, and writes the terminal could not
// take at once) and a pidfd watches the child, so no descriptor is touched
// from two threads and a queued write can never reach a reused descriptor
// number. A process is started once; after the child has exited the owner
// replaces the whole object.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

class PTYProcess
{
public:
    // Why a start failed: the errno at the point of failure (EIO when it was
    // not set).
    struct StartError {
        int code = 0;
        QString description() const;
    };

    static constexpr qsizetype kReadChunkSize = 65536;

    PTYProcess();
    // A running child gets SIGHUP, then the object stops.
    ~PTYProcess();
    PTYProcess(const PTYProcess&) = delete;
    PTYProcess& operator=(const PTYProcess&) = delete;

    // Called with each chunk read from the master (at most kReadChunkSize
    // bytes). No callback may destroy the object synchronously.
    std::function<void(const QByteArray&)> onOutput;
    // Called when a read found the terminal empty: everything the child has
    // written so far went to `onOutput`.
    std::function<void()> onOutputDrained;
    // Called by stop(), once per run.
    std::function<void()> onTermination;

    // Starts `executable` (argument 0 is its path) on a new terminal of
    // `columns` x `rows` (each kept to 1 ... 65535). Does nothing and
    // succeeds while running. A missing program or folder is no error here:
    // the child exits with 127, or starts in the inherited folder.
    std::optional<StartError> start(const QString& executable, const QStringList& arguments,
        const QProcessEnvironment& environment, const QString& workingDirectory, int columns, int rows);

    // Queues the bytes for the terminal; dropped when not running. Never blocks.
    void write(QByteArrayView bytes);

    // Idempotent tear-down: reaps the child if it has exited (a child that
    // has not is reaped in the background), closes both descriptors and
    // calls `onTermination`.
    void stop();

    bool isRunning() const { return running; }
    int masterFD() const { return master; }
    int slaveFD() const { return slave; }
    pid_t childPID() const { return child; }

private:
    void readAvailableOutput();
    void childDidExit();
    void flushPendingInput();
    void watchChildExit();
    void reap();

    bool running = false;
    int master = -1;
    int slave = -1;
    pid_t child = -1;
    int childExitFD = -1;
    QByteArray pendingInput;
    std::unique_ptr<QSocketNotifier> readNotifier;
    std::unique_ptr<QSocketNotifier> writeNotifier;
    std::unique_ptr<QSocketNotifier> exitNotifier;
    std::unique_ptr<QTimer> exitPollTimer;
};
