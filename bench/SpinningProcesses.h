// Child processes that spin on every core, as a build does, for as long as
// the object lives; they die with this process should it die first. Each
// runs in a session of its own, as a build started from a terminal does:
// with the kernel's autogroups, spinners in the editor's session would share
// its one group's share of the machine, which no real build does.
#pragma once

#include "../tests/support/EndWithParent.h"
#include "EventLoopTiming.h"

#include <QProcess>
#include <QThread>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <vector>

class SpinningProcesses
{
public:
    SpinningProcesses()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto process = std::make_unique<QProcess>();
            const pid_t parent = getpid();
            process->setChildProcessModifier([parent] {
                testsupport::endWithParent(parent);
                setsid();
            });
            process->start(
                QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (!process->waitForStarted())
                std::abort();
            spinners.push_back(std::move(process));
        }
        longestStall(200); // the spinners are running
    }
    ~SpinningProcesses()
    {
        for (const auto& process : spinners) {
            process->kill();
            process->waitForFinished();
        }
    }
    SpinningProcesses(const SpinningProcesses&) = delete;
    SpinningProcesses& operator=(const SpinningProcesses&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> spinners;
};
