// Children end with the program that started them: a git or a debugger the
// editor runs is killed by the kernel when the editor ends, however it ends.
#pragma once

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace childprocesses
{

// Called in a child between fork and exec, with the id its parent had before
// the fork: asks the kernel for SIGKILL when the parent ends, and ends at once
// when the parent ended before the request was made (the child then belongs
// to another process already). Async-signal-safe.
// The signal follows the thread that forked, not the process: start such a
// child from a thread that lives at least as long as the child should (the
// GUI thread, or the worker that waits for the child).
inline void endWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
}

// The same for every process `process` starts from now on.
inline void endWithParent(QProcess& process)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] { endWithParent(parent); });
}

} // namespace childprocesses
