// The terminal pane's saved state: the history texts a project keeps, and
// reshaping the tabs to a project's saved ones. A shell still idle in the
// home folder is replaced by the restored tab; one the user has moved or
// that runs a command is left alone.
#include "settings/PreferencesStore.h"
#include "terminal/ProcessHelpers.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalViewController.h"

#include <QDir>

#include <algorithm>
#include <limits>

QStringList TerminalViewController::collectHistories() const
{
    const qint64 maxLines = PreferencesStore::shared().terminalSaveHistoryLines;
    QStringList histories;
    for (const auto& session : sessionList) {
        if (maxLines < 1)
            histories << QString();
        else if (session->pendingHistory.isEmpty())
            // The line the cursor is on is the shell's prompt (or a line a
            // program is still writing): the next shell draws its own, so
            // saving and restoring again and again gives the same history.
            histories << session->emulator.serializeHistory(
                int(std::min<qint64>(maxLines, std::numeric_limits<int>::max())), session->started);
        else // restored but not shown yet: keep what was saved
            histories << lastHistoryLines(session->pendingHistory, maxLines);
    }
    return histories;
}

void TerminalViewController::restoreTabs(const QStringList& names, const QStringList& directories,
    const QStringList& swatches, const QStringList& histories)
{
    restoreTabs(TerminalTabsState {names, directories, swatches, histories});
}

bool TerminalViewController::canReplaceIdleShell(
    const TerminalSession& session, const QString& folder, const QString& history) const
{
    if (folder.isEmpty() && (history.isEmpty() || session.historyRestored))
        return false;
    const PTYProcess& process = *session.process;
    if (!process.isRunning() || process.childPID() < 1 || session.isRunningCommand())
        return false;
    const QString directory = processCurrentDirectory(process.childPID());
    if (directory.isEmpty())
        return false;
    // The kernel reports the resolved path; a home reached through a link
    // still counts.
    const QString home = QDir::homePath();
    return directory == home || directory == QDir(home).canonicalPath();
}

void TerminalViewController::restoreTabs(const TerminalTabsState& state)
{
    if (!isViewLoaded()) {
        pendingRestore = state;
        return;
    }
    const QStringList names = state.names.isEmpty() ? QStringList {QString()} : state.names;

    bool shapeChanged = sessionList.size() != names.size();
    for (int i = 0; !shapeChanged && i < sessionList.size(); ++i)
        shapeChanged = sessionList[i]->name != names[i];
    // Kept alive until the grid shows another emulator.
    QList<std::shared_ptr<TerminalSession>> retired;
    if (shapeChanged) {
        while (sessionList.size() > names.size()) {
            retired << sessionList.takeLast();
            hangUp(*retired.last());
        }
        while (sessionList.size() < names.size())
            sessionList << makeSession();
        for (int i = 0; i < sessionList.size(); ++i)
            sessionList[i]->name = names[i];
    }

    for (int i = 0; i < sessionList.size(); ++i) {
        if (i >= state.directories.size() && i >= state.histories.size())
            continue;
        const QString folder = i < state.directories.size() ? state.directories[i] : QString();
        const QString history = i < state.histories.size() ? state.histories[i] : QString();
        const std::shared_ptr<TerminalSession> session = sessionList[i];
        if (!session->started) {
            if (i < state.directories.size())
                session->preferredWorkingDirectory = folder;
            if (!history.isEmpty())
                session->pendingHistory = history;
            continue;
        }
        if (!canReplaceIdleShell(*session, folder, history))
            continue;

        session->process->onOutput = nullptr;
        session->process->onOutputDrained = nullptr;
        session->process->onTermination = nullptr;
        hangUp(*session);
        const std::shared_ptr<TerminalSession> replacement = makeSession();
        replacement->name = session->name;
        replacement->preferredWorkingDirectory = folder;
        replacement->pendingHistory = history;
        sessionList[i] = replacement;
        retired << session;
        if (i == activeIndex) {
            showActiveSession(false);
            if (isShownInWindow())
                startShell(replacement.get());
        }
    }

    for (int i = 0; i < state.swatches.size() && i < sessionList.size(); ++i)
        sessionList[i]->backgroundSwatch = state.swatches[i];
    applySessionBackground();

    if (shapeChanged) {
        activeIndex = std::min(activeIndex, int(sessionList.size()) - 1);
        showActiveSession(false);
        rebuildTabBar();
    }
    // Retired sessions go only after the grid shows a live emulator.
    if (!retired.isEmpty() && activeSession())
        grid->setEmulator(&activeSession()->emulator);
}
