// The window's width fitted to its editor columns, the dividers the user
// drags, and which editor or terminal counts as focused.
#include "WorkspaceFixture.h"

#include "project/ProjectStore.h"
#include "settings/UserDefaults.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalViewController.h"

#include <QSplitter>

#include <cmath>

namespace
{

// Opens an empty project in `workspace` and lets its first auto-save end, so
// that whatever schedules the next one is what a test did. The project
// file's path; empty when it could not be made so.
QString openProjectWithNothingToSave(WorkspaceViewController& workspace, const QString& folder)
{
    // The project file goes in the test's folder as a saved default TollveraProject, so
    // openProjectFile has a valid file to read. If that save fails, the helper returns an empty
    // string, and each caller asserts against that before going on.
    const QString path = QDir(folder).filePath(QStringLiteral("p.tollveracode"));
    if (!ProjectStore::save(TollveraProject(), path).ok)
        return {};
    // Opening the file, then forcing one auto-save and waiting for it, uses up any auto-save the
    // open itself asked for.
    workspace.projectSession().openProjectFile(QUrl::fromLocalFile(path));
    workspace.projectSession().autoSaveProject();
    workspace.projectSession().waitForProjectAutoSave();
    // If a save is still pending after the wait, the helper returns an empty path, so the caller's
    // ASSERT stops the test. Otherwise a leftover save could make a later
    // hasPendingProjectAutoSave check pass without the test's own action.
    return workspace.projectSession().hasPendingProjectAutoSave() ? QString() : path;
}

} // namespace
#include <functional>

// The window is fitted to two columns, the tree is hidden, and then it is shown again. The
// sidebar's share of the width is its width plus the divider's thickness, so hiding or showing it
// changes the window by that amount and leaves the columns alone.
TEST_F(WorkspaceTest, togglingTheTreeShrinksAndGrowsTheWindowByTheSidebar)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace(2400);
    QWidget* window = windows.back().get();
    workspace.resizeWindowForEditorColumns(2);
    // The sidebar's share is a double. The expected workspace width is ceil(sidebar + width of two
    // columns), so a fractional total rounds up to the next whole point.
    const double sidebar = workspace.currentSidebarWidth() + workspace.sidebarDividerThickness();
    EXPECT_EQ(workspace.width(), int(std::ceil(sidebar + workspace.editorColumns().widthOfEditorColumns(2))));
    EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 2);
    // The width is read from the top-level window, not the workspace, because toggling the tree
    // resizes the window itself.
    const int wide = window->width();

    workspace.toggleTree();
    EXPECT_FALSE(workspace.isSidebarShown());
    // The expected loss is int(sidebar), which truncates. For example, a share of 251.5 expects
    // the window to be exactly 251 narrower.
    EXPECT_EQ(window->width(), wide - int(sidebar)) << "the columns keep their width";
    EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 2);
    // Hiding the tree is also stored in user defaults as false under the sidebarVisible key.
    EXPECT_EQ(
        UserDefaults::standard().boolean(QStringLiteral("TollveraCode.Workspace.sidebarVisible")), false);

    workspace.toggleTree();
    EXPECT_EQ(window->width(), wide);
    // Showing the tree again brings back the same sidebar width, so the double sum compares
    // exactly equal to the value read before hiding.
    EXPECT_EQ(workspace.currentSidebarWidth() + workspace.sidebarDividerThickness(), sidebar);
}

TEST_F(WorkspaceTest, snappingFitsWholeColumnsButNeverBelowTheMinimumOrInFullScreen)
{
    preferences.maxEditors = 4;
    WorkspaceViewController& workspace = makeWorkspace(1600);
    QWidget* window = windows.back().get();
    // One column's width is the first editor's preferred width, rounded up. It is used to build a
    // window that is 2.5 columns wide.
    const double column = std::ceil(workspace.editorColumns().editors().front()->preferredWidth());
    const double sidebar = workspace.currentSidebarWidth() + workspace.sidebarDividerThickness();
    const int twoColumns = int(std::ceil(sidebar + workspace.editorColumns().widthOfEditorColumns(2)));

    // A window of sidebar + 2.5 columns snaps down to whole columns. With a 600-point column,
    // sidebar + 1500 becomes the two-column width and shows two editors.
    window->resize(int(sidebar + column * 2.5), window->height());
    workspace.snapWindowToEditorColumns();
    EXPECT_EQ(window->width(), twoColumns);
    EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 2);

    // A minimum width above two columns wins over the snap. A window at twoColumns + 60 stops at
    // twoColumns + 40 instead of dropping to twoColumns.
    window->setMinimumWidth(twoColumns + 40);
    window->resize(twoColumns + 60, window->height());
    workspace.snapWindowToEditorColumns();
    EXPECT_EQ(window->width(), twoColumns + 40);

    // The minimum is cleared first so it cannot affect the full-screen width.
    window->setMinimumWidth(0);
    window->showFullScreen();
    // Events are processed so the full-screen geometry is applied before its width is read.
    QCoreApplication::processEvents();
    const int fullWidth = window->width();
    // In full screen, neither a plain snap nor a snap after a sidebar resize changes the window's
    // width.
    workspace.snapWindowToEditorColumns();
    workspace.snapWindowAfterSidebarResize();
    EXPECT_EQ(window->width(), fullWidth);
}

TEST_F(WorkspaceTest, aDraggedTerminalDividerIsRecordedAndSchedulesTheProjectAutoSave)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    const QString path = openProjectWithNothingToSave(workspace, folder.path());
    ASSERT_FALSE(path.isEmpty());

    // The splitter is found by its object name, "EditorTerminalColumn0". Its handle 1 is the
    // divider between the first column's editor and its terminal.
    auto* split = workspace.findChild<QSplitter*>(QStringLiteral("EditorTerminalColumn0"));
    ASSERT_NE(split, nullptr);
    // The user drags the divider 150 points up.
    const double before = workspace.editorColumns().editors()[0]->height();
    QSplitterHandle* handle = split->handle(1);
    // The grip is at the handle's horizontal centre on its top edge. A press, a move 150 up and a
    // release at that point make one drag.
    const QPoint grip(handle->width() / 2, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 150));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 150));
    const double editorHeight = workspace.editorColumns().editors()[0]->height();
    // This is an ASSERT because the fraction check below divides this exact height by the split's
    // height.
    ASSERT_EQ(editorHeight, before - 150);
    EXPECT_TRUE(workspace.projectSession().hasPendingProjectAutoSave());
    // The recorded fraction is the editor's height over the split's height. For example, 450 of
    // 900 gives 0.5.
    EXPECT_DOUBLE_EQ(workspace.editorColumns().terminalSplitFraction(0), editorHeight / split->height());

    // Hidden terminals keep the position they had.
    workspace.toggleTerminal();
    // With the terminal hidden, the editor is given the whole height. Recording again must keep
    // the earlier fraction rather than 1.0.
    split->setSizes({split->height(), 0});
    workspace.editorColumns().recordTerminalDividerPositions();
    EXPECT_DOUBLE_EQ(workspace.editorColumns().terminalSplitFraction(0), editorHeight / split->height());
}

TEST_F(WorkspaceTest, theEditorKeepsItsMinimumHeightWhenTheWindowGetsLower)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    QWidget* window = windows.back().get();
    auto* split = workspace.findChild<QSplitter*>(QStringLiteral("EditorTerminalColumn0"));
    ASSERT_NE(split, nullptr);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    QWidget* terminal = workspace.editorColumns().terminalControllers()[0]->view();
    ASSERT_TRUE(terminal->isVisible());

    // The user drags the divider up until the editor is 320 high, then makes
    // the window as low as it goes.
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip(handle->width() / 2, 0);
    // up is the drag distance that leaves the editor 320 high. The ASSERT_GT check makes sure the
    // editor starts taller than that.
    const int up = editor->height() - 320;
    ASSERT_GT(up, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, up));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, up));
    ASSERT_EQ(editor->height(), 320);
    const int splitHeight = split->height();
    // Asking for a 1-point height lets the window's minimum decide how low it goes. Processing
    // events applies the new layout.
    window->resize(window->width(), 1);
    QCoreApplication::processEvents();
    // The editor may give up at most 40 of its 320 points. The split must still end lower than
    // before, and the editor's bottom edge must stay inside the split.
    EXPECT_GE(editor->height(), 280);
    EXPECT_LT(split->height(), splitHeight) << "the window did not get lower";
    EXPECT_LE(editor->geometry().bottom(), split->height()) << "the editor is cut off";
}

TEST_F(WorkspaceTest, aTerminalTabChangeSchedulesTheProjectAutoSave)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    const QString path = openProjectWithNothingToSave(workspace, folder.path());
    ASSERT_FALSE(path.isEmpty());

    // Adding a terminal tab asks for a project auto-save by itself, with no other edit.
    workspace.newTerminalTab();
    EXPECT_TRUE(workspace.projectSession().hasPendingProjectAutoSave());
    // The test waits up to 30 s for that save to finish before reading the file.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }, 30000));
    const ProjectLoadResult saved = ProjectStore::load(path);
    ASSERT_TRUE(saved.ok());
    ASSERT_FALSE(saved.project->terminalTabNames.empty());
    // The saved file keeps one name for each session of the first column's terminal, so the two
    // counts must match.
    EXPECT_EQ(saved.project->terminalTabNames[0].size(),
        workspace.editorColumns().terminalControllers()[0]->sessions().size());
}

TEST_F(WorkspaceTest, theFocusedEditorAndTerminalAreTheWindowsOwnWhileAnotherWindowIsActive)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& first = makeWorkspace(2400);
    // Two columns are laid out. Focusing the second editor's text makes index 1 both the focused
    // and the active editor.
    first.editorColumns().layoutEditorColumns(true, 2, false);
    first.editorColumns().editors()[1]->textView()->setFocus();
    ASSERT_EQ(first.editorColumns().focusedEditorIndex(), 1);
    ASSERT_EQ(first.editorColumns().activeEditorIndex(), 1);

    // A second window is made and activated. The first window still reports its own focused
    // editor, 1, and the new one reports 0.
    WorkspaceViewController& second = makeWorkspace(2400);
    windows.back()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(windows.back().get()));
    EXPECT_EQ(first.editorColumns().focusedEditorIndex(), 1);
    EXPECT_EQ(second.editorColumns().focusedEditorIndex(), 0);

    // A new terminal tab goes to the terminal holding the focus, not to the
    // active column's.
    first.editorColumns().focusTerminal(0);
    // focusTerminal(0) moves the focus to the first column's terminal, while the second column
    // stays the active editor.
    ASSERT_EQ(
        first.editorColumns().focusedTerminalController(), first.editorColumns().terminalControllers()[0]);
    const qsizetype left = first.editorColumns().terminalControllers()[0]->sessions().size();
    const qsizetype right = first.editorColumns().terminalControllers()[1]->sessions().size();
    // The new tab goes to the focused terminal: the left one gains a session and the right one
    // keeps its count.
    first.newTerminalTab();
    EXPECT_EQ(first.editorColumns().terminalControllers()[0]->sessions().size(), left + 1);
    EXPECT_EQ(first.editorColumns().terminalControllers()[1]->sessions().size(), right);
}

TEST_F(WorkspaceTest, eachCommandLeavesTheFocusWhereItsWorkGoesOn)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace(2400);
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    QWidget* window = windows.back().get();
    const std::vector<CodeEditorView*>& editors = workspace.editorColumns().editors();
    editors[0]->openFile(urlOf(writeFile(QStringLiteral("f.txt"), "a\nb\n")));
    editors[0]->textView()->setFocus();

    // Each step has a label, an action, and the widget expected to hold the focus afterwards.
    struct Step {
        const char* what;
        std::function<void()> run;
        QWidget* focus;
    };
    // The expected widgets are looked up when this array is built, before any step runs. Focusing
    // column 4 or terminal 3, which are not shown, must leave the focus where the step before left
    // it. The "new view" step opens the same file in editor 2 and focuses it.
    const Step steps[] = {
        {"find bar", [&] { workspace.showFindBar(FindBarMode::find); },
            workspace.findBar()->queryEditor->textView()},
        {"find bar closed", [&] { workspace.hideFindBar(); }, editors[0]->textView()},
        {"quick open", [&] { workspace.showQuickOpen(); },
            workspace.quickOpenView()->queryEditor->textView()},
        {"quick open closed", [&] { workspace.hideQuickOpen(); }, editors[0]->textView()},
        {"line prompt", [&] { workspace.showGotoLine(); }, workspace.gotoLineView()->lineEditor->textView()},
        {"line chosen", [&] { workspace.goToLine(workspace.gotoLineView(), 2); }, editors[0]->textView()},
        {"column 2", [&] { workspace.focusEditor(1); }, editors[1]->textView()},
        {"column 4 is not shown", [&] { workspace.focusEditor(3); }, editors[1]->textView()},
        {"terminal 1", [&] { workspace.editorColumns().focusTerminal(0); },
            workspace.editorColumns().terminalControllers()[0]->gridView()},
        {"terminal 3 is not shown", [&] { workspace.editorColumns().focusTerminal(2); },
            workspace.editorColumns().terminalControllers()[0]->gridView()},
        {"column 1", [&] { workspace.focusEditor(0); }, editors[0]->textView()},
        {"new view", [&] { workspace.newViewOfFile(); }, editors[1]->textView()},
    };
    // The steps run in order and each one is checked at once. A closed panel is expected to return
    // the focus to whatever held it before, so reordering the steps changes the expected widgets.
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(window->focusWidget(), step.focus) << step.what;
    }
    // The status line names the file and the editor, numbered from 1, that newViewOfFile used.
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Viewing f.txt in editor 2"));
}

TEST_F(WorkspaceTest, aDraggedSidebarIsStoredWithinItsLimitsAndTheColumnsKeepTheirWidth)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace(2400);
    workspace.resizeWindowForEditorColumns(2);
    // WorkspaceRootSplit is the top-level splitter. Its handle 1 is the divider between the
    // sidebar and the columns.
    auto* rootSplit = workspace.findChild<QSplitter*>(QStringLiteral("WorkspaceRootSplit"));
    ASSERT_NE(rootSplit, nullptr);

    // The user drags the divider 350 points to the right.
    QSplitterHandle* handle = rootSplit->handle(1);
    // The grip is at the handle's left edge, halfway down. The drag goes 350 points to the right.
    const QPoint grip(0, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(350, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(350, 0));
    // After the drag, both the stored default and the current sidebar width are 420.
    EXPECT_EQ(UserDefaults::standard().number(QStringLiteral("TollveraCode.Workspace.sidebarWidth")), 420);
    EXPECT_EQ(workspace.currentSidebarWidth(), 420);
    // The window grows so that the two columns keep their width: ceil(420 + divider + two
    // columns).
    EXPECT_EQ(workspace.width(),
        int(std::ceil(
            420 + workspace.sidebarDividerThickness() + workspace.editorColumns().widthOfEditorColumns(2))));
    EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 2);
}

TEST_F(WorkspaceTest, aWiderSidebarInAWindowThatCannotGrowShowsFewerColumns)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace(2400);
    workspace.resizeWindowForEditorColumns(2);
    ASSERT_EQ(workspace.editorColumns().visibleEditorCount(), 2);
    QWidget* window = windows.back().get();
    // Pinning the maximum width to the current width means the window cannot grow, so a wider
    // sidebar has to take its space from the columns.
    window->setMaximumWidth(window->width());

    auto* rootSplit = workspace.findChild<QSplitter*>(QStringLiteral("WorkspaceRootSplit"));
    QSplitterHandle* handle = rootSplit->handle(1);
    const QPoint grip(0, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip + QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(100, 0));
    // With the sidebar 100 points wider and the window fixed, only one column still fits.
    EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 1);
}
