// Plain POSIX helpers for terminal children: starting a program on a
// terminal device in a new session, reading a process's current folder,
// setting a terminal's window size and building C environment strings.
// They take and give C values so that the fork path allocates nothing.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <cstddef>
#include <vector>

#include <sys/types.h>

// Forks; the child starts a new session, opens `terminalPath` as its
// controlling terminal and standard streams, changes to `workingDirectory`
// (staying where it is when that fails) and executes `executablePath`. A
// child that cannot open the terminal or execute the program exits with 127.
// Returns the child's id to the parent, or -1 when fork failed (errno set).
// Between fork and exec the child only makes async-signal-safe calls.
pid_t spawnProcessOnTerminal(const char* executablePath, const char* terminalPath,
    const char* workingDirectory, char* const argv[], char* const envp[]);

// Copies the current folder of process `pid` into `buffer` as a C string
// (cut to `size` - 1 bytes). Returns 0, or -1 with the buffer untouched
// when the process does not exist or cannot be inspected.
int copyProcessCurrentDirectory(pid_t pid, char* buffer, size_t size);

// The same as a path; empty on failure. Bytes that are not UTF-8 are repaired.
QString processCurrentDirectory(pid_t pid);

// One newly allocated "key=value" string (UTF-8, from strdup) per entry,
// without a terminating null; the caller frees them.
std::vector<char*> makeEnvironmentCStrings(const QProcessEnvironment& environment);

// TIOCSWINSZ on `fd` with both counts kept to 1 ... 65535 and no pixel size.
// The result is not checked: a closed terminal has no size to keep.
void setTerminalWindowSize(int fd, int columns, int rows);
