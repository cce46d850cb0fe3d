// Children that tests and benchmarks start end with the program that started
// them: a test that crashes, hits its time limit or is killed leaves nothing
// running behind it (a child spinning to keep a core busy would spin on).
#pragma once

#include <QProcess>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport
{

// Called in a child between fork and exec, with the id its parent had before
// the fork: asks the kernel for SIGKILL when the parent ends, and ends at once
// when the parent ended before the request was made. Async-signal-safe.
// The signal follows the thread that forked, so children are started from a
// thread that lives as long as they should (the main thread in practice).
inline void endWithParent(pid_t parent)
{
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
        _exit(127);
}

// The same for a process `process` starts from now on.
inline void endWithParent(QProcess& process)
{
    const pid_t parent = getpid();
    process.setChildProcessModifier([parent] { endWithParent(parent); });
}

} // namespace testsupport
