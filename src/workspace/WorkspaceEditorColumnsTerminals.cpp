// The terminal row under each editor column: shown or hidden together, the
// editor/terminal divider placed from a loaded project, the position the
// user chose or a 190-point default (and again for each new height of the
// column), the focused and active terminal, and the terminal state of the
// project.
#include "workspace/WorkspaceEditorColumns.h"

#include "editor/pane/CodeEditorView.h"
#include "project/TollveraProject.h"
#include "terminal/PTYProcess.h"
#include "terminal/ProcessHelpers.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewController.h"

#include <QDir>
#include <QEvent>
#include <QHBoxLayout>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace
{

// The default gap left for the terminal: with no project fraction and no recorded position, a
// 700-pixel split puts its divider at 510, while a split lower than 190 puts it at 0 and gives the
// terminal all the height.
constexpr double kPreferredTerminalHeight = 190;

} // namespace

void WorkspaceEditorColumns::updateTerminalVisibility()
{
    // Only shown columns are touched; terminals of hidden columns keep whatever visibility they
    // had.
    const int shown = std::min(int(terminalPanes.size()), visibleColumns);
    for (int i = 0; i < shown; ++i)
        terminalPanes[size_t(i)]->view()->setVisible(terminalVisible);
}

void WorkspaceEditorColumns::startVisibleTerminalSessions()
{
    // One terminal at least, even before any column is counted as shown (3 panes with
    // visibleColumns 0 gives 1), yet never more than exist, so no panes gives 0.
    const int count = std::min(
        std::max(std::min(int(terminalPanes.size()), visibleColumns), 1), int(terminalPanes.size()));
    for (int i = 0; i < count; ++i) {
        TerminalViewController* terminal = terminalPanes[size_t(i)];
        // Only a terminal the user can see runs a shell: before the window
        // shows, its columns are a guess; a column that shows later starts
        // its own shell then.
        if (!terminal->isViewLoaded() || !terminal->view()->isVisible())
            continue;
        // A negative index means the terminal has no active session, so nothing is started.
        const int active = terminal->activeSessionIndex();
        if (active >= 0 && active < terminal->sessions().size())
            terminal->startShell(terminal->sessions()[active].get());
    }
}

void WorkspaceEditorColumns::applyTerminalDividerPositions(bool force)
{
    // Counted before the early return so the loop bound never exceeds the splits that exist, even
    // when columnSplits is shorter than visibleColumns.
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
        // A split that has no height yet or is hidden is skipped here and waits for a later call;
        // the resize filter does not place it either, since it places only columns already placed
        // once.
        if (height <= 0 || !split->isVisible())
            continue;
        // A placed column is placed again only once its height changed.
        if (!force && initializedTerminalLayoutColumns.contains(i) && placedSplitHeights[size_t(i)] == height)
            continue;
        placeTerminalDivider(i);
    }
}

void WorkspaceEditorColumns::placeTerminalDivider(int column)
{
    QSplitter* split = columnSplits[size_t(column)];
    const int height = split->height();
    // The editor takes the computed position and the terminal the rest less the handle, never
    // below zero: height 700, handle 5 and position 510 give sizes 510 and 185.
    const int position = int(std::lround(terminalDividerPosition(column, height)));
    split->setSizes({position, std::max(height - position - split->handleWidth(), 0)});
    // Placing marks the column as laid out and clears the user-drag mark, so the placement itself
    // is never recorded as the user's choice.
    initializedTerminalLayoutColumns.insert(column);
    userMovedDividers.remove(column);
    // New entries start at -1 so a column never placed cannot match a real height; every column in
    // initializedTerminalLayoutColumns has an entry here, which the event filter relies on when it
    // indexes this vector.
    if (placedSplitHeights.size() <= size_t(column))
        placedSplitHeights.resize(size_t(column) + 1, -1);
    placedSplitHeights[size_t(column)] = height;
}

bool WorkspaceEditorColumns::eventFilter(QObject* watched, QEvent* event)
{
    // Runs before the split lays out its panes for the new height: the
    // divider goes where it would be in a window opened at this size, not
    // where the split's own sharing out of a shrink and a growth leaves it.
    if (event->type() == QEvent::Resize && terminalVisible) {
        const auto found = std::find(columnSplits.begin(), columnSplits.end(), watched);
        // When the watched object is not a column split, column equals the vector's size, which
        // the check against end() rules out before any use.
        const int column = int(found - columnSplits.begin());
        if (found != columnSplits.end() && column < visibleColumns && (*found)->isVisible()
            && (*found)->height() > 0 && initializedTerminalLayoutColumns.contains(column)
            && placedSplitHeights[size_t(column)] != (*found)->height())
            placeTerminalDivider(column);
    }
    // The base class decides the return value, so the resize always goes on to the split's own
    // layout.
    return QWidget::eventFilter(watched, event);
}

void WorkspaceEditorColumns::userMovedTerminalDivider(int column)
{
    // Marked before recording, because recordTerminalDividerPosition records only columns carrying
    // this mark.
    userMovedDividers.insert(column);
    recordTerminalDividerPosition(column);
    emit columnDividerMoved();
}

double WorkspaceEditorColumns::terminalDividerPosition(int column, double height)
{
    const double available = std::max(height, 0.0);
    // Three sources, in this order: a loaded project's fraction, used once and then cleared to -1;
    // the user's recorded position; the 190-point default. A fraction of 0.6 at height 800 gives
    // 480, recorded with height 800.
    if (column < int(pendingSplitFractions.size()) && pendingSplitFractions[size_t(column)] >= 0) {
        const double fraction = pendingSplitFractions[size_t(column)];
        pendingSplitFractions[size_t(column)] = -1;
        // The product is clamped to between 0 and the height, so a fraction above 1 gives the
        // editor the whole split.
        const double position = std::min(available, std::max(height * fraction, 0.0));
        // The project's split is the user's choice from now on.
        setTerminalDividerPosition(column, position, height);
        return position;
    }
    if (column < terminalDividerPositionsByColumn.size() && terminalDividerPositionsByColumn[column] >= 0) {
        const double position = terminalDividerPositionsByColumn[column];
        const double chosenAt = terminalDividerHeightsByColumn[column];
        // A recorded position keeps its share of the height: 400 chosen at 800 becomes 300 at 600.
        // With no recorded height it is used as it stands, capped at the height.
        if (chosenAt > 0 && chosenAt != height)
            return std::min(available, position / chosenAt * available);
        return std::min(available, position);
    }
    return height >= kPreferredTerminalHeight ? height - kPreferredTerminalHeight : 0;
}

bool WorkspaceEditorColumns::recordTerminalDividerPosition(int column)
{
    // Only a position the user gave the divider is recorded: one the
    // window's height squeezed it to would come back as a leftover.
    if (!terminalVisible || !initializedTerminalLayoutColumns.contains(column)
        || !userMovedDividers.contains(column) || column >= int(columnSplits.size())
        || column >= int(editorPanes.size()) || column >= int(terminalPanes.size()))
        return false;
    // The editor's height is the divider position, capped at the split's height, and it is stored
    // along with the split's height.
    QSplitter* split = columnSplits[size_t(column)];
    CodeEditorView* editor = editorPanes[size_t(column)];
    QWidget* terminal = terminalPanes[size_t(column)]->view();
    // Nothing is recorded while the terminal is hidden, while either pane sits outside this split,
    // or before the split has a height.
    if (terminal->isHidden() || editor->parentWidget() != split || terminal->parentWidget() != split
        || split->height() <= 0)
        return false;
    setTerminalDividerPosition(
        column, std::min(double(split->height()), double(std::max(editor->height(), 0))), split->height());
    return true;
}

void WorkspaceEditorColumns::recordTerminalDividerPositions()
{
    if (!terminalVisible)
        return;
    // Bounded by every per-column vector as well as the shown count, so recording never indexes
    // past any of them.
    const int columns = std::min(
        {int(terminalPanes.size()), int(editorPanes.size()), int(columnSplits.size()), visibleColumns});
    for (int i = 0; i < columns; ++i)
        recordTerminalDividerPosition(i);
}

void WorkspaceEditorColumns::setTerminalDividerPosition(int column, double position, double splitHeight)
{
    // Both lists grow together, padded with -1 (no position) and 0 (no height), so they keep the
    // same length, which terminalDividerPosition relies on when it reads the height list at the
    // same index.
    while (terminalDividerPositionsByColumn.size() <= column) {
        terminalDividerPositionsByColumn.append(-1);
        terminalDividerHeightsByColumn.append(0);
    }
    terminalDividerPositionsByColumn[column] = std::max(position, 0.0);
    terminalDividerHeightsByColumn[column] = std::max(splitHeight, 0.0);
}

double WorkspaceEditorColumns::terminalSplitFraction(int column) const
{
    // The share of the height the position was chosen at.
    if (column < terminalDividerPositionsByColumn.size() && terminalDividerPositionsByColumn[column] >= 0) {
        const double chosenAt = terminalDividerHeightsByColumn[column];
        if (chosenAt > 0)
            return terminalDividerPositionsByColumn[column] / chosenAt;
        if (column < int(columnSplits.size()) && columnSplits[size_t(column)]->height() > 0)
            return terminalDividerPositionsByColumn[column] / columnSplits[size_t(column)]->height();
    }
    if (column < int(pendingSplitFractions.size()) && pendingSplitFractions[size_t(column)] >= 0)
        return pendingSplitFractions[size_t(column)];
    return -1;
}

TerminalViewController* WorkspaceEditorColumns::focusedTerminalController() const
{
    const QWidget* focus = windowFocusWidget();
    if (!focus)
        return nullptr;
    // Searches the same terminals that startVisibleTerminalSessions walks, matching the view
    // itself or any widget inside it.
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
    // The active column is capped at the last shown terminal: with 2 shown and activeColumn 3 the
    // result is terminal 1.
    const int last = std::max(std::min(int(terminalPanes.size()), visibleColumns), 1) - 1;
    return terminalPanes[size_t(std::min(last, activeColumn))];
}

void WorkspaceEditorColumns::scheduleProjectAutoSave()
{
    // The delegate call is passed on as a signal for whatever watches the terminal state.
    emit terminalStateDidChange();
}

void WorkspaceEditorColumns::focusTerminal(int columnIndex)
{
    const int count = std::max(std::min(int(terminalPanes.size()), visibleColumns), 1);
    // Ignored while terminals are hidden or the column is not shown; a terminal without a grid
    // view takes no focus.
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
    // A column missing from any list gets an empty one, so the project's lists may be shorter than
    // the row of terminals.
    const auto entry = [](const std::vector<QStringList>& lists, size_t index) {
        return index < lists.size() ? lists[index] : QStringList();
    };
    for (size_t i = 0; i < terminalPanes.size(); ++i)
        terminalPanes[i]->restoreTabs(
            entry(names, i), entry(directories, i), entry(swatches, i), entry(histories, i));
}

std::vector<double> WorkspaceEditorColumns::terminalSplitFractionsForProject()
{
    // Recorded first so that a drag made since the last record is in the result; the count takes
    // the longest source, so each column known to any of them gets an entry, -1 where nothing is
    // known.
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
            // A running shell reports its present directory; failing that, a tab never started
            // keeps its preferred directory, and a started tab whose directory cannot be read
            // stores an empty one.
            if (session->process && session->process->isRunning() && session->process->childPID() >= 1) {
                char buffer[4096] = {};
                if (copyProcessCurrentDirectory(session->process->childPID(), buffer, sizeof buffer) == 0)
                    directory = QString::fromUtf8(buffer);
            }
            if (directory.isEmpty())
                directory = session->started ? QString() : session->preferredWorkingDirectory;
            // The home directory is stored as an empty entry.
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
    // Appends one entry per terminal pane, in column order, to each of the project's name, swatch
    // and history lists.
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
    // Only a project that carries fractions moves the dividers: clearing the placed set and
    // forcing re-places every shown column, which uses up their fractions, while columns not shown
    // keep theirs pending.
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
    // Nothing is placed here: recorded positions are dropped so that the project's fractions, left
    // pending, decide each divider when applyTerminalDividerPositions next places it.
    initializedTerminalLayoutColumns.clear();
    terminalDividerPositionsByColumn.clear();
    terminalDividerHeightsByColumn.clear();
    pendingSplitFractions = project.terminalSplitFractions;
}
