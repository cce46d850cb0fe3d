// The terminal row under each editor column.
#include "workspace/WorkspaceViewController.h"

#include "project/TollveraProject.h"

// Adds nothing to the project, so a gathered project carries no terminal state.
void WorkspaceViewController::gatherTerminalState(TollveraProject&)
{
}

// Leaves the terminals as they are, whatever the project holds.
void WorkspaceViewController::applyProjectTerminalLayout(const TollveraProject&)
{
}

void WorkspaceViewController::toggleTerminal()
{
}

void WorkspaceViewController::newTerminalTab()
{
}

void WorkspaceViewController::startLLDB()
{
}

void WorkspaceViewController::restoreProjectTerminals(const TollveraProject&)
{
}

void WorkspaceViewController::recordTerminalDividerPositions()
{
}

void WorkspaceViewController::applySettingsToTerminals()
{
}
