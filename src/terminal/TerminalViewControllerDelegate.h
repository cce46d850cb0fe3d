// What a terminal pane asks of its owner, the workspace.
#pragma once

class TerminalViewControllerDelegate
{
public:
    virtual ~TerminalViewControllerDelegate() = default;

    // The pane's saved state changed: a tab added, closed, renamed or
    // dragged, a background swatch picked, a history cleared.
    virtual void scheduleProjectAutoSave() = 0;
    // The commands editor1 ... editor4 were typed in a terminal; 0-based.
    virtual void focusTerminal(int columnIndex) = 0;
};
