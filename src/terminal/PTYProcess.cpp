// The pseudo-terminal child (see PTYProcess.h).
#include "terminal/PTYProcess.h"

#include "terminal/ProcessHelpers.h"
#include "text/Logging.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// How much output still buffered in the terminal is read after the child
// has exited, so its last words are shown without a child that keeps the
// terminal busy holding up the exit.
constexpr int kMaxDrainChunks = 16;
// How long one wake-up of the reader may read and parse before the event
// loop gets to draw and to take typed keys: a key pressed while output
// streams waits this long at most before it reaches the grid.
constexpr qint64 kReadBudgetMilliseconds = 2;
// Without pidfd the child's exit is polled.
constexpr int kExitPollMilliseconds = 100;

PTYProcess::StartError errorFromErrno(int code)
{
    return {code > 0 ? code : EIO};
}

void freeAll(std::vector<char*>& strings)
{
    for (char* string : strings)
        std::free(string);
    strings.clear();
}

void closeIfOpen(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

QString PTYProcess::StartError::description() const
{
    return QString::fromLocal8Bit(std::strerror(code));
}

PTYProcess::PTYProcess() = default;

PTYProcess::~PTYProcess()
{
    if (running && child >= 1)
        ::kill(child, SIGHUP);
    stop();
}

std::optional<PTYProcess::StartError> PTYProcess::start(const QString& executable,
    const QStringList& arguments, const QProcessEnvironment& environment, const QString& workingDirectory,
    int columns, int rows)
{
    if (running)
        return std::nullopt;

    const int newMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (newMaster < 0)
        return errorFromErrno(errno);
    char slavePath[256] = {};
    if (grantpt(newMaster) != 0 || unlockpt(newMaster) != 0
        || ptsname_r(newMaster, slavePath, sizeof slavePath) != 0) {
        const int code = errno;
        ::close(newMaster);
        return errorFromErrno(code);
    }

    master = newMaster;
    // The parent keeps the slave open until stop, so the master never sees a
    // hang-up before the child has opened its side; a failed open is no
    // error, the child opens the path itself.
    slave = ::open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    setTerminalWindowSize(master, columns, rows);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    if (slave >= 0)
        fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Reads and writes happen on notifications and must never block.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    std::vector<char*> argv;
    argv.push_back(strdup(executable.toUtf8().constData()));
    for (const QString& argument : arguments)
        argv.push_back(strdup(argument.toUtf8().constData()));
    std::vector<char*> envp = makeEnvironmentCStrings(environment);
    const QByteArray executablePath = executable.toUtf8();
    const QByteArray directory = workingDirectory.toUtf8();
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const pid_t pid = spawnProcessOnTerminal(
        executablePath.constData(), slavePath, directory.constData(), argv.data(), envp.data());
    if (pid <= 0) {
        const int code = errno;
        qCInfo(lcTerminal) << "could not start" << executable << "on a terminal:" << std::strerror(code);
        closeIfOpen(master);
        closeIfOpen(slave);
        freeAll(argv);
        freeAll(envp);
        return errorFromErrno(code);
    }

    qCDebug(lcTerminal) << "started" << executable << "as process" << pid;
    child = pid;
    running = true;
    writeNotifier.reset();
    exitNotifier.reset();
    exitPollTimer.reset();
    readNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    QObject::connect(readNotifier.get(), &QSocketNotifier::activated, readNotifier.get(),
        [this] { readAvailableOutput(); });
    watchChildExit();
    freeAll(argv);
    freeAll(envp);
    return std::nullopt;
}

void PTYProcess::watchChildExit()
{
    childExitFD = int(::syscall(SYS_pidfd_open, child, 0));
    if (childExitFD >= 0) {
        exitNotifier = std::make_unique<QSocketNotifier>(childExitFD, QSocketNotifier::Read);
        QObject::connect(
            exitNotifier.get(), &QSocketNotifier::activated, exitNotifier.get(), [this] { childDidExit(); });
        return;
    }
    // Kernels without pidfd: look without reaping, so stop() still reaps.
    exitPollTimer = std::make_unique<QTimer>();
    QObject::connect(exitPollTimer.get(), &QTimer::timeout, exitPollTimer.get(), [this] {
        siginfo_t info {};
        if (waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child)
            childDidExit();
    });
    exitPollTimer->start(kExitPollMilliseconds);
}

void PTYProcess::readAvailableOutput()
{
    // Everything the child has written is read and handed on in one go, up
    // to a time budget that leaves the event loop room to draw a frame.
    QElapsedTimer clock;
    clock.start();
    do {
        if (!running || master < 0)
            return;
        QByteArray buffer(kReadChunkSize, Qt::Uninitialized);
        const ssize_t count = ::read(master, buffer.data(), size_t(buffer.size()));
        if (count <= 0) {
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0 && errno == EAGAIN) {
                if (onOutputDrained)
                    onOutputDrained();
                return;
            }
            stop();
            return;
        }
        buffer.truncate(qsizetype(count));
        if (onOutput)
            onOutput(buffer);
    } while (clock.elapsed() < kReadBudgetMilliseconds);
    // Out of time (a busy machine may take the budget in one read): with
    // nothing left to read, the output is drained all the same, or a due
    // frame would wait for the clock instead of being drawn now.
    pollfd pending {master, POLLIN, 0};
    if (running && master >= 0 && ::poll(&pending, 1, 0) == 0 && onOutputDrained)
        onOutputDrained();
}

void PTYProcess::childDidExit()
{
    qCDebug(lcTerminal) << "process" << child << "exited";
    // What the child wrote just before exiting is still in the terminal.
    for (int chunk = 0; chunk < kMaxDrainChunks && running && master >= 0; ++chunk) {
        QByteArray buffer(kReadChunkSize, Qt::Uninitialized);
        const ssize_t count = ::read(master, buffer.data(), size_t(buffer.size()));
        if (count <= 0)
            break;
        buffer.truncate(qsizetype(count));
        if (onOutput)
            onOutput(buffer);
    }
    stop();
}

void PTYProcess::write(QByteArrayView bytes)
{
    if (!running || master < 0 || bytes.isEmpty())
        return;
    pendingInput.append(bytes.data(), bytes.size());
    if (!writeNotifier || !writeNotifier->isEnabled())
        flushPendingInput();
}

void PTYProcess::flushPendingInput()
{
    qsizetype written = 0;
    while (written < pendingInput.size()) {
        const ssize_t count
            = ::write(master, pendingInput.constData() + written, size_t(pendingInput.size() - written));
        if (count > 0) {
            written += qsizetype(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN) {
            // The terminal's input queue is full: go on when it drains.
            pendingInput.remove(0, written);
            if (!writeNotifier) {
                writeNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
                QObject::connect(writeNotifier.get(), &QSocketNotifier::activated, writeNotifier.get(),
                    [this] { flushPendingInput(); });
            }
            writeNotifier->setEnabled(true);
            return;
        }
        // A failed write drops the rest.
        break;
    }
    pendingInput.clear();
    if (writeNotifier)
        writeNotifier->setEnabled(false);
}

void PTYProcess::reap()
{
    if (child < 1)
        return;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == 0) {
        // Still running (it was just sent SIGHUP, or the terminal closing
        // sends it one): wait for it elsewhere so it leaves no zombie. A
        // thread of its own rather than a pooled worker, as a child that
        // ignores the hang-up may be waited for as long as it lives.
        const pid_t pid = child;
        std::thread([pid] {
            workers::nameCurrentThread(workers::threads::kPTYReaper);
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) { }
        }).detach();
    }
    child = -1;
}

void PTYProcess::stop()
{
    if (!running)
        return;
    running = false;
    // Notifiers are disabled before their descriptors close; the objects
    // stay until destruction because stop() may run inside their signal.
    for (QSocketNotifier* notifier : {readNotifier.get(), writeNotifier.get(), exitNotifier.get()}) {
        if (notifier)
            notifier->setEnabled(false);
    }
    if (exitPollTimer)
        exitPollTimer->stop();
    reap();
    closeIfOpen(childExitFD);
    closeIfOpen(slave);
    closeIfOpen(master);
    pendingInput.clear();
    if (onTermination)
        onTermination();
}
