// The terminal row under each editor column: shown or hidden together, the
// editor/terminal divider placed once per column from a loaded project, the
// last recorded position or a 190-point default, the focused and active
// terminal, and the terminal state of the project.
#include "workspace/WorkspaceEditorColumns.h"

#include "editor/pane/CodeEditorView.h"
#include "project/TollveraProject.h"
#include "terminal/PTYProcess.h"
#include "terminal/ProcessHelpers.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QSplitter>

namespace
{

constexpr double kPreferredTerminalHeight = 190;

} // namespace

void WorkspaceEditorColumns::updateTerminalVisibility()
{
    const int shown = std::min(int(terminalPanes.size()), visibleColumns);
    for (int i = 0; i < shown; ++i)
        terminalPanes[size_t(i)]->view()->setVisible(terminalVisible);
}

void WorkspaceEditorColumns::startVisibleTerminalSessions()
{
    const int count = std::min(
        std::max(std::min(int(terminalPanes.size()), visibleColumns), 1), int(terminalPanes.size()));
    for (int i = 0; i < count; ++i) {
        TerminalViewController* terminal = terminalPanes[size_t(i)];
        // Only a terminal the user can see runs a shell: before the window
        // shows, its columns are a guess; a column that shows later starts
        // its own shell then.
        if (!terminal->isViewLoaded() || !terminal->view()->isVisible())
            continue;
        const int active = terminal->activeSessionIndex();
        if (active >= 0 && active < terminal->sessions().size())
            terminal->startShell(terminal->sessions()[active].get());
    }
}

void WorkspaceEditorColumns::applyTerminalDividerPositions(bool force)
{
    const int columns = std::min(int(columnSplits.size()), visibleColumns);
    if (!terminalVisible)
        return;
    // A column just added to the row keeps the size it was created with
    // (30 pixels high) until the row's layout runs; placed from that, its
    // editor would get nothing and, squeezed to nothing, never grow again.
    // The layout runs first, so the height read is the column's share of
    // this view.
    if (isVisible())
        editorSplit->activate();
    for (int i = 0; i < columns; ++i) {
        QSplitter* split = columnSplits[size_t(i)];
        const int height = split->height();
        if (height <= 0 || !split->isVisible())
            continue;
        if (!force && initializedTerminalLayoutColumns.contains(i))
            continue;
        const int position = int(std::lround(terminalDividerPosition(i, height)));
        split->setSizes({position, std::max(height - position - split->handleWidth(), 0)});
        initializedTerminalLayoutColumns.insert(i);
    }
}

double WorkspaceEditorColumns::terminalDividerPosition(int column, double height)
{
    const double available = std::max(height, 0.0);
    if (column < int(pendingSplitFractions.size()) && pendingSplitFractions[size_t(column)] >= 0) {
        const double fraction = pendingSplitFractions[size_t(column)];
        pendingSplitFractions[size_t(column)] = -1;
        return std::min(available, std::max(height * fraction, 0.0));
    }
    if (column < terminalDividerPositionsByColumn.size() && terminalDividerPositionsByColumn[column] >= 0)
        return std::min(available, terminalDividerPositionsByColumn[column]);
    return height >= kPreferredTerminalHeight ? height - kPreferredTerminalHeight : 0;
}

bool WorkspaceEditorColumns::recordTerminalDividerPosition(int column)
{
    if (!terminalVisible || !initializedTerminalLayoutColumns.contains(column)
        || column >= int(columnSplits.size()) || column >= int(editorPanes.size())
        || column >= int(terminalPanes.size()))
        return false;
    QSplitter* split = columnSplits[size_t(column)];
    CodeEditorView* editor = editorPanes[size_t(column)];
    QWidget* terminal = terminalPanes[size_t(column)]->view();
    if (terminal->isHidden() || editor->parentWidget() != split || terminal->parentWidget() != split
        || split->height() <= 0)
        return false;
    setTerminalDividerPosition(
        column, std::min(double(split->height()), double(std::max(editor->height(), 0))));
    return true;
}

void WorkspaceEditorColumns::recordTerminalDividerPositions()
{
    if (!terminalVisible)
        return;
    const int columns = std::min(
        {int(terminalPanes.size()), int(editorPanes.size()), int(columnSplits.size()), visibleColumns});
    for (int i = 0; i < columns; ++i)
        recordTerminalDividerPosition(i);
}

void WorkspaceEditorColumns::setTerminalDividerPosition(int column, double position)
{
    while (terminalDividerPositionsByColumn.size() <= column)
        terminalDividerPositionsByColumn.append(-1);
    terminalDividerPositionsByColumn[column] = std::max(position, 0.0);
}

double WorkspaceEditorColumns::terminalSplitFraction(int column) const
{
    if (column < int(columnSplits.size()) && columnSplits[size_t(column)]->height() > 0
        && column < terminalDividerPositionsByColumn.size() && terminalDividerPositionsByColumn[column] >= 0)
        return terminalDividerPositionsByColumn[column] / columnSplits[size_t(column)]->height();
    if (column < int(pendingSplitFractions.size()) && pendingSplitFractions[size_t(column)] >= 0)
        return pendingSplitFractions[size_t(column)];
    return -1;
}

TerminalViewController* WorkspaceEditorColumns::focusedTerminalController() const
{
    const QWidget* focus = windowFocusWidget();
    if (!focus)
        return nullptr;
    const int count = std::min(
        std::max(std::min(int(terminalPanes.size()), visibleColumns), 1), int(terminalPanes.size()));
    for (int i = 0; i < count; ++i) {
        TerminalViewController* terminal = terminalPanes[size_t(i)];
        if (terminal->isViewLoaded() && (terminal->view() == focus || terminal->view()->isAncestorOf(focus)))
            return terminal;
    }
    return nullptr;
}

TerminalViewController* WorkspaceEditorColumns::activeTerminalController() const
{
    if (terminalPanes.empty())
        return nullptr;
    const int last = std::max(std::min(int(terminalPanes.size()), visibleColumns), 1) - 1;
    return terminalPanes[size_t(std::min(last, activeColumn))];
}

void WorkspaceEditorColumns::scheduleProjectAutoSave()
{
    emit terminalStateDidChange();
}

void WorkspaceEditorColumns::focusTerminal(int columnIndex)
{
    const int count = std::max(std::min(int(terminalPanes.size()), visibleColumns), 1);
    if (!terminalVisible || columnIndex < 0 || columnIndex >= count
        || columnIndex >= int(terminalPanes.size()))
        return;
    if (TerminalGridView* grid = terminalPanes[size_t(columnIndex)]->gridView())
        grid->setFocus();
}

void WorkspaceEditorColumns::restoreTerminalTabs(const std::vector<QStringList>& names,
    const std::vector<QStringList>& directories, const std::vector<QStringList>& swatches,
    const std::vector<QStringList>& histories)
{
    pendingTerminalTabNames = names;
    pendingTerminalTabDirectories = directories;
    pendingTerminalTabSwatches = swatches;
    pendingTerminalTabHistories = histories;
    const auto entry = [](const std::vector<QStringList>& lists, size_t index) {
        return index < lists.size() ? lists[index] : QStringList();
    };
    for (size_t i = 0; i < terminalPanes.size(); ++i)
        terminalPanes[i]->restoreTabs(
            entry(names, i), entry(directories, i), entry(swatches, i), entry(histories, i));
}

std::vector<double> WorkspaceEditorColumns::terminalSplitFractionsForProject()
{
    recordTerminalDividerPositions();
    const int count = std::max({int(columnSplits.size()), int(pendingSplitFractions.size()),
        int(terminalDividerPositionsByColumn.size())});
    std::vector<double> fractions;
    for (int i = 0; i < count; ++i)
        fractions.push_back(terminalSplitFraction(i));
    return fractions;
}

std::vector<QStringList> WorkspaceEditorColumns::terminalTabDirectoriesForProject() const
{
    const QString home = QDir::homePath();
    std::vector<QStringList> directories;
    for (TerminalViewController* terminal : terminalPanes) {
        QStringList column;
        for (const auto& session : terminal->sessions()) {
            QString directory;
            if (session->process && session->process->isRunning() && session->process->childPID() >= 1) {
                char buffer[4096] = {};
                if (copyProcessCurrentDirectory(session->process->childPID(), buffer, sizeof buffer) == 0)
                    directory = QString::fromUtf8(buffer);
            }
            if (directory.isEmpty())
                directory = session->started ? QString() : session->preferredWorkingDirectory;
            if (directory == home)
                directory.clear();
            column.append(directory);
        }
        directories.push_back(column);
    }
    return directories;
}

void WorkspaceEditorColumns::gatherTerminalState(TollveraProject& project)
{
    project.terminalSplitFractions = terminalSplitFractionsForProject();
    for (TerminalViewController* terminal : terminalPanes) {
        QStringList names;
        QStringList swatches;
        for (const auto& session : terminal->sessions()) {
            names.append(session->name);
            swatches.append(session->backgroundSwatch);
        }
        project.terminalTabNames.push_back(names);
        project.terminalTabSwatches.push_back(swatches);
        project.terminalTabHistories.push_back(terminal->collectHistories());
    }
    project.terminalTabDirectories = terminalTabDirectoriesForProject();
}

void WorkspaceEditorColumns::applyProjectTerminalLayout(const TollveraProject& project)
{
    if (!project.terminalSplitFractions.empty()) {
        pendingSplitFractions = project.terminalSplitFractions;
        initializedTerminalLayoutColumns.clear();
        applyTerminalDividerPositions(true);
    }
    restoreTerminalTabs(project.terminalTabNames, project.terminalTabDirectories, project.terminalTabSwatches,
        project.terminalTabHistories);
}

void WorkspaceEditorColumns::restoreProjectTerminals(const TollveraProject& project)
{
    restoreTerminalTabs(project.terminalTabNames, project.terminalTabDirectories, project.terminalTabSwatches,
        project.terminalTabHistories);
    updateTerminalVisibility();
    initializedTerminalLayoutColumns.clear();
    terminalDividerPositionsByColumn.clear();
    pendingSplitFractions = project.terminalSplitFractions;
}
