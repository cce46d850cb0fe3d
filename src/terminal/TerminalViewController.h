// The terminal pane under an editor column: its tabs (one TerminalSession
// each, with a strip of tab views above when there is more than one or any
// is named), one grid view in a scroll area showing the active tab, and the
// login shells on their pseudo-terminals. Output goes into the tab's
// emulator and redraws follow a frame clock at the screen's refresh rate: at
// most one per frame while output streams, at once after a quiet frame and
// for the first frame of output that answers a key just typed (so an echo
// waits for nothing, and a command's stream is paced from its second frame);
// the view follows the output unless the user scrolled up. An exited shell
// restarts on Return. State changes that a project saves are reported to
// the delegate.
//
// The pane is a QObject that owns its widget tree; the tree is built on the
// first call of view(). Everything runs on the GUI thread.
#pragma once

#include "commands/KeyTranslator.h"
#include "terminal/TerminalFrameClock.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalSavedState.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewControllerDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QScrollArea>
#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class PreferencesStore;
class QHBoxLayout;
class TerminalTabView;

class TerminalViewController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kTabBarHeight = 22;
    // Output within this long of a typed key answers it: its first frame is
    // drawn at once, whatever the frame pacing says.
    static constexpr int kAnswerWindowMilliseconds = 100;

    explicit TerminalViewController(QObject* parent = nullptr);
    // Every running shell gets SIGHUP.
    ~TerminalViewController() override;

    // Not owned; the workspace outlives its panes.
    TerminalViewControllerDelegate* delegate = nullptr;

    // The pane's root widget, built with one unstarted tab on first use.
    // Showing it starts the active tab's shell.
    QWidget* view();
    bool isViewLoaded() const { return !rootView.isNull(); }
    // Null until the view is loaded.
    TerminalGridView* gridView() const { return grid; }
    QScrollArea* scrollView() const { return scrollArea; }
    QWidget* tabBar() const { return tabBarView; }
    QList<TerminalTabView*> tabViews() const { return tabViewList; }

    const QList<std::shared_ptr<TerminalSession>>& sessions() const { return sessionList; }
    int activeSessionIndex() const { return activeIndex; }
    // None when the index is outside the list.
    TerminalSession* activeSession() const;
    bool shouldFollowOutput() const { return followOutput; }

    // Puts another clock in place of the system's (tests drive one by hand).
    void setFrameClock(std::unique_ptr<TerminalFrameClock> clock);
    // The time between two frames of the screen the pane shows on.
    int frameIntervalMilliseconds() const;

    // Tabs ------------------------------------------------------------------
    // Appends a tab, shows it with the focus, starts its shell, rebuilds the
    // strip and asks for a project save.
    void newTab();
    void selectTab(int index);
    void selectPreviousTab();
    void selectNextTab();
    // Closes the tab, asking first when it runs a command; the last tab of a
    // pane is never closed.
    void requestCloseTab(int index);
    void closeTab(int index);
    // Asks for the tab's name.
    void renameTab(int index);

    // Shows a session's saved history, once, before anything else it shows.
    static void showPendingHistory(TerminalSession& session);

    // Starts the session's login shell once (not while `started`), showing
    // its pending history first.
    void startShell(TerminalSession* session);

    // The settings after a reload: scroll-back limits, colours, font.
    void applySettings(const PreferencesStore& store);

    // Saved state -----------------------------------------------------------
    // One history text per tab, in tab order, at most `terminalSaveHistoryLines`
    // lines each.
    QStringList collectHistories() const;
    // Reshapes the tabs to the saved ones; before the view is loaded the
    // request is kept (the last one wins) and applied by view().
    void restoreTabs(const QStringList& names, const QStringList& directories, const QStringList& swatches,
        const QStringList& histories);
    void restoreTabs(const TerminalTabsState& state);

    // Tab strip ---------------------------------------------------------------
    void rebuildTabBar();
    // Live reordering while a tab view is dragged to `x` (strip coordinates).
    void dragTab(TerminalTabView* tabView, int x);

    // Key commands ------------------------------------------------------------
    // True when the key ran a terminal command and must not reach the shell.
    bool handleKeyCommand(const KeyPress& press);
    // The word commands on the shell's input line; false for other names.
    bool performWordCommand(const QString& name, const QVariantMap& arguments);
    void sendBackspacesAndText(int count, const QString& text, TerminalSession& session);
    void sendCursorMoves(int count, bool forward, TerminalSession& session);

    // The environment a shell gets: `base` with TERM, PWD, SHELL, COLORTERM
    // set and LANG only when it is missing or empty.
    static QProcessEnvironment shellEnvironment(
        QProcessEnvironment base, const QString& workingDirectory, const QString& shellPath);
    // "--login", "--interactive" for fish (any letter case), else "-l", "-i".
    static QStringList shellArguments(const QString& shellPath);
    // The first of the candidates that, tilde-expanded, is an absolute path
    // to an executable file; "/bin/zsh" when none is.
    static QString firstUsableShell(const QStringList& candidates);
    // The login shell from the user database; empty when there is none.
    static QString loginShellPath();

protected:
    // The shell a new tab runs: the login shell, $SHELL, "/bin/zsh".
    virtual QString resolveShellURL() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadView();
    std::shared_ptr<TerminalSession> makeSession();
    std::shared_ptr<TerminalSession> sessionPointer(const TerminalSession* session) const;
    void showActiveSession(bool focus);
    std::optional<TerminalGridView::GridSize> fittedGridSize() const;
    void resizeSessionsToFit();
    void sizeGridView();
    void scrollToBottom();
    void scrollPositionChanged();
    void applySessionBackground();
    void applyGridAppearance(const PreferencesStore& store);
    void scheduleDisplay();
    void performScheduledDisplay();
    // The reader has parsed all the output at hand: a display due by now is
    // performed at once rather than on the clock's call.
    void outputDrained();
    bool answersInput(qint64 now) const;
    void sessionDidUpdate(const TerminalSession* session);
    void shellDidExit(const std::shared_ptr<TerminalSession>& session);
    void handleInput(const QByteArray& bytes);
    bool isShownInWindow() const;
    void scheduleProjectAutoSave();
    static void hangUp(TerminalSession& session);
    bool canReplaceIdleShell(
        const TerminalSession& session, const QString& folder, const QString& history) const;

    QList<std::shared_ptr<TerminalSession>> sessionList;
    int activeIndex = 0;
    std::optional<TerminalTabsState> pendingRestore;
    std::unique_ptr<TerminalFrameClock> frameClock = TerminalFrameClock::system();
    // When the scheduled display is due; none while none is scheduled.
    std::optional<qint64> displayDueTime;
    // When the last frame was drawn; a display asked for within a frame of
    // it waits for the next frame.
    std::optional<qint64> lastFrameTime;
    int frameInterval = 16; // milliseconds, as of the last frame
    // When the user last typed into the active session, until a frame has
    // been drawn since.
    std::optional<qint64> unansweredInputTime;
    bool followOutput = true;
    bool scrollingProgrammatically = false;

    QPointer<QWidget> rootView;
    QPointer<TerminalGridView> grid;
    QPointer<QScrollArea> scrollArea;
    QPointer<QWidget> tabBarView;
    QHBoxLayout* tabStack = nullptr;
    // Identities only, for the event filter; never dereferenced.
    const QObject* watchedRoot = nullptr;
    const QObject* watchedViewport = nullptr;
    QList<TerminalTabView*> tabViewList;
};
