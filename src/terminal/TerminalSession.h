// One terminal tab: its screen model, its child process and what the tab
// remembers (name, start folder, background swatch, saved history not yet
// shown). The pane owns the sessions; a session lives as long as its tab.
#pragma once

#include "terminal/PTYProcess.h"
#include "terminal/TerminalEmulator.h"

#include <QString>

#include <memory>

class TerminalSession
{
public:
    // An unstarted process and an emulator of this size whose scroll-back
    // holds the `terminalHistoryLines` setting.
    TerminalSession(int columns, int rows);
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    TerminalEmulator emulator;
    // Unstarted at first; replaced by a fresh one after the shell exits.
    std::unique_ptr<PTYProcess> process;
    // The shell was started and has not exited.
    bool started = false;
    QString name; // empty: the tab shows its number
    QString preferredWorkingDirectory;
    QString backgroundSwatch; // empty: the theme's terminal background
    QString pendingHistory; // saved history to show before the shell starts
    bool historyRestored = false;

    // Some program other than the shell owns the terminal's foreground.
    bool isRunningCommand() const;
};
