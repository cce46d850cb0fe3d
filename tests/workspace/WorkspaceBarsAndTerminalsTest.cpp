// The workspace's find bar and line prompt, and the terminal rows under its
// editor columns.
#include "WorkspaceFixture.h"

#include "editor/document/DocumentFile.h"
#include "project/ProjectStore.h"
#include "settings/UserDefaults.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewController.h"

#include <QApplication>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

#include <cmath>

TEST_F(WorkspaceTest, theFindBarGrowsAndShrinksTheWindowByItsRows)
{
    // The window just made is the last entry of the fixture's windows list.
    WorkspaceViewController& workspace = makeWorkspace(1600);
    QWidget* window = windows.back().get();
    // A window at the top of its screen, with room below it for every bar.
    window->resize(window->width(), 450);
    window->move(0, 0);
    // At least 98 points must lie below the frame, the three-row bar's height, so the screen edge
    // never limits the growth in this test.
    ASSERT_GE(window->screen()->availableGeometry().bottom() - window->frameGeometry().bottom(), 98);
    // Every mode is compared with this starting height, because each must add exactly its own bar
    // height to the window.
    const int start = window->height();
    // One, two or three rows: 38, 68 or 98 points when the fields' font
    // fits 26-point rows, taller rows otherwise; the editors keep their size.
    const int editorHeight = workspace.editorColumns().editors()[0]->height();
    FindBar* bar = workspace.findBar();
    // Each extra row adds the row height plus 4 points of spacing; with 26-point rows, that is 38
    // becoming 68.
    EXPECT_EQ(bar->heightForMode(FindBarMode::findReplace) - bar->heightForMode(FindBarMode::find),
        bar->rowHeight() + 4);
    // find comes again at the end, so the loop also checks that going from three rows back to one
    // shrinks the window.
    for (FindBarMode mode :
        {FindBarMode::find, FindBarMode::findReplace, FindBarMode::projectFindReplace, FindBarMode::find}) {
        workspace.showFindBar(mode);
        // Processing events lets the queued resize and layout land before the heights are read.
        QCoreApplication::processEvents();
        EXPECT_EQ(window->height(), start + bar->heightForMode(mode));
        EXPECT_EQ(bar->height(), bar->heightForMode(mode));
        // The bar's height goes onto the window rather than coming out of the editor.
        EXPECT_EQ(workspace.editorColumns().editors()[0]->height(), editorHeight);
    }
    // Back in plain find mode, the replace row is hidden inside the bar.
    EXPECT_FALSE(workspace.findBar()->replaceRow->isVisibleTo(workspace.findBar()));

    // Escape in an editor closes the bar and gives the height back.
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->textView()->setFocus();
    // Escape reaches the editor's text view, which has focus, not the bar.
    QTest::keyClick(editor->textView(), Qt::Key_Escape);
    EXPECT_TRUE(workspace.findBar()->isHidden());
    EXPECT_EQ(window->height(), start);
}

TEST_F(WorkspaceTest, escapeClosesTheShownFindBarFromAnEditorOrAFieldAndIsTheEditorsOtherwise)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    FindBar* bar = workspace.findBar();
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    TollveraTextView* view = editor->textView();
    view->insertText(QStringLiteral("one two three"));
    // Location 4 with length 3 selects "two" in "one two three".
    const TextRange two {4, 3};

    // From the editor, with or without the keypad flag: the bar closes and
    // the selection stays; a modified Escape is not the bar's.
    for (const Qt::KeyboardModifiers modifiers :
        {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::KeypadModifier)}) {
        // The bar is shown again and the selection set again on each round, so Escape always meets
        // a shown bar and a selection it must leave alone.
        workspace.showFindBar(FindBarMode::find);
        view->setFocus();
        view->setSelectedRange(two);
        QTest::keyClick(view, Qt::Key_Escape, modifiers);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(view->selectedRange(), two);
    }
    // Ctrl+Escape is not taken by the bar, which stays shown.
    workspace.showFindBar(FindBarMode::find);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Escape, Qt::ControlModifier);
    EXPECT_FALSE(bar->isHidden());

    // From any field of the bar: it closes and the editor has the focus again.
    for (const FindBarMode mode : {FindBarMode::findReplace, FindBarMode::projectFindReplace}) {
        workspace.showFindBar(mode);
        // findReplace shows a replacement field and projectFindReplace a location field; Escape
        // from either must hand focus back to the editor view.
        CodeEditorView* field
            = mode == FindBarMode::findReplace ? bar->replacementEditor : bar->locationEditor;
        field->textView()->setFocus();
        QTest::keyClick(field->textView(), Qt::Key_Escape);
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(QApplication::focusWidget(), view);
    }

    // With the bar hidden, Escape is the editor's own key: it deselects.
    view->setSelectedRange(two);
    // Escape collapses the selection to its start: location 4, length 0.
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(view->selectedRange(), (TextRange {4, 0}));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(WorkspaceTest, theFindBarNeverGrowsTheWindowPastTheBottomOfTheScreen)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    QWidget* window = windows.back().get();
    window->resize(window->width(), 450);
    const QRect screen = window->screen()->availableGeometry();
    // 20 pixels between the window and the bottom of the screen.
    window->move(0, 0);
    // The first move gives a known place from which the distance between the window's top and its
    // frame's bottom is measured. The window is then placed so that its frame ends 20 points above
    // the screen's usable bottom.
    window->move(0, screen.bottom() - 20 - (window->frameGeometry().bottom() - window->y()));
    ASSERT_EQ(screen.bottom() - window->frameGeometry().bottom(), 20);
    // Kept so the test can check that hiding the bar restores exactly this geometry.
    const QRect start = window->geometry();
    // The splitter named for column 0 is found by its object name; its height shows how much of
    // the bar's height was taken from inside the window.
    auto* column = workspace.findChild<QSplitter*>(QStringLiteral("EditorTerminalColumn0"));
    ASSERT_NE(column, nullptr);
    const int columnHeight = column->height();
    FindBar* bar = workspace.findBar();

    for (FindBarMode mode : {FindBarMode::find, FindBarMode::projectFindReplace, FindBarMode::findReplace}) {
        workspace.showFindBar(mode);
        QCoreApplication::processEvents();
        // The window grows only by the 20 points left, its frame stopping at the screen's bottom,
        // and its top does not move.
        EXPECT_EQ(window->frameGeometry().bottom(), screen.bottom());
        EXPECT_EQ(window->geometry().top(), start.top());
        // The recorded growth is those 20 points, whichever mode is shown, so hiding can give back
        // exactly that.
        EXPECT_EQ(workspace.windowGrowthForFindBar(), 20);
        // The column gives up the rest of the bar's height.
        EXPECT_EQ(column->height(), columnHeight - (bar->heightForMode(mode) - 20));
    }
    // Hiding restores the first geometry and resets the recorded growth to 0.
    workspace.hideFindBar();
    EXPECT_EQ(window->geometry(), start);
    EXPECT_EQ(workspace.windowGrowthForFindBar(), 0);
}

TEST_F(WorkspaceTest, findBarActionsWorkOnTheActiveEditor)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    // With no earlier query, find-again only reports it in the status line.
    workspace.findAgain();
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("No previous search"));

    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->openFile(urlOf(writeFile(QStringLiteral("f.txt"), "one two one")));
    workspace.showFindBar(FindBarMode::findReplace);
    FindBar* bar = workspace.findBar();
    bar->queryEditor->textView()->insertText(QStringLiteral("three"));
    // Finding finishes later; eventually polls until the editor stops finding before the status is
    // read.
    workspace.findBarFindNext(bar);
    ASSERT_TRUE(eventually([&] { return !editor->isFinding(); }));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("No match for \"three\""));

    // Selecting all first makes the insert replace the field's whole content.
    bar->queryEditor->textView()->selectAll();
    bar->queryEditor->textView()->insertText(QStringLiteral("one"));
    bar->replacementEditor->textView()->insertText(QStringLiteral("1"));
    // Replacing "one" by "1" changes both matches in "one two one", and the status counts them.
    workspace.findBarReplaceAll(bar);
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Replaced 2 matches"));
    EXPECT_EQ(editor->textView()->string(), QStringLiteral("1 two 1"));
}

TEST_F(WorkspaceTest, goToLinePutsTheCaretAtTheLineStart)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    // The three lines start at offsets 0, 2 and 5 of "a\nbb\nccc".
    editor->openFile(urlOf(writeFile(QStringLiteral("l.txt"), "a\nbb\nccc")));
    workspace.showGotoLine();
    EXPECT_FALSE(workspace.gotoLineView()->isHidden());
    workspace.goToLine(workspace.gotoLineView(), 2);
    EXPECT_TRUE(workspace.gotoLineView()->isHidden());
    EXPECT_EQ(editor->textView()->selectedRange().location, 2);
    workspace.goToLine(workspace.gotoLineView(), 99);
    EXPECT_EQ(editor->textView()->selectedRange().location, 5) << "past the end: the last line";
}

TEST_F(WorkspaceTest, dividerPositionsComeFromTheProjectOnceThenFromWhatWasRecorded)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    struct Case {
        double fraction;
        double height;
        double position;
    };
    // A fraction of 0.5 at height 600 gives 300, and 1.5 is capped at the full 600. A fraction of
    // -1 gives 410 at height 600 and 0 at height 120.
    for (const Case& c :
        {Case {0.5, 600, 300}, Case {1.5, 600, 600}, Case {-1, 600, 410}, Case {-1, 120, 0}}) {
        TollveraProject project;
        project.terminalSplitFractions = {c.fraction};
        // Each case restores a new project just before asking, so that project's fraction is the
        // one applied.
        workspace.restoreLayoutValues(project);
        EXPECT_EQ(workspace.editorColumns().terminalDividerPosition(0, c.height), c.position)
            << c.fraction << " " << c.height;
    }
    // A position set directly then wins over the restored fraction: 250 is returned rather than
    // 410.
    workspace.editorColumns().setTerminalDividerPosition(0, 250);
    EXPECT_EQ(workspace.editorColumns().terminalDividerPosition(0, 600), 250) << "the fraction is used once";
}

namespace
{

// Joins the row's cells, one UCS-4 code point each, and trims the blank cells that pad the row at
// either end.
QString screenRowText(const TerminalEmulator& emulator, int row)
{
    QString text;
    for (const TerminalCell& cell : emulator.screenRow(row))
        text += QString::fromUcs4(&cell.character, 1);
    return text.trimmed();
}

} // namespace

TEST_F(WorkspaceTest, onlyTheTerminalsOfShownColumnsStartAShell)
{
    // Four editors exist, though the window below shows fewer columns at first.
    preferences.maxEditors = 4;
    WorkspaceViewController& workspace = makeWorkspace(2400, false);
    QWidget* window = windows.back().get();
    // Width for count columns: the sidebar, its divider and the columns, rounded up. The callers
    // add 20 points on top.
    const auto columnsWidth = [&](int count) {
        return int(std::ceil(workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
            + workspace.editorColumns().widthOfEditorColumns(count)));
    };
    // Indices of the terminal controllers whose view is loaded and whose first session has
    // started.
    const auto started = [&] {
        QList<int> columns;
        for (size_t i = 0; i < workspace.editorColumns().terminalControllers().size(); ++i) {
            TerminalViewController* terminal = workspace.editorColumns().terminalControllers()[i];
            if (terminal->isViewLoaded() && !terminal->sessions().isEmpty()
                && terminal->sessions()[0]->started)
                columns.append(int(i));
        }
        return columns;
    };
    // Room for one column only, so only column 0's terminal may start.
    window->resize(columnsWidth(1) + 20, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(eventually([&] { return started() == QList<int> {0}; })) << started().size();
    // A short wait, so a late start in a hidden column would show up in the check that follows.
    QTest::qWait(100);
    EXPECT_EQ(started(), QList<int> {0});

    // A column that shows later starts its own shell.
    window->resize(columnsWidth(2) + 20, 800);
    ASSERT_TRUE(eventually([&] { return workspace.editorColumns().visibleEditorCount() == 2; }));
    EXPECT_TRUE(eventually([&] { return started() == (QList<int> {0, 1}); })) << started().size();
}

TEST_F(WorkspaceTest, debuggerOutputReachesTheActiveTerminalWithOneLineBreakEach)
{
    // Hidden terminals start no shell, so nothing else writes to the screen.
    UserDefaults::standard().setValue(QStringLiteral("TollveraCode.Workspace.terminalVisible"), false);
    WorkspaceViewController& workspace = makeWorkspace(1600);
    TerminalViewController* terminal = workspace.editorColumns().activeTerminalController();
    ASSERT_NE(terminal, nullptr);
    ASSERT_NE(terminal->activeSession(), nullptr);
    TerminalEmulator& emulator = terminal->activeSession()->emulator;
    // Both "\r\n" and a bare "\n" end exactly one line: three rows. The cursor stays on row 2
    // because "third" has no line break after it.
    workspace.printToActiveTerminal(QStringLiteral("first\r\nsecond\nthird"));
    EXPECT_EQ(screenRowText(emulator, 0), QStringLiteral("first"));
    EXPECT_EQ(screenRowText(emulator, 1), QStringLiteral("second"));
    EXPECT_EQ(screenRowText(emulator, 2), QStringLiteral("third"));
    EXPECT_EQ(emulator.cursorY(), 2);
}

TEST_F(WorkspaceTest, terminalTabsAndSplitsTravelThroughTheProjectFile)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace(2400);
    TollveraProject project;
    // Column 0 has split 0.25 and two named tabs, with swatches of empty and "Red". Column 1 has
    // no split (-1), one tab with an empty name, and no swatch list.
    project.terminalSplitFractions = {0.25, -1};
    project.terminalTabNames = {{QStringLiteral("build"), QStringLiteral("logs")}, {QStringLiteral("")}};
    project.terminalTabSwatches = {{QString(), QStringLiteral("Red")}};
    const QString path = QDir(folder.path()).filePath(QStringLiteral("t.tollveracode"));
    // Saving and then opening the file sends these values through ProjectStore, so they must
    // survive the file format.
    ASSERT_TRUE(ProjectStore::save(project, path).ok);
    workspace.projectSession().openProjectFile(urlOf(path));
    // Opening the project gives column 0 one session per stored tab name.
    ASSERT_EQ(workspace.editorColumns().terminalControllers()[0]->sessions().size(), 2);
    EXPECT_EQ(
        workspace.editorColumns().terminalControllers()[0]->sessions()[1]->name, QStringLiteral("logs"));
    EXPECT_EQ(workspace.editorColumns().terminalControllers()[0]->sessions()[1]->backgroundSwatch,
        QStringLiteral("Red"));

    // gatherProject builds a project back from the open workspace; column 0's names and swatches
    // must match what was saved.
    const TollveraProject gathered = workspace.projectSession().gatherProject(true);
    ASSERT_GE(gathered.terminalTabNames.size(), 2u);
    EXPECT_EQ(gathered.terminalTabNames[0], (QStringList {QStringLiteral("build"), QStringLiteral("logs")}));
    EXPECT_EQ(gathered.terminalTabSwatches[0], (QStringList {QString(), QStringLiteral("Red")}));
}

TEST_F(WorkspaceTest, inEditorReplaceAllIsOneUndoAndFailuresLeaveTheTextAlone)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->openFile(urlOf(writeFile(QStringLiteral("r.txt"), "one two one")));
    workspace.showFindBar(FindBarMode::findReplace);
    FindBar* bar = workspace.findBar();
    // Selecting all first makes setField replace the field's whole content.
    const auto setField = [](CodeEditorView* field, const QString& text) {
        field->textView()->selectAll();
        field->textView()->insertText(text);
    };
    // Regular expressions stay on for everything below.
    bar->regexButton->setChecked(true);

    // A bad pattern reads the same for each action; a pattern matching only
    // empty strings is no match.
    struct Case {
        QString query;
        QString status;
    };
    // "(one" has an unclosed group and is invalid. "x*" matches only empty strings in this text,
    // which counts as no match.
    for (const Case& c : {Case {QStringLiteral("(one"), QStringLiteral("Invalid regular expression")},
             Case {QStringLiteral("x*"), QStringLiteral("No match for \"x*\"")}}) {
        setField(bar->queryEditor, c.query);
        // Find next, replace next and replace all each run with the same query and must report the
        // same status.
        for (const auto action : {&WorkspaceViewController::findBarFindNext,
                 &WorkspaceViewController::findBarReplaceNext, &WorkspaceViewController::findBarReplaceAll}) {
            // Clearing the status first makes each check see this action's message, not one left
            // by the previous action.
            workspace.showStatus(QString());
            (workspace.*action)(bar);
            ASSERT_TRUE(eventually([&] { return !editor->isFinding() && !editor->isReplacingAll(); }));
            EXPECT_EQ(workspace.statusLineText(), c.status) << c.query.toStdString();
        }
        // After all three actions, the text is unchanged and not marked modified.
        EXPECT_EQ(editor->textView()->string(), QStringLiteral("one two one"));
        EXPECT_FALSE(editor->activeDocument().isModified());
    }

    // Group 1 captures "n", and $1 puts it back, so "one two one" becomes "n two n"; one undo
    // restoring all of it shows replace-all is a single undo step.
    setField(bar->queryEditor, QStringLiteral("o(n)e"));
    setField(bar->replacementEditor, QStringLiteral("$1"));
    workspace.findBarReplaceAll(bar);
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Replaced 2 matches"));
    EXPECT_EQ(editor->textView()->string(), QStringLiteral("n two n"));
    editor->undo();
    EXPECT_EQ(editor->textView()->string(), QStringLiteral("one two one"));

    // An empty query does nothing at all.
    setField(bar->queryEditor, QString());
    // A status set beforehand is left untouched, which shows that neither action ran or reported
    // anything.
    workspace.showStatus(QStringLiteral("kept"));
    workspace.findBarFindNext(bar);
    workspace.findBarReplaceAll(bar);
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("kept"));
}

TEST_F(WorkspaceTest, anExpressionTooComplexForTheTextIsSaidAndReplacesNothing)
{
    WorkspaceViewController& workspace = makeWorkspace(1600);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    // A run of 30000 'a' with an 'x' at each end.
    const QByteArray original = "x" + QByteArray(30000, 'a') + "x";
    editor->openFile(urlOf(writeFile(QStringLiteral("r.txt"), original)));
    workspace.showFindBar(FindBarMode::findReplace);
    FindBar* bar = workspace.findBar();
    bar->regexButton->setChecked(true);
    // The first alternative nests one star inside another and finds no 'b' after the long run of
    // 'a'. The 'x' alternative matches the leading x.
    bar->queryEditor->textView()->insertText(QStringLiteral("(a*)*b|x"));
    bar->replacementEditor->textView()->insertText(QStringLiteral("y"));

    workspace.findBarFindNext(bar);
    ASSERT_TRUE(eventually([&] { return !editor->isFinding(); }));
    // The first find selects the leading x: offset 0, length 1.
    EXPECT_EQ(editor->textView()->selectedRange(), (TextRange {0, 1}));
    // The second search must cross the long run; it is reported as too complex, and the earlier
    // selection stays.
    workspace.findBarFindNext(bar);
    ASSERT_TRUE(eventually([&] { return !editor->isFinding(); }));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("The expression is too complex for this text"));
    EXPECT_EQ(editor->textView()->selectedRange(), (TextRange {0, 1}));

    // Replace-all gives up entirely: the leading x, though it matched, is not replaced, and the
    // document is not modified.
    workspace.findBarReplaceAll(bar);
    EXPECT_EQ(workspace.statusLineText(),
        QStringLiteral("Nothing replaced: the expression is too complex for this text"));
    EXPECT_EQ(editor->textView()->string(), QString::fromLatin1(original));
    EXPECT_FALSE(editor->activeDocument().isModified());
}

TEST_F(WorkspaceTest, leavingTheApplicationAutosavesTheActiveFileHoweverItIsLeft)
{
    // Autosave on focus loss must be on before the workspace is made.
    preferences.autoSaveOnFocusLoss = true;
    WorkspaceViewController& workspace = makeWorkspace(1600);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    const QString path = writeFile(QStringLiteral("a.txt"), "old");
    editor->openFile(urlOf(path));
    // Both an inactive and a hidden application count as leaving.
    for (const Qt::ApplicationState leaving : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        // Each round types an 'x', so there is unsaved text to write.
        editor->textView()->insertText(QStringLiteral("x"));
        // Emitting Active first makes each round a real change from active to leaving.
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        emit qApp->applicationStateChanged(leaving);
        waitForDocumentSaves();
        // The file on disk must match the editor's text after each way of leaving.
        EXPECT_EQ(QString::fromUtf8(testsupport::readFile(path)), editor->textView()->string()) << leaving;
        EXPECT_FALSE(editor->activeDocument().isModified());
    }
}

TEST_F(WorkspaceTest, terminalFoldersAreSavedWithoutTheHomeFolder)
{
    // Hidden terminals start no shell, so every tab keeps its preferred folder.
    UserDefaults::standard().setValue(QStringLiteral("TollveraCode.Workspace.terminalVisible"), false);
    WorkspaceViewController& workspace = makeWorkspace(1600);
    const QStringList names {QStringLiteral("home"), QStringLiteral("none"), QStringLiteral("project")};
    // One column gets three tabs: the home folder, no folder and the test's folder.
    workspace.editorColumns().restoreTerminalTabs(
        {names}, {{QDir::homePath(), QString(), folder.path()}}, {}, {});
    const std::vector<QStringList> directories = workspace.editorColumns().terminalTabDirectoriesForProject();
    ASSERT_FALSE(directories.empty());
    // The home folder is stored as an empty string, like the tab with none; any other folder is
    // kept as it is.
    EXPECT_EQ(directories[0], (QStringList {QString(), QString(), folder.path()}));
}
