// POSIX process helpers for the pseudo-terminal (see ProcessHelpers.h).
#include "terminal/ProcessHelpers.h"

#include <QByteArray>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

pid_t spawnProcessOnTerminal(const char* executablePath, const char* terminalPath,
    const char* workingDirectory, char* const argv[], char* const envp[])
{
    // Prepared before the fork: the child may not allocate.
    sigset_t emptyMask;
    sigemptyset(&emptyMask);
    struct sigaction defaultAction {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);

    const pid_t pid = fork();
    // The parent returns here with the child's id, or -1 when fork failed.
    if (pid != 0)
        return pid;

    // The shell must not inherit signals this process ignores or blocks:
    // exec keeps both, and an ignored SIGPIPE or blocked SIGCHLD breaks
    // pipelines and job control.
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &defaultAction, nullptr);
    sigprocmask(SIG_SETMASK, &emptyMask, nullptr);

    // A new session has no controlling terminal, so the open below (without O_NOCTTY) and
    // TIOCSCTTY make this terminal the controlling one.
    setsid();
    const int fd = open(terminalPath, O_RDWR);
    if (fd >= 0) {
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, STDIN_FILENO);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        // A descriptor from 0 to 2 is already one of the standard streams and must stay open.
        if (fd > STDERR_FILENO)
            close(fd);
        if (chdir(workingDirectory) != 0) {
            // Stays in the inherited folder.
        }
        // execve returns only on failure; _exit then ends the child without running the parent's
        // exit handlers or flushing its copied stdio buffers.
        execve(executablePath, argv, envp);
    }
    _exit(127);
}

int copyProcessCurrentDirectory(pid_t pid, char* buffer, size_t size)
{
    if (pid < 1 || !buffer || size == 0)
        return -1;
    const QByteArray link = "/proc/" + QByteArray::number(pid) + "/cwd";
    char path[4096];
    // readlink adds no terminating null and cuts a longer target to the buffer; an error gives -1.
    const ssize_t length = readlink(link.constData(), path, sizeof path);
    if (length < 1)
        return -1;
    // Example: a 10-byte path copied into a 4-byte buffer gives 3 bytes followed by the null.
    const size_t copied = std::min(size_t(length), size - 1);
    std::memcpy(buffer, path, copied);
    buffer[copied] = '\0';
    return 0;
}

QString processCurrentDirectory(pid_t pid)
{
    char buffer[4096] = {};
    if (copyProcessCurrentDirectory(pid, buffer, sizeof buffer) != 0)
        return {};
    return QString::fromUtf8(buffer, qsizetype(std::strlen(buffer)));
}

std::vector<char*> makeEnvironmentCStrings(const QProcessEnvironment& environment)
{
    std::vector<char*> strings;
    const QStringList keys = environment.keys();
    strings.reserve(size_t(keys.size()));
    for (const QString& key : keys) {
        // Example: key PATH with value /bin gives "PATH=/bin".
        const QByteArray entry = (key + QLatin1Char('=') + environment.value(key)).toUtf8();
        strings.push_back(strdup(entry.constData()));
    }
    return strings;
}

void setTerminalWindowSize(int fd, int columns, int rows)
{
    struct winsize size {
    };
    // Example: 0 columns becomes 1 and 70000 becomes 65535, so each count fits the unsigned short
    // field.
    size.ws_col = static_cast<unsigned short>(std::clamp(columns, 1, 65535));
    size.ws_row = static_cast<unsigned short>(std::clamp(rows, 1, 65535));
    ioctl(fd, TIOCSWINSZ, &size);
}
