// A terminal tab's state (see TerminalSession.h).
#include "terminal/TerminalSession.h"

#include "settings/PreferencesStore.h"

#include <algorithm>
#include <limits>

#include <unistd.h>

TerminalSession::TerminalSession(int columns, int rows)
    : emulator(columns, rows)
    , process(std::make_unique<PTYProcess>())
{
    const qint64 limit = PreferencesStore::shared().terminalHistoryLines;
    // The preference is a 64-bit count. Clamping it to 0 through the largest int keeps a negative
    // or oversized setting from wrapping when it is narrowed to the emulator's int limit.
    emulator.setScrollbackLimit(int(std::clamp<qint64>(limit, 0, std::numeric_limits<int>::max())));
}

bool TerminalSession::isRunningCommand() const
{
    if (!process || !process->isRunning() || process->masterFD() < 0 || process->childPID() < 1)
        return false;
    // A failed call gives -1 and counts as no command. Any foreground group other than the child's
    // pid counts as one.
    const pid_t group = tcgetpgrp(process->masterFD());
    return group >= 1 && group != process->childPID();
}
