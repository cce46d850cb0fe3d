// The editor columns of a window: how many are shown, which one is active,
// moving tabs between them and the questions panes ask about documents.
#include "WorkspaceFixture.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/TabDragRecord.h"
#include "terminal/TerminalViewController.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QSplitter>

#include <cmath>
#include <functional>
#include <vector>

namespace
{

// Counts the columns of the preferred width, rounded up, that fit, with one pixel between
// neighbours: n columns need n*column + n-1, so n = floor((width+1)/(column+1)). For example, a
// 500 column fits twice in 1001 (1002/501) and once in 1000.
int columnsFitting(const WorkspaceViewController& workspace, int width)
{
    const double column = std::ceil(workspace.editorColumns().editors().front()->preferredWidth());
    return int(std::floor((width + 1) / (column + 1)));
}

} // namespace

TEST_F(WorkspaceTest, maxEditorsLimitsThePanesAndTheColumnsFollowTheWidth)
{
    struct Case {
        qint64 maxEditors;
        int panes;
    };
    // A zero or negative maxEditors still gives one pane, 2 gives two, and 9 is capped at four
    // panes.
    for (const Case& c : {Case {0, 1}, Case {-3, 1}, Case {2, 2}, Case {9, 4}}) {
        preferences.maxEditors = c.maxEditors;
        WorkspaceViewController& workspace = makeWorkspace(200, false);
        EXPECT_EQ(int(workspace.editorColumns().editors().size()), c.panes) << c.maxEditors;
    }

    preferences.maxEditors = 4;
    // Four editors and a wide window, but as the message says, no more than three columns show
    // while the width is unknown.
    WorkspaceViewController& hidden = makeWorkspace(4000, false);
    EXPECT_EQ(hidden.editorColumns().visibleEditorCount(), 3)
        << "before the width is known at most three columns show";

    const double column = std::ceil(hidden.editorColumns().editors().front()->preferredWidth());
    // One and a half columns wide fits only one column.
    WorkspaceViewController& narrow = makeWorkspace(int(column * 1.5), true);
    EXPECT_EQ(narrow.editorColumns().visibleEditorCount(), 1);
    narrow.editorColumns().fittingEditorColumnCount(4, column * 2 + 1);
    // Two columns need twice the column width plus one pixel between them; one pixel less fits
    // only one.
    EXPECT_EQ(narrow.editorColumns().fittingEditorColumnCount(4, column * 2 + 1), 2);
    EXPECT_EQ(narrow.editorColumns().fittingEditorColumnCount(4, column * 2), 1);
    // Nine columns' worth of width is capped by the first argument, 4.
    EXPECT_EQ(narrow.editorColumns().fittingEditorColumnCount(4, column * 9), 4);
    // A width of 0 gives the full count asked for, 2.
    EXPECT_EQ(narrow.editorColumns().fittingEditorColumnCount(2, 0), 2);

    WorkspaceViewController& wide = makeWorkspace(int(column * 4 + 600), true);
    // Four columns plus 600 points of width: the shown count is the smaller of 4 and what
    // columnsFitting finds for the window's width.
    EXPECT_EQ(wide.editorColumns().visibleEditorCount(), std::min(4, columnsFitting(wide, wide.width())));

    preferences.maxEditors = 2;
    // With maxEditors at 2, only two columns show even though four would fit.
    WorkspaceViewController& two = makeWorkspace(int(column * 4 + 600), true);
    EXPECT_EQ(two.editorColumns().visibleEditorCount(), 2);
}

TEST_F(WorkspaceTest, focusHistoryKeepsEachColumnOnceMostRecentFirst)
{
    preferences.maxEditors = 3;
    WorkspaceViewController& workspace = makeWorkspace();
    // Three shown columns, so every editor below can become active.
    workspace.editorColumns().layoutEditorColumns(true, 3, false);
    ASSERT_EQ(workspace.editorColumns().visibleEditorCount(), 3);
    // Activating 0, 1, 0, 2 keeps each column once, newest first, giving 2, 0, 1: the second
    // activation of 0 moves it to the front instead of adding it again.
    for (int column : {0, 1, 0, 2})
        workspace.editorDidBecomeActive(workspace.editorColumns().editors()[size_t(column)]);
    EXPECT_EQ(workspace.editorColumns().editorFocusHistory(), (QList<int> {2, 0, 1}));
    EXPECT_EQ(workspace.editorColumns().activeEditorIndex(), 2);

    // A pane of a hidden column changes nothing.
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    EXPECT_EQ(workspace.editorColumns().activeEditorIndex(), 1) << "the active column disappeared";
    // Activating the hidden column's editor leaves the active index alone.
    workspace.editorDidBecomeActive(workspace.editorColumns().editors()[2]);
    EXPECT_EQ(workspace.editorColumns().activeEditorIndex(), 1);
}

TEST_F(WorkspaceTest, shrinkingTheColumnsAutosavesTheColumnsThatDisappear)
{
    preferences.maxEditors = 3;
    // Off while the columns are edited, so only the shrinking saves.
    preferences.autoSaveOnFocusLoss = false;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 3, false);
    QStringList paths;
    // Each column's file is written as "old" and then gets unsaved text in front.
    for (int i = 0; i < 3; ++i) {
        paths.append(writeFile(QStringLiteral("f%1.txt").arg(i), "old"));
        CodeEditorView* editor = workspace.editorColumns().editors()[size_t(i)];
        editor->openFile(urlOf(paths.last()));
        editor->textView()->insertText(QStringLiteral("new "));
    }
    // Column 2 is made active, so shrinking to one column hides the active column along with
    // column 1.
    workspace.editorDidBecomeActive(workspace.editorColumns().editors()[2]);
    preferences.autoSaveOnFocusLoss = true;
    // Columns 1 and 2 disappear and are saved; column 0 stays shown and becomes active.
    workspace.editorColumns().layoutEditorColumns(true, 1, false);
    waitForDocumentSaves();
    EXPECT_EQ(workspace.editorColumns().activeEditorIndex(), 0);
    // Column 0 still shows its file, so its unsaved text is not written and the file stays "old".
    EXPECT_EQ(testsupport::readFile(paths[0]), QByteArray("old"));
    EXPECT_TRUE(testsupport::readFile(paths[1]).startsWith("new"));
    EXPECT_TRUE(testsupport::readFile(paths[2]).startsWith("new"));
}

TEST_F(WorkspaceTest, movingTheActiveTabToAnotherShownColumn)
{
    preferences.maxEditors = 3;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    CodeEditorView* left = workspace.editorColumns().editors()[0];
    CodeEditorView* right = workspace.editorColumns().editors()[1];

    workspace.moveActiveTabToEditor(left, 1);
    EXPECT_EQ(tabPaths(*right), QStringList {QStringLiteral("untitled")}) << "a pristine untitled tab stays";

    left->openFile(urlOf(writeFile(QStringLiteral("a.txt"), "a")));
    left->openFile(urlOf(writeFile(QStringLiteral("b.txt"), "b")));
    // Column 0 is the tab's own column and column 2 is hidden with two columns shown, so both
    // moves change nothing.
    workspace.moveActiveTabToEditor(left, 0);
    workspace.moveActiveTabToEditor(left, 2);
    EXPECT_EQ(tabPaths(*left), (QStringList {QStringLiteral("a.txt"), QStringLiteral("b.txt")}))
        << "its own column and a hidden column take nothing";

    // The active tab is b.txt, the last one opened; it moves to the right column and becomes
    // active there.
    workspace.moveActiveTabToEditor(left, 1);
    EXPECT_EQ(tabPaths(*left), QStringList {QStringLiteral("a.txt")});
    EXPECT_EQ(tabPaths(*right).last(), QStringLiteral("b.txt"));
    EXPECT_EQ(right->activeTab().document()->url().fileName(), QStringLiteral("b.txt"));
}

TEST_F(WorkspaceTest, documentsAreSharedAcrossColumnsAndCountedByIdentity)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    const QUrl url = urlOf(writeFile(QStringLiteral("shared.txt"), "x"));
    CodeEditorView* left = workspace.editorColumns().editors()[0];
    CodeEditorView* right = workspace.editorColumns().editors()[1];
    left->openFile(url);
    // Shown in one column only, the document is not shown elsewhere.
    EXPECT_FALSE(workspace.isDocumentShownElsewhere(left, &left->activeDocument()));
    right->openFile(url);
    // The same url in both columns opens one shared document object, so identity, not the url, is
    // what the checks compare.
    EXPECT_EQ(&left->activeDocument(), &right->activeDocument());
    // findOpenDocument hands back that same object.
    EXPECT_EQ(workspace.findOpenDocument(url).get(), &left->activeDocument());
    EXPECT_TRUE(workspace.isDocumentShownElsewhere(left, &left->activeDocument()));
    EXPECT_TRUE(workspace.isDocumentShownElsewhere(right, &left->activeDocument()));

    // Closing a modified tab shown in the other column asks nothing.
    left->textView()->insertText(QStringLiteral("changed "));
    // Closing a modified tab whose document the right column still shows raises no alert in the
    // fixture's dialogs.
    left->tabOperations().closeTab(left->activeTabIndex());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // Once the left tab is closed, the right column is the only one showing the document.
    EXPECT_FALSE(workspace.isDocumentShownElsewhere(right, &right->activeDocument()));
}

TEST_F(WorkspaceTest, treeRenamesAndDeletionsReachEveryColumn)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    const QString oldPath = writeFile(QStringLiteral("a.txt"), "a");
    const QString newPath = QDir(folder.path()).filePath(QStringLiteral("b.txt"));
    // Both columns open the same file.
    for (CodeEditorView* editor : workspace.editorColumns().editors())
        editor->openFile(urlOf(oldPath));
    // The file is renamed on disk before the notification, so the tabs can follow it to the new
    // path.
    ASSERT_TRUE(QFile::rename(oldPath, newPath));
    // A single notification updates the tabs of both columns and reports the new name.
    workspace.projectTreeDidRenameItem(urlOf(oldPath), urlOf(newPath));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Renamed to b.txt"));
    for (CodeEditorView* editor : workspace.editorColumns().editors())
        EXPECT_EQ(tabPaths(*editor), QStringList {QStringLiteral("b.txt")});

    // Tabs of a deleted file close, but not while the document holds
    // unsaved text: that stays open, modified, so it can be saved elsewhere.
    const QString otherPath = writeFile(QStringLiteral("c.txt"), "c");
    workspace.editorColumns().editors()[0]->openFile(urlOf(otherPath));
    CodeEditorView* right = workspace.editorColumns().editors()[1];
    right->textView()->insertText(QStringLiteral("typed "));
    ASSERT_TRUE(QFile::remove(newPath));
    // The right column's tab for the deleted file stays open and modified, so its text can still
    // be saved.
    workspace.projectTreeDidDeleteItem(urlOf(newPath));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Deleted b.txt"));
    EXPECT_EQ(tabPaths(*right), QStringList {QStringLiteral("b.txt")});
    EXPECT_TRUE(right->activeDocument().isModified());

    // c.txt holds no unsaved text, so deleting it removes its tab from the left column.
    ASSERT_TRUE(QFile::remove(otherPath));
    workspace.projectTreeDidDeleteItem(urlOf(otherPath));
    EXPECT_FALSE(tabPaths(*workspace.editorColumns().editors()[0]).contains(QStringLiteral("c.txt")));
}

TEST_F(WorkspaceTest, aTabDraggedOntoAnotherColumnMovesThere)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    CodeEditorView* left = workspace.editorColumns().editors()[0];
    CodeEditorView* right = workspace.editorColumns().editors()[1];
    left->openFile(urlOf(writeFile(QStringLiteral("a.txt"), "a")));
    left->openFile(urlOf(writeFile(QStringLiteral("b.txt"), "b")));

    // A drag token for the second tab, b.txt.
    const std::optional<QString> token = left->tabOperations().makeDragToken(1);
    ASSERT_TRUE(token.has_value());
    // The mime data carries the token as a real tab drag would.
    std::unique_ptr<QMimeData> data(makeEditorTabMimeData(*token));
    // The point lies inside the right column's tab strip, mapped into the right editor's
    // coordinates because the events are sent to that editor.
    const QPoint at = right->tabStrip()->mapTo(right, QPoint(2, 12));
    // Enter comes before drop, as in a real drag.
    QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &enter);
    QDropEvent drop(QPointF(at), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(tabPaths(*left), QStringList {QStringLiteral("a.txt")});
    EXPECT_EQ(tabPaths(*right), QStringList {QStringLiteral("b.txt")}) << "the pristine tab gives way";
}

TEST_F(WorkspaceTest, projectBackgroundsFallBackToTheThemeUnlessTheFileHasItsOwnSwatch)
{
    preferences.maxEditors = 3;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 3, false);
    ASSERT_TRUE(preferences.colorSwatches.contains(QStringLiteral("red")));
    const QColor red = preferences.colorSwatches.value(QStringLiteral("red"));
    const QColor theme = preferences.theme.background;

    // One swatch name per column: a known swatch, an empty name and an unknown name. The last two
    // fall back to the theme background.
    workspace.editorColumns().applyEditorBackgrounds(
        {QStringLiteral("red"), QString(), QStringLiteral("no such swatch")});
    const std::vector<CodeEditorView*>& editors = workspace.editorColumns().editors();
    EXPECT_EQ(editors[0]->textView()->backgroundColor(), red);
    EXPECT_EQ(editors[1]->textView()->backgroundColor(), theme);
    EXPECT_FALSE(editors[1]->backgroundSwatchName().has_value()) << "an empty name is none";
    EXPECT_EQ(editors[2]->textView()->backgroundColor(), theme);

    // A swatch stored for the active file wins over the pane's.
    editors[2]->openFile(urlOf(writeFile(QStringLiteral("own.txt"), "own")));
    // A swatch stored for the file wins over the pane's unknown name, so column 2 turns red.
    editors[2]->setFileBackgroundSwatch(QStringLiteral("red"));
    workspace.editorColumns().applyEditorBackgrounds(
        {QStringLiteral("red"), QString(), QStringLiteral("no such swatch")});
    EXPECT_EQ(editors[2]->textView()->backgroundColor(), red);
}

TEST_F(WorkspaceTest, aWindowWidenedToFourColumnsShowsTheEditorOfEachColumn)
{
    // As the user builds it: the window opens one column wide, the window
    // manager makes it four columns wide and tall, then each further column
    // is focused with its key (Ctrl+2 ... Ctrl+4) and gets a file handed over.
    preferences.maxEditors = 4;
    WorkspaceViewController& workspace = makeWorkspace(1200, false);
    WorkspaceEditorColumns& columns = workspace.editorColumns();
    QWidget* window = windows.back().get();
    // Width for count columns plus the sidebar and its divider, rounded up; 20 points are added
    // when it is used.
    const auto columnsWidth = [&](int count) {
        return int(std::ceil(workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
            + columns.widthOfEditorColumns(count)));
    };
    window->resize(columnsWidth(1) + 20, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(eventually([&] { return columns.visibleEditorCount() == 1; }));
    // Four columns wide and 1280 tall, so each column has room for its editor and terminal.
    window->resize(columnsWidth(4) + 20, 1280);
    ASSERT_TRUE(eventually([&] { return columns.visibleEditorCount() == 4; }));
    for (int column = 1; column < 4; ++column) {
        // Qt's digit keys are consecutive, so Key_1 + column is Key_2 for column 1, and so on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(Qt::Key_1 + column), Qt::ControlModifier);
        ASSERT_TRUE(eventually([&] { return columns.activeEditorIndex() == column; })) << column;
        // The file opens in the column just made active, which the tab check below relies on.
        workspace.openURLs({urlOf(writeFile(QStringLiteral("c%1.txt").arg(column), "text\n"))});
        QCoreApplication::processEvents();
    }
    QTest::qWait(50);
    for (int column = 0; column < 4; ++column) {
        const CodeEditorView* editor = columns.editors()[size_t(column)];
        const QWidget* terminal = columns.terminalControllers()[size_t(column)]->view();
        // Each editor takes more than half of the 1280 height, while its terminal still gets some.
        EXPECT_GT(editor->height(), 1280 / 2) << "column " << column;
        EXPECT_GT(terminal->height(), 0) << "column " << column;
        if (column > 0) {
            EXPECT_EQ(tabPaths(*editor).last(), QStringLiteral("c%1.txt").arg(column));
        }
    }
}

namespace
{

// The editors' heights of the shown columns, left to right.
std::vector<int> editorHeights(const WorkspaceEditorColumns& columns)
{
    std::vector<int> heights;
    for (int i = 0; i < columns.visibleEditorCount(); ++i)
        heights.push_back(columns.editors()[size_t(i)]->height());
    return heights;
}

} // namespace

TEST_F(WorkspaceTest, aColumnShownAgainTakesTheHeightOfAFreshWindowOrTheUsersOwn)
{
    preferences.maxEditors = 2;
    // Window width for count columns: sidebar, divider and columns rounded up, plus 20.
    const auto windowWidth = [&](WorkspaceViewController& workspace, int count) {
        return int(std::ceil(workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
                   + workspace.editorColumns().widthOfEditorColumns(count)))
            + 20;
    };
    // Processes events before and after a short wait, so layout queued by the resize has landed
    // before heights are read.
    const auto settleAt = [&](QWidget* window, QSize size) {
        window->resize(size);
        QCoreApplication::processEvents();
        QTest::qWait(20);
        QCoreApplication::processEvents();
    };
    // This workspace is only used to measure the three window sizes.
    WorkspaceViewController& probe = makeWorkspace(1200, false);
    const QSize tall(windowWidth(probe, 2), 1100);
    const QSize lower(windowWidth(probe, 2), 900);
    const QSize narrow(windowWidth(probe, 1), 800);
    // What a window opened at a size shows there.
    const auto freshHeights = [&](QSize size) {
        // Each call makes a window at that size and reads its editor heights.
        WorkspaceViewController& fresh = makeWorkspace(size.width(), false);
        QWidget* window = windows.back().get();
        window->resize(size);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        settleAt(window, size);
        return editorHeights(fresh.editorColumns());
    };
    const std::vector<int> freshTall = freshHeights(tall);
    const std::vector<int> freshLower = freshHeights(lower);
    // Both sizes show two columns, and their heights must differ, or the cases could not tell them
    // apart.
    ASSERT_EQ(freshTall.size(), 2u);
    ASSERT_EQ(freshLower.size(), 2u);
    ASSERT_NE(freshTall, freshLower);

    // Writes a settings file with one editor entry and reloads it, so a font size change reaches
    // the columns.
    const auto reload = [&](WorkspaceViewController& workspace, const QByteArray& editor) {
        testsupport::writeFile(
            PreferencesStore::settingsFileURL(), "{\n  editor: {\n    " + editor + "\n  }\n}\n");
        workspace.reloadSettings();
        QCoreApplication::processEvents();
    };
    struct Case {
        const char* what;
        std::function<void(WorkspaceViewController&, QWidget*)> change;
        QSize back;
        const std::vector<int>& expected;
    };
    // Each case hides column 1 or squeezes the window, then returns to back; the heights must then
    // equal a fresh window's at that size.
    const Case cases[] = {
        {"shrunk to one column, widened again",
            [&](WorkspaceViewController&, QWidget* window) {
                // Passes through an in-between size before narrowing to one column.
                settleAt(window, {tall.width() - 100, 1000});
                settleAt(window, narrow);
            },
            tall, freshTall},
        {"shrunk to one column, widened to a lower size",
            [&](auto&, QWidget* window) { settleAt(window, narrow); }, lower, freshLower},
        {"made as low as it goes",
            [&](auto&, QWidget* window) {
                // One point tall squeezes the columns as far as the window allows.
                settleAt(window, {tall.width(), 1});
            },
            tall, freshTall},
        {"a font change hid a column and showed it again",
            [&](WorkspaceViewController& workspace, QWidget*) {
                // At font size 40, only one column fits the width.
                reload(workspace, "fontSize: 40");
                ASSERT_EQ(workspace.editorColumns().visibleEditorCount(), 1);
                reload(workspace, "fontSize: 13");
            },
            tall, freshTall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts a new window at the tall size and checks it matches a fresh one before
        // the change.
        WorkspaceViewController& workspace = makeWorkspace(tall.width(), false);
        QWidget* window = windows.back().get();
        window->resize(tall);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        settleAt(window, tall);
        ASSERT_EQ(editorHeights(workspace.editorColumns()), freshTall);
        c.change(workspace, window);
        settleAt(window, c.back);
        EXPECT_EQ(editorHeights(workspace.editorColumns()), c.expected);
        // Nothing the user chose: the project keeps no split of its own.
        for (const double fraction : workspace.editorColumns().terminalSplitFractionsForProject())
            EXPECT_EQ(fraction, -1);
        // Drops the window and clears stored defaults, so the next case starts from nothing kept.
        windows.pop_back();
        UserDefaults::standard().clear();
    }

    // A divider the user dragged comes back where the user left it at that
    // size, and that is the split the project keeps.
    WorkspaceViewController& workspace = makeWorkspace(tall.width(), false);
    WorkspaceEditorColumns& columns = workspace.editorColumns();
    QWidget* window = windows.back().get();
    window->resize(tall);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settleAt(window, tall);
    auto* split = workspace.findChild<QSplitter*>(QStringLiteral("EditorTerminalColumn1"));
    ASSERT_NE(split, nullptr);
    // The handle between column 1's editor and its terminal; dragging it up 150 points shrinks the
    // editor.
    QSplitterHandle* handle = split->handle(1);
    const QPoint grip(handle->width() / 2, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, 150));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 150));
    const int chosen = columns.editors()[1]->height();
    // The editor gives up exactly the 150 points dragged.
    ASSERT_EQ(chosen, freshTall[1] - 150);
    // The split the project should keep: the editor's share of the splitter's height.
    const double fraction = double(chosen) / split->height();
    // Narrow hides column 1, and tall shows it again.
    settleAt(window, narrow);
    ASSERT_EQ(columns.visibleEditorCount(), 1);
    settleAt(window, tall);
    // Column 0 keeps a fresh window's height, while column 1 gets back the height the user chose.
    EXPECT_EQ(editorHeights(columns), (std::vector<int> {freshTall[0], chosen}));
    std::vector<double> kept = columns.terminalSplitFractionsForProject();
    ASSERT_GE(kept.size(), 2u);
    // Only column 1 keeps a fraction; column 0 and every entry after column 1 stay at -1.
    EXPECT_EQ(kept[0], -1);
    EXPECT_DOUBLE_EQ(kept[1], fraction);
    kept.erase(kept.begin(), kept.begin() + 2);
    EXPECT_EQ(kept, std::vector<double>(kept.size(), -1));
}
