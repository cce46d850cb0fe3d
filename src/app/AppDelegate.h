// The application delegate: owns every main window (through its
// controller), builds the main menu and keeps its key shortcuts in step with
// the key bindings, keeps the recent items, the About and Help windows and
// the update check, and runs the launch, open-documents, reopen and quit
// sequences. Menu commands address the current window's workspace.
#pragma once

#include "editor/pane/CodeEditorViewDelegate.h"
#include "workspace/WorkspaceProjectSession.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AboutWindowController;
class HelpWindowController;
class MainWindowController;
class QAction;
class QMenu;
class QMenuBar;
class WorkspaceViewController;
struct UpdateCheckResult;

class AppDelegate : public QObject
{
    Q_OBJECT

public:
    AppDelegate();
    ~AppDelegate() override;

    // --- Windows ---
    std::vector<std::unique_ptr<MainWindowController>> mainWindowControllers; // in creation order
    std::unique_ptr<AboutWindowController> aboutWindowController;
    std::unique_ptr<HelpWindowController> helpWindowController;

    // The window a command addresses: the active window's, else the listed
    // window active most recently and still shown, else the last created.
    MainWindowController* currentWindowController() const;
    // A controller whose closing removes it from the list one turn later; it
    // is not listed yet.
    std::unique_ptr<MainWindowController> makeWindowController(bool restoresRememberedProject);
    void removeWindowController(MainWindowController* controller);
    MainWindowController* openNewWindow(bool restoresRememberedProject);
    // The current window's workspace, shown; a new window when there is none.
    WorkspaceViewController* ensureWorkspace();
    // A window already showing the project comes forward; else the preferred
    // (or, without one, the current) window takes it when empty; else a new
    // window opens it.
    void openProjectInWindow(const QUrl& url, WorkspaceViewController* preferred);

    // --- Launch, documents, reopen, quit ---
    void applicationDidFinishLaunching();
    // Files handed to the application (command line, another instance):
    // other files to the current window first, then each project.
    void openURLs(const QList<QUrl>& urls);
    // Brings up a window when none is shown.
    void applicationShouldHandleReopen(bool hasVisibleWindows);
    // Asks "Quit Tollvera Code?" when the settings want it; true to quit.
    bool applicationShouldTerminate();
    // Stores every window's state and the open projects for the next launch.
    void applicationWillTerminate();
    // Stores the project files the windows show now, in window order. Also
    // kept current while the application runs, so that a killed process
    // reopens the projects it had open.
    void storeOpenProjectPaths();
    // The quit path of the Quit command and of closing the last window.
    // True when the application is quitting.
    bool terminate();
    bool isTerminating() const { return terminating; }
    // Answers the quit alert; the real alert unless replaced (tests).
    std::function<bool()> confirmQuit;
    // Closing a window that has no project but unsaved text: nothing would
    // bring that text back, so the user saves, discards or cancels. The real
    // alert unless replaced (tests).
    enum class CloseWindowAnswer { save, discard, cancel };
    std::function<CloseWindowAnswer()> confirmCloseWindow;
    // Closing a window (or quitting) while text typed into a file still
    // being read waits for it: true discards that text. The real alert
    // unless replaced (tests).
    std::function<bool()> confirmDiscardWaitingInput;
    // Tells the user about something the launch could not restore (a window
    // state file set aside): a warning that does not hold up the launch.
    // The real alert unless replaced (tests).
    std::function<void(const QString& text, const QString& informativeText)> showLaunchAlert;
    // Ends the event loop once the state is stored (queued); tests replace it.
    std::function<void()> quitApplication;
    static QString openProjectPathsKey() { return QStringLiteral("TollveraCode.Workspace.openProjectPaths"); }

    // --- Main menu (MainMenu.cpp) ---
    QList<QMenu*> mainMenu; // the menu bar's menus, shared by every window
    QAction* findMenuItem = nullptr;
    QAction* findAgainMenuItem = nullptr;
    QMenu* openRecentMenu = nullptr;
    QAction* replaceMenuItem = nullptr;
    QAction* gotoMenuItem = nullptr;
    QAction* sortLinesMenuItem = nullptr;
    QAction* refreshTreeMenuItem = nullptr;
    QAction* newTerminalTabMenuItem = nullptr;
    QAction* newViewMenuItem = nullptr;
    QMenu* languageModeMenu = nullptr;
    QAction* toggleTreeMenuItem = nullptr;
    QAction* closeFileMenuItem = nullptr;
    QAction* closeAllFilesMenuItem = nullptr;
    QAction* closeWindowMenuItem = nullptr;
    QMenu* modesMenu = nullptr;

    void buildMainMenu();
    void installMainMenu(QMenuBar* bar) const;
    void applyMenuKeyEquivalents();
    // The one-chord shortcuts of the enabled items of the main menu, at any
    // depth; each window's workspace keeps a copy (its terminals let these
    // keys through to the window).
    QSet<QKeyCombination> menuShortcutKeys() const;
    void rebuildLanguageModeMenu();
    void rebuildOpenRecentMenu();
    // The twelve items whose shortcut shows a command's key binding, with
    // the command's name.
    QList<std::pair<QAction*, QString>> commandBoundMenuItems() const;

    // --- Menu actions ---
    void showAboutPanel();
    void checkForUpdates();
    void openSettings();
    void openModeSettings(const QString& modeID);
    void newWindow();
    void newFile();
    void openFile();
    void openFolder();
    void openProject();
    void saveFile();
    void saveFileAs();
    void saveProject();
    void showFind();
    void showReplace();
    void findAgain();
    void showGotoLine();
    void showQuickOpen();
    void sortLines();
    void refreshTree();
    void newViewOfFile();
    void toggleTree();
    void toggleTerminal();
    void newTerminalTab();
    void closeFile();
    void closeAllFiles();
    void closeWindow();
    void startLLDB();
    void stopLLDB();
    void orderFrontCharacterPalette();
    void setLanguageMode(const std::optional<QString>& modeID);
    void showHelp();
    void openWebsite();
    void openRecentProject(const QString& path);
    void openRecentFile(const QString& path);
    void clearRecentOpens();

    // Where the open panels' choices come from; the file dialog unless
    // replaced (tests). Empty when cancelled.
    enum class PanelKind { files, folders, project };
    std::function<QList<QUrl>(PanelKind)> runOpenPanel;
    // Where web pages go; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openExternalURL;

private:
    WorkspaceViewController* currentWorkspace() const;
    CodeEditorView* currentEditor() const;
    void showUpdateCheckResult(const UpdateCheckResult& result);
    void runEditAction(const char* name);
    // With a window open, runs `askInWindow` on its workspace; with none,
    // opens what the panel of `kind` returns in a new window.
    void openThroughPanel(PanelKind kind, void (WorkspaceViewController::*askInWindow)());
    // Asked before a window closes: the last shown window goes through the
    // quit path; another one without a project asks about its unsaved text,
    // then gives up its state file.
    bool windowShouldClose(MainWindowController* controller);
    void flushJournals();
    // The work held back while the program launches runs once the front
    // window has put its first frame on screen (at once without one).
    void releaseHeldWorkAfterFirstFrame();

    QMetaObject::Connection preferencesReloadObserver;
    bool terminating = false;
    // The edit journals the launch found and no window has taken yet.
    std::vector<WorkspaceProjectSession::LaunchJournal> launchJournals;
    // Watches the front window for its first frame while the launch holds
    // work back.
    std::unique_ptr<QObject> firstFrameWatch;
};
