// The content of one main window: the project tree on the left, and on the
// right the toolbar, the editor columns (WorkspaceEditorColumns), the find
// bar and the status line, with the quick-open list and the "Line:" prompt
// floating above. It wires its parts together: the columns, the project
// session (WorkspaceProjectSession) and the project search
// (WorkspaceProjectSearch) each keep their own state; the window is the
// delegate of the editor panes, the tree, its bars and overlays, carries out
// the window's commands and keeps the layout values and live settings.
#pragma once

#include "editor/find/FindOperations.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "project/ProjectTreeViewControllerDelegate.h"
#include "workspace/FindBar.h"
#include "workspace/GotoLineView.h"
#include "workspace/QuickOpenView.h"
#include "workspace/WorkspaceEditorColumns.h"
#include "workspace/WorkspaceProjectSearch.h"
#include "workspace/WorkspaceProjectSession.h"
#include "workspace/WorkspaceToolbar.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <stdexcept>

class CodeEditorView;
class ProjectTreeViewController;
class FolderWatcher;
class LLDBService;
class StatusTextView;
class PreferencesStore;
class QSplitter;
class QTimer;
struct TollveraProject;

// A failure of the workspace's own file operations, with a readable message.
class WorkspaceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    static WorkspaceError missingBundledLanguageMode(const QString& modeID);
    QString description() const { return QString::fromUtf8(what()); }
};

class WorkspaceViewController : public QWidget,
                                public CodeEditorViewDelegate,
                                public ProjectTreeViewControllerDelegate,
                                public FindBarDelegate,
                                public GotoLineViewDelegate,
                                public QuickOpenViewDelegate,
                                public WorkspaceToolbarDelegate,
                                public WorkspaceColumnKeyRouting
{
    Q_OBJECT

public:
    // `restoresRememberedProject`: whether the first appearance reopens the
    // project last opened or saved in any window.
    explicit WorkspaceViewController(
        PreferencesStore& preferences, bool restoresRememberedProject = true, QWidget* parent = nullptr);
    ~WorkspaceViewController() override;

    PreferencesStore& preferences() const { return store; }

    // The window's parts, each keeping its own state.
    WorkspaceEditorColumns& editorColumns() const { return *columns; }
    WorkspaceProjectSession& projectSession() const { return *session; }
    WorkspaceProjectSearch& projectSearch() const { return *search; }

    // The window's bars and overlays.
    WorkspaceToolbar* toolbar() const { return toolbarRow; }
    FindBar* findBar() const { return findBarView; }
    // How much taller the shown find bar made the window: its height, or
    // less where the screen's work area ended below the window.
    int windowGrowthForFindBar() const { return findBarWindowGrowth; }
    GotoLineView* gotoLineView() const { return gotoLinePrompt; }
    QuickOpenView* quickOpenView() const { return quickOpenPanel; }
    ProjectTreeViewController* projectTree() const { return projectTreeController; }
    LLDBService* lldbService() const { return debugger; }

    // Whether a key pressed in a terminal belongs to the window rather than
    // to the shell: a window shortcut or a move to an editor column, unless
    // it is a terminal command or a control character the shell reads.
    bool isWindowKeyInTerminal(const QKeyEvent& event) const override;
    // The one-chord shortcuts of the window's menu items. The application
    // hands them in whenever it (re)applies the menus' shortcuts, so a key
    // typed in a terminal is looked up here instead of searched for among
    // the menus.
    void setWindowShortcuts(QSet<QKeyCombination> shortcuts);
    void printToActiveTerminal(const QString& text);

    // Status line.
    // A notice stays a few seconds against routine statuses (an editor's,
    // at every key), which show once it ends; a plain status shows at once.
    enum class StatusKind { plain, notice, routine };
    void showStatus(const QString& text) { showStatusAs(text, StatusKind::plain); }
    void showStatusAs(const QString& text, StatusKind kind);
    QString statusLineText() const;
    void updateWindowTitle();
    void updateTitlePath();

    // File and view commands.
    void openURLs(const QList<QUrl>& urls);
    void openFileAction() override;
    void openFolderAction() override;
    void openFilesChosen(const QList<QUrl>& urls);
    void openFoldersChosen(const QList<QUrl>& urls);
    void newFile(const std::optional<QUrl>& folder = std::nullopt);
    void openSettings();
    void openModeFile(const QString& modeID);
    QUrl ensureModeFile(const QString& modeID); // throws WorkspaceError
    std::pair<std::optional<QString>, std::optional<QString>> activeLanguageModeIDs();
    // Toolbar buttons.
    void saveAction() override;
    void quickOpenAction() override { showQuickOpen(); }
    void findAction() override { showFindBar(FindBarMode::find); }
    void terminalAction() override { toggleTerminal(); }
    void newViewAction() override { newViewOfFile(); }
    void gotoAction() override { showGotoLine(); }
    void emojiAction() override;
    void toggleTreeAction() override { toggleTree(); }
    void refreshTreeAction() override { refreshTree(); }

    void showQuickOpen();
    void toggleTerminal();
    void startLLDB();

    // Project file panels.
    void showOpenProjectPanel();
    void showSaveProjectPanel();
    // The layout values and terminal tabs of the first-appearance restore.
    void restoreLayoutValues(const TollveraProject& project);

    // Layout values kept between runs and the window's width.
    void persistLayout();
    static bool storedTerminalVisible();
    static bool storedSidebarVisible();
    static std::optional<double> storedSidebarWidth();
    static double restoredSidebarWidth();
    static void removeObsoleteWorkspaceKeys();
    double currentSidebarWidth() const;
    double sidebarDividerThickness() const;
    void resizeWindowForEditorColumns(int count);
    void snapWindowToEditorColumns();
    void snapWindowAfterSidebarResize();
    bool isSidebarShown() const;

    // Live settings.
    void scheduleSettingsReload();
    bool hasPendingSettingsReload() const;
    void reloadSettings();
    void upgradeSettingsFileAndReloadTabs();

    // Find bar, "Line:" prompt and quick open.
    void hideFindBar() override;
    void findBarFindNext(FindBar* bar) override;
    void findBarReplaceNext(FindBar* bar) override;
    void findBarReplaceAll(FindBar* bar) override;
    void reportFindResult(FindResult result, const QString& query);
    // What an editor's find calls when its match is selected: the message
    // for it, unless this controller is gone by then.
    std::function<void(FindResult)> reportingFindResult(const QString& query);
    // The message for a finished in-editor Replace All (no result: the run was given up).
    void reportReplaceAllResult(std::optional<FindResult> result, int count, const QString& query);
    void goToLine(GotoLineView* view, qint64 line) override;
    void hideGotoLine(GotoLineView* view) override;
    void openChosenFile(const QUrl& url) override;
    void hideQuickOpen() override;

    // The project tree and its root folders, in order.
    QList<QUrl> rootFolderURLs() const;
    void setRootFolders(const QList<QUrl>& folders);
    void addRootFolders(const QList<QUrl>& folders, int index);

    // ProjectTreeViewControllerDelegate (openFile is the editors' too).
    void projectTreeDidChangeRoots(ProjectTreeViewController& tree) override;
    void refreshFileIndex() override;
    void createFile(const QUrl& url) override;
    void projectTreeDidRenameItem(const QUrl& oldURL, const QUrl& newURL) override;
    void projectTreeDidDeleteItem(const QUrl& url) override;
    void findInFolder(const QUrl& folder) override;
    void openDroppedURLs(const QList<QUrl>& urls, int rootIndex) override;

    // CodeEditorViewDelegate
    void editorDidBecomeActive(CodeEditorView* editor) override;
    void editorStatusDidChange(CodeEditorView* editor, const QString& text, EditorStatusKind kind) override;
    CodeEditorView* activeEditor() override;
    std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) override;
    bool isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document) override;
    WordCounts completionWords(const QString& languageId) override;
    void openFile(const QUrl& url) override;
    void findAgain() override;
    void showFindBar(FindBarMode mode) override;
    void showGotoLine() override;
    void newViewOfFile() override;
    void toggleTree() override;
    void focusEditor(int index) override;
    void moveActiveTabToEditor(CodeEditorView* source, int index) override;
    void refreshTree() override;
    void newTerminalTab() override;
    void closeWindow() override;
    void closeAllFiles() override;

    // Opens a project in a window of the application (the window choice of
    // the application shell); without one, here.
    std::function<void(const QUrl&, WorkspaceViewController*)> openProjectInWindow;

signals:
    // The window's project file became another one (opened or saved as).
    void currentProjectDidChange();
    void windowTitleShouldChange(const QString& title);
    void titlePathShouldChange(const std::optional<QString>& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Keys that no focused view took (a terminal or the tree pass the
    // window's keys on): the moves to an editor column.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildViewTree();
    // The parts' reports: status messages, changes to keep, the project.
    void connectParts();
    void installObservers();
    void loadTestingStartupFolder();
    // The editor column a key's binding moves to (editor1 ... editor4), as
    // a 0-based index.
    std::optional<int> editorColumnForKey(const QKeyEvent& event) const;
    bool hasWindowShortcut(QKeyCombination combination) const;
    const QWidget* windowFocusWidget() const;
    // After every layout pass: the toolbar inset, the number of columns
    // that fit and the dividers of columns not placed yet.
    void viewDidLayout();
    void updateToolbarLeadingInset();
    // Moves the window's bottom edge by `delta`, never below its screen's
    // work area nor above its minimum height; returns how far it moved.
    int growWindowBottom(int delta);
    // Runs a file dialog owned by this view modally; the chosen URLs, or
    // none when it was cancelled or the window went away meanwhile.
    std::optional<QList<QUrl>> runFileDialog(class QFileDialog* dialog);
    void openProjectChoosingWindow(const QUrl& url);
    // openFile: true when the active editor shows the file now ("Opened"
    // is said only then).
    bool openFileInActiveEditor(const QUrl& url);
    // The same, then the keyboard goes to the editor that shows the file.
    bool openFileAndFocus(const QUrl& url);
    void restoreSavedWorkspaceLayout();

    // Project tree (WorkspaceViewControllerTree.cpp).
    std::optional<QUrl> selectedTreeDirectory() const;
    void revealInTree(const QUrl& url);

    // Layout values kept between runs (WorkspaceViewControllerLayout.cpp).
    bool widenWindowForEditorColumns(int count);
    void setSidebarWidth(double width);
    void keepWindowOnScreen(QWidget* top);
    void setWindowWidth(double width);

    // Settings watchers (WorkspaceViewControllerSettings.cpp).
    void startSettingsWatchers();
    void startWatcher(FolderWatcher* watcher, const QString& folder);
    void folderDidChange(FolderWatcher* watcher, const QString& folder);
    void applyReloadedPreferences(bool layoutChanged);

    void persistTreeExpansion();
    void placeOverlays();

    // Find bar and "Line:" prompt (WorkspaceViewControllerFind.cpp).
    void hideGotoLineView();
    // Where the keyboard goes when a panel closes: the pane that had it when
    // the first panel showed, until a panel's result shows in the active
    // editor, which then takes it.
    void rememberKeysBeforePanel();
    void keysAfterPanelGoToActiveEditor();
    bool panelsHoldKeys() const;
    void hidePanelReturningKeys(QWidget* panel);

    PreferencesStore& store;
    bool restoresRememberedProject;

    QSplitter* rootSplit = nullptr;
    QWidget* sidebar = nullptr;
    ProjectTreeViewController* projectTreeController = nullptr;
    QWidget* mainStack = nullptr;
    WorkspaceEditorColumns* columns = nullptr;
    QWidget* statusBar = nullptr;
    StatusTextView* statusLabel = nullptr;
    WorkspaceToolbar* toolbarRow = nullptr;
    FindBar* findBarView = nullptr;
    GotoLineView* gotoLinePrompt = nullptr;
    QuickOpenView* quickOpenPanel = nullptr;
    LLDBService* debugger = nullptr;
    WorkspaceProjectSession* session = nullptr;
    WorkspaceProjectSearch* search = nullptr;
    QSet<QKeyCombination> windowShortcuts;
    QPointer<QWidget> keysAfterPanel;

    // Set once the window has first appeared: gates the layout values (and
    // the session's debounced auto-save).
    bool persistsLayout = false;
    bool didRestoreSavedWorkspaceLayout = false;
    bool isSnappingWindowToEditorColumns = false;
    int findBarWindowGrowth = 0;
    bool applicationWasActive = false;
    double preferredSidebarWidth = 250;
    FolderWatcher* settingsDirectoryWatcher = nullptr;
    FolderWatcher* modesDirectoryWatcher = nullptr;
    QTimer* pendingSettingsReload = nullptr;
};
