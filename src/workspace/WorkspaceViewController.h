// The content of one main window: the project tree on the left, and on the
// right the toolbar, one to four editor columns (an editor above its terminal
// pane), the find bar and the status line, with the quick-open list and the
// "Line:" prompt floating above. It is the delegate of every pane, bar and
// overlay it owns, carries out the window's commands, and opens, saves and
// auto-saves the window's project file.
#pragma once

#include "editor/CodeEditorViewDelegate.h"
#include "editor/FindOperations.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <stdexcept>
#include <vector>

class CodeEditorView;
class FolderWatcher;
class PreferencesStore;
class QLabel;
class QSplitter;
class QHBoxLayout;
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

// Whether the file is a project file (extension "tollveracode", any case).
bool isProjectFileURL(const QUrl& url);

class WorkspaceViewController : public QWidget, public CodeEditorViewDelegate
{
    Q_OBJECT

public:
    // `restoresRememberedProject`: whether the first appearance reopens the
    // project last opened or saved in any window.
    explicit WorkspaceViewController(
        PreferencesStore& preferences, bool restoresRememberedProject = true, QWidget* parent = nullptr);
    ~WorkspaceViewController() override;

    PreferencesStore& preferences() const { return store; }

    // Columns (index = column). Panes exist up to `maxEditors` (1 to 4);
    // the first `visibleEditorCount` are shown.
    const std::vector<CodeEditorView*>& editors() const { return editorPanes; }
    int visibleEditorCount() const { return visibleColumns; }
    int activeEditorIndex() const { return activeColumn; }
    const QList<int>& editorFocusHistory() const { return focusHistory; }
    void ensureEditorColumns();
    void layoutEditorColumns(bool force, int count, bool fitToWidth);
    int clampedEditorColumnCount(int requested) const;
    int fittingEditorColumnCount(int preferred, qreal width) const;
    qreal availableEditorWidth() const;
    std::optional<int> focusedEditorIndex() const;
    void applyEditorBackgrounds(const QStringList& names);

    // Status line.
    void showStatus(const QString& text);
    QString statusLineText() const;
    void updateWindowTitle();
    void updateTitlePath();

    // File and view commands.
    void openURLs(const QList<QUrl>& urls);
    void openFileAction();
    void openFolderAction();
    void openFilesChosen(const QList<QUrl>& urls);
    void openFoldersChosen(const QList<QUrl>& urls);
    void newFile(const std::optional<QUrl>& folder = std::nullopt);
    void createFile(const QUrl& url);
    void openSettings();
    void openModeFile(const QString& modeID);
    QUrl ensureModeFile(const QString& modeID); // throws WorkspaceError
    std::pair<std::optional<QString>, std::optional<QString>> activeLanguageModeIDs();
    void saveAction();
    void showQuickOpen();
    void toggleTerminal();
    void startLLDB();

    // Project file.
    std::optional<QUrl> currentProjectURL() const { return projectURL; }
    void openProjectFile(const QUrl& url);
    void showOpenProjectPanel();
    void showSaveProjectPanel();
    void saveProjectAs(const QUrl& url);
    void autoSaveProject();
    void scheduleProjectAutoSave();
    bool hasPendingProjectAutoSave() const;
    bool isEmptyWorkspace();
    void restoreSavedWorkspaceLayout();
    TollveraProject gatherProject(bool withEditorSessions);
    // Set once the window has first appeared: gates the debounced auto-save
    // and the layout values.
    bool canPersistLayout() const { return persistsLayout; }

    // Layout values kept between runs and the window's width.
    void persistLayout();
    static bool storedTerminalVisible();
    static bool storedSidebarVisible();
    static std::optional<double> storedSidebarWidth();
    static double restoredSidebarWidth();
    static void removeObsoleteWorkspaceKeys();
    double currentSidebarWidth() const;
    double sidebarDividerThickness() const;
    double widthOfEditorColumns(int count) const;
    void resizeWindowForEditorColumns(int count);
    void snapWindowToEditorColumns();
    void snapWindowAfterSidebarResize();
    bool isSidebarShown() const;

    // Live settings.
    void scheduleSettingsReload();
    bool hasPendingSettingsReload() const;
    void reloadSettings();
    void upgradeSettingsFileAndReloadTabs();

    // Find bar and "Line:" prompt.
    void hideFindBar();
    void reportFindResult(FindResult result, const QString& query);
    void goToLine(qint64 line);
    void hideGotoLine();

    // Project tree roots (the tree's root folders, in order).
    QList<QUrl> rootFolderURLs() const;
    void setRootFolders(const QList<QUrl>& folders);
    void addRootFolders(const QList<QUrl>& folders, int index);
    void projectTreeDidChangeRoots();
    void projectTreeDidRenameItem(const QUrl& oldURL, const QUrl& newURL);
    void projectTreeDidDeleteItem(const QUrl& url);
    void openDroppedURLs(const QList<QUrl>& urls, int rootIndex);

    // CodeEditorViewDelegate
    void editorDidBecomeActive(CodeEditorView* editor) override;
    void editorStatusDidChange(CodeEditorView* editor, const QString& text) override;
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
    void windowTitleShouldChange(const QString& title);
    void titlePathShouldChange(const std::optional<QString>& path);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildViewTree();
    void installObservers();
    void firstAppearance();
    bool interceptEditorKey(QKeyEvent* event);
    void growWindowBottom(int delta);
    void openProjectChoosingWindow(const QUrl& url);
    void recordRecentFile(const QUrl& url);
    void recordRecentURL(const QUrl& url, const QString& key);

    // Project tree (WorkspaceViewControllerTree.cpp).
    std::optional<QUrl> selectedTreeDirectory() const;
    void revealInTree(const QUrl& url);

    // Terminal rows of the columns (WorkspaceViewControllerTerminals.cpp).
    void gatherTerminalState(TollveraProject& project);
    void applyProjectTerminalLayout(const TollveraProject& project);

    // Layout values kept between runs (WorkspaceViewControllerLayout.cpp).
    void restoreLayoutValues(const TollveraProject& project);
    bool widenWindowForEditorColumns(int count);
    void setSidebarWidth(double width);
    void setWindowWidth(double width);
    int maxEditorsSetting() const;

    // Settings watchers (WorkspaceViewControllerSettings.cpp).
    void startSettingsWatchers();
    void startWatcher(FolderWatcher* watcher, const QString& folder);
    void folderDidChange(FolderWatcher* watcher, const QString& folder);
    void applyReloadedPreferences(bool layoutChanged);

    // Terminal rows (WorkspaceViewControllerTerminals.cpp).
    void restoreProjectTerminals(const TollveraProject& project);
    void recordTerminalDividerPositions();
    void persistTreeExpansion();
    void applySettingsToTerminals();
    void applyThemeToBars();

    // Find bar and "Line:" prompt (WorkspaceViewControllerFind.cpp).
    void hideGotoLineView();

    // File index and completion words (WorkspaceViewControllerSearch.cpp).
    void rebuildFileIndex();
    WordCounts completionWordsForLanguage(const QString& languageId) const;

    QSplitter* columnSplit(int index);
    qreal columnWidth() const;
    bool isFindBarShown() const;
    void applyProjectSessions(const TollveraProject& project, bool resetEditorsWithoutSession);

    PreferencesStore& store;
    bool restoresRememberedProject;

    QSplitter* rootSplit = nullptr;
    QWidget* sidebar = nullptr;
    QWidget* mainStack = nullptr;
    QWidget* editorArea = nullptr;
    QHBoxLayout* editorSplit = nullptr;
    QWidget* statusBar = nullptr;
    QLabel* statusLabel = nullptr;

    std::vector<CodeEditorView*> editorPanes;
    std::vector<QSplitter*> columnSplits;
    int activeColumn = 0;
    QList<int> focusHistory;
    int visibleColumns = 0;

    std::optional<QUrl> projectURL;
    QTimer* pendingProjectAutoSave = nullptr;
    bool persistsLayout = false;
    bool didRestoreSavedWorkspaceLayout = false;
    QList<QUrl> rootFolders;
    QStringList editorBackgroundNames;
    bool projectUnreadableAtRestore = false;
    bool terminalVisible = true;
    bool isSnappingWindowToEditorColumns = false;
    double preferredSidebarWidth = 250;
    FolderWatcher* settingsDirectoryWatcher = nullptr;
    FolderWatcher* modesDirectoryWatcher = nullptr;
    QTimer* pendingSettingsReload = nullptr;
};
