// The window's file index, project-wide find and project-wide replace, driven
// through a real workspace: what the status line says, what quick open and
// completion get, which tab opens and what lands on disk.
#include "ByteNamedProject.h"
#include "WorkspaceFixture.h"

#include "text/FirstFrame.h"
#include "text/TempFolder.h"
#include "workspace/QuickOpenView.h"

#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QThreadPool>

namespace
{

// Lets every background step finish and its result reach the window.
void settle(WorkspaceViewController& workspace)
{
    // Repeats the waits and the event processing, so that work started by a result delivered in
    // one round, such as word counting after a published list or a tab after a finished search,
    // has a later round to finish in.
    for (int round = 0; round < 3; ++round) {
        workspace.projectSearch().waitForFileIndex();
        workspace.projectSearch().waitForProjectSearch();
        // Also drains the global thread pool, covering background jobs that the two project-search
        // waits above do not cover.
        QThreadPool::globalInstance()->waitForDone();
        // Results reach the window through queued events, so the status line, quick open and tabs
        // change only once this delivers them on the GUI thread.
        QCoreApplication::processEvents();
    }
}

// Returns the first visible message box owned by the window, or null when no question is showing;
// hidden boxes left among the children are skipped.
QMessageBox* openQuestion(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

// Clicks the button whose text matches the label exactly, then processes events so the answer's
// effects are in place before the caller checks them; an unknown label records a non-fatal failure
// and clicks nothing.
void answer(QMessageBox* box, const QString& button)
{
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == button) {
            candidate->click();
            QCoreApplication::processEvents();
            return;
        }
    }
    ADD_FAILURE() << "no button " << button.toStdString();
}

} // namespace

class WorkspaceSearchTest : public WorkspaceTest
{
protected:
    // Creates the named folder under the fixture's folder, nested parts included, and returns its
    // full path; a folder that already exists is simply reused.
    QString folderPath(const QString& name)
    {
        QDir(folder.path()).mkpath(name);
        return QDir(folder.path()).filePath(name);
    }
};

// Switching roots, refreshing and clearing roots each decide whether an index run may publish;
// only the newest run's list reaches the status line, quick open and completion.
TEST_F(WorkspaceSearchTest, theIndexFeedsQuickOpenAndCompletionAndDropsStaleRuns)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString one = folderPath("one");
    const QString two = folderPath("two");
    writeFile("one/b.py", "def delta_function(): pass\n");
    writeFile("one/a.txt", "alpha");
    writeFile("one/c.txt", "gamma");
    writeFile("two/only.txt", "x");

    // Setting roots starts an index run and shows the indexing status at once, before any run has
    // reported.
    workspace.setRootFolders({urlOf(one)});
    EXPECT_EQ(workspace.statusLineText(), "Indexing project files...");
    // The run for "one" is overtaken here, so the check below sees only two's single file; a stale
    // list reporting late would have shown three.
    workspace.setRootFolders({urlOf(two)}); // before the first run reports
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Indexed 1 project files");
    EXPECT_EQ(workspace.projectSearch().indexedProjectFiles(), QList<QUrl> {urlOf(two + "/only.txt")});
    EXPECT_EQ(workspace.quickOpenView()->files(), workspace.projectSearch().indexedProjectFiles());

    workspace.setRootFolders({urlOf(one)});
    settle(workspace);
    // The list comes back in path order (a, b, c) even though b.py was written first, and the
    // comparison is order-sensitive.
    EXPECT_EQ(workspace.projectSearch().indexedProjectFiles(),
        (QList<QUrl> {urlOf(one + "/a.txt"), urlOf(one + "/b.py"), urlOf(one + "/c.txt")}));
    // Completion counts words per language: delta_function occurs once in b.py, the only Python
    // file, so its count is 1.
    EXPECT_EQ(workspace.completionWords("python").value("delta_function"), 1);

    // A refresh publishes only a changed list and never touches the status line.
    workspace.showStatus("untouched");
    // Nothing changed on disk, so this refresh must leave three files and publish nothing.
    workspace.refreshFileIndex();
    settle(workspace);
    EXPECT_EQ(workspace.projectSearch().indexedProjectFiles().size(), 3);
    // A fourth file makes the next refresh's list differ, so it is published to quick open as
    // well, still without a status message.
    writeFile("one/d.txt", "delta");
    workspace.refreshFileIndex();
    settle(workspace);
    EXPECT_EQ(workspace.projectSearch().indexedProjectFiles().size(), 4);
    EXPECT_EQ(workspace.quickOpenView()->files().size(), 4);
    EXPECT_EQ(workspace.statusLineText(), "untouched");

    // Without roots: "Ready", an empty list; completion keeps its words.
    // Runs still in flight when the roots went away never report.
    workspace.setRootFolders({urlOf(one)});
    // This refresh is still in flight when the roots are cleared on the next line, and must not
    // report after the clear.
    workspace.refreshFileIndex();
    workspace.setRootFolders({});
    EXPECT_EQ(workspace.statusLineText(), "Ready");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Ready");
    EXPECT_TRUE(workspace.projectSearch().indexedProjectFiles().isEmpty());
    EXPECT_TRUE(workspace.quickOpenView()->files().isEmpty());
    // Clearing the roots empties the file list but not the counted words.
    EXPECT_EQ(workspace.completionWords("python").value("delta_function"), 1);
}

// The handler reads the word count at the moment a non-empty list is published; 0 there and 1
// after settling shows the list goes out first and the counting follows. Empty lists, as sent on a
// clear, are skipped.
TEST_F(WorkspaceSearchTest, quickOpenGetsTheFileListBeforeTheWordsAreCounted)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString one = folderPath("one");
    writeFile("one/b.py", "def delta_function(): pass\n");
    int wordsWhenListed = -1;
    QObject::connect(&workspace.projectSearch(), &WorkspaceProjectSearch::fileIndexDidChange,
        [&](const QList<QUrl>& files) {
            if (!files.isEmpty())
                wordsWhenListed = workspace.completionWords("python").value("delta_function");
        });
    workspace.setRootFolders({urlOf(one)});
    settle(workspace);
    EXPECT_EQ(wordsWhenListed, 0);
    EXPECT_EQ(workspace.completionWords("python").value("delta_function"), 1);
}

// While the first frame is held, the file list is still published but word counting waits;
// releasing it lets the count reach 1.
TEST_F(WorkspaceSearchTest, aLaunchingProgramCountsTheWordsOnceItsFirstFrameIsOnScreen)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString one = folderPath("one");
    writeFile("one/b.py", "def delta_function(): pass\n");
    firstframe::hold();
    // Releases the first-frame hold on every exit from the test, so a failed expectation cannot
    // leave the following tests held.
    const auto releasedAtEnd = qScopeGuard([] { firstframe::release(); });
    workspace.setRootFolders({urlOf(one)});
    settle(workspace);
    EXPECT_EQ(workspace.quickOpenView()->files(), QList<QUrl> {urlOf(one + "/b.py")})
        << "quick open's list does not wait";
    EXPECT_EQ(workspace.completionWords("python").value("delta_function"), 0);
    firstframe::release();
    settle(workspace);
    EXPECT_EQ(workspace.completionWords("python").value("delta_function"), 1);
}

// Counts empty and non-empty publications: exactly one of each shows quick open joined the run
// already under way instead of clearing the list for a second one.
TEST_F(WorkspaceSearchTest, quickOpenWhileTheFirstListIsMadeWaitsForItRatherThanStartingAnother)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString one = folderPath("one");
    writeFile("one/b.py", "pass\n");
    int emptied = 0, published = 0;
    QObject::connect(&workspace.projectSearch(), &WorkspaceProjectSearch::fileIndexDidChange,
        [&](const QList<QUrl>& files) { ++(files.isEmpty() ? emptied : published); });
    workspace.setRootFolders({urlOf(one)});
    // The first list cannot have come back: it reaches the window through
    // the event loop.
    workspace.showQuickOpen();
    // Quick open only reports the running index, without starting another.
    EXPECT_EQ(workspace.statusLineText(), "Project files are still indexing");
    settle(workspace);
    EXPECT_EQ(emptied, 1) << "a second rebuild dropped the first list";
    EXPECT_EQ(published, 1);
    EXPECT_EQ(workspace.quickOpenView()->files(), QList<QUrl> {urlOf(one + "/b.py")});

    // With no rebuild under way, an empty index is rebuilt.
    workspace.quickOpenView()->hide();
    // Rooting at an empty folder leaves an empty index with no run in flight, the case in which
    // quick open does rebuild.
    workspace.setRootFolders({urlOf(folderPath("one/empty"))});
    settle(workspace);
    workspace.showQuickOpen();
    EXPECT_EQ(workspace.statusLineText(), "Indexing project files...");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Indexed 0 project files");
}

// Checks the location filter, the summary header, per-match context lines, a fresh tab per search
// and the inputs that are refused.
TEST_F(WorkspaceSearchTest, aSearchOpensItsResultsAsATab)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString src = folderPath("src");
    writeFile("src/a.c", "int a;\nneedle();\n");
    writeFile("src/b.txt", "needle needle\n");
    writeFile("src/skip.md", "needle\n");
    workspace.setRootFolders({urlOf(src)});
    settle(workspace);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];

    // The comma-separated patterns keep a.c and b.txt and drop skip.md: one match in a.c plus two
    // on b.txt's single line make 3 matches in 2 files.
    workspace.projectSearch().startProjectSearch("needle", "*.c, *.txt", false, false);
    EXPECT_EQ(workspace.statusLineText(), "Searching...");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Found 3 matches in 2 files");
    ASSERT_TRUE(editor->activeTab().isSearchResults);
    const QString results = editor->activeTab().document()->textStorage().text().toString();
    // The results open with a header giving the totals, the query and the location as typed,
    // followed by a blank line.
    EXPECT_TRUE(results.startsWith("=== 3 matches in 2 files for \"needle\"\n=== Location: *.c, *.txt\n\n"))
        << results.toStdString();
    // Each match names its file and line, shows the numbered lines around it and marks the
    // matching line with ">".
    EXPECT_TRUE(results.contains(src + "/a.c:2:\n      1: int a;\n>     2: needle();\n"));
    EXPECT_FALSE(results.contains("skip.md"));

    // A second search gets its own file and tab.
    const QUrl firstFile = editor->activeTab().document()->url();
    // With no location filter every file under the root is searched; "int" occurs only in a.c,
    // giving 1 match in 1 file.
    workspace.projectSearch().startProjectSearch("int", "", false, false);
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Found 1 matches in 1 files");
    EXPECT_NE(editor->activeTab().document()->url(), firstFile);

    // A malformed expression is rejected; a location naming a path that does not exist finds
    // nothing, even with *.c beside it.
    const std::pair<std::array<QString, 2>, QString> refusals[] = {
        {{"(", ""}, "Invalid regular expression"},
        {{"needle", "/definitely/missing, *.c"}, "Found 0 matches in 0 files"},
    };
    for (const auto& [input, status] : refusals) {
        workspace.projectSearch().startProjectSearch(input[0], input[1], true, false);
        settle(workspace);
        EXPECT_EQ(workspace.statusLineText(), status) << input[0].toStdString();
    }
    workspace.showStatus("kept");
    // An empty query does nothing at all, so the status line keeps its text.
    workspace.projectSearch().startProjectSearch("", "", false, false);
    EXPECT_EQ(workspace.statusLineText(), "kept");
    workspace.setRootFolders({});
    // With no roots and no usable location the search is refused at once, without any background
    // work.
    workspace.projectSearch().startProjectSearch("needle", "*.c", false, false);
    EXPECT_EQ(workspace.statusLineText(), "No search location");
}

TEST_F(WorkspaceSearchTest, theResultsFileIsWrittenOffTheGuiThreadAndASearchCanBeLeft)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    const QString src = folderPath("src");
    writeFile("src/a.c", "needle\n");
    workspace.setRootFolders({urlOf(src)});
    settle(workspace);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    // Counts results files in the private temporary folder, to show that each search writes
    // exactly one.
    const auto resultsFiles = [] {
        return QDir(*tempfolder::privateTemporaryFolder())
            .entryList({QStringLiteral("find-results-*.txt")}, QDir::Files)
            .size();
    };
    // Counts the tabs flagged as search results, to show which searches opened one.
    const auto resultsTabs = [editor] {
        return std::count_if(editor->tabs().begin(), editor->tabs().end(),
            [](const auto& tab) { return tab->isSearchResults; });
    };
    const qsizetype filesBefore = resultsFiles();

    // The file is on disk before the window hears of the search's end.
    workspace.projectSearch().startProjectSearch("needle", "", false, true);
    // Waits for the search alone without processing events: the new file is already on disk while
    // the status still says "Searching...", so the background work wrote it.
    workspace.projectSearch().waitForProjectSearch();
    EXPECT_EQ(resultsFiles(), filesBefore + 1);
    EXPECT_EQ(workspace.statusLineText(), "Searching...");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Found 1 matches in 1 files");
    EXPECT_EQ(resultsTabs(), 1);

    // A new search cancels the one still running: only the newer shows.
    workspace.projectSearch().startProjectSearch("needle", "", false, true);
    // Started before the first search can report; after settling there is one new tab and the
    // status is the newer search's.
    workspace.projectSearch().startProjectSearch("absent", "", false, true);
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Found 0 matches in 0 files");
    EXPECT_EQ(resultsTabs(), 2);

    // Escape leaves the find bar and the search running from it.
    workspace.showFindBar(FindBarMode::projectFindReplace);
    workspace.projectSearch().startProjectSearch("needle", "", false, true);
    ASSERT_TRUE(workspace.projectSearch().isProjectSearchRunning());
    // Escape in the find bar both hides the bar and cancels the running search synchronously; the
    // checks come before any settling.
    QTest::keyClick(workspace.findBar()->queryEditor->textView(), Qt::Key_Escape);
    EXPECT_TRUE(workspace.findBar()->isHidden());
    EXPECT_FALSE(workspace.projectSearch().isProjectSearchRunning());
    EXPECT_EQ(workspace.statusLineText(), "Search canceled");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Search canceled");
    // A canceled search writes no tab even after its background work winds down.
    EXPECT_EQ(resultsTabs(), 2);

    // So does a replace's count: no question follows it.
    workspace.showFindBar(FindBarMode::projectFindReplace);
    // Escape during the replace's counting phase cancels it, so no confirmation appears and a.c
    // keeps its text.
    workspace.projectSearch().startProjectReplaceAll("needle", "pin", "", false, true);
    QTest::keyClick(workspace.findBar()->queryEditor->textView(), Qt::Key_Escape);
    EXPECT_EQ(workspace.statusLineText(), "Replace canceled");
    settle(workspace);
    EXPECT_EQ(openQuestion(windows.back().get()), nullptr);
    EXPECT_EQ(workspace.statusLineText(), "Replace canceled");
    EXPECT_EQ(testsupport::readFile(src + "/a.c"), "needle\n");
}

TEST_F(WorkspaceSearchTest, replaceAllAsksThenRewritesFilesAndReloadsTheirTabs)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    QWidget* window = windows.back().get();
    const QString p = folderPath("p");
    const QString a = writeFile("p/a.txt", "old and old\n");
    const QString b = writeFile("p/b.txt", "old\n");
    const QString typed = writeFile("p/typed.txt", "old\n");
    const QString none = writeFile("p/none.txt", "nothing\n");
    workspace.setRootFolders({urlOf(p)});
    settle(workspace);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->openFile(urlOf(a));
    editor->openFile(urlOf(typed));
    // Types into typed.txt's tab, making that document modified; a.txt's tab stays unmodified.
    editor->replaceEntireText("old, and my unsaved words\n");

    workspace.projectSearch().startProjectReplaceAll("zzz", "new", "", false, false);
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "No match for \"zzz\"");

    // The match is case-insensitive here: "OLD" finds 2 in a.txt, 1 in b.txt and 1 in typed.txt on
    // disk, so 4 matches in 3 files.
    workspace.projectSearch().startProjectReplaceAll("OLD", "new", "", false, false);
    EXPECT_EQ(workspace.statusLineText(), "Counting matches...");
    settle(workspace);
    QMessageBox* question = openQuestion(window);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text(), "Replace 4 matches in 3 files?");
    EXPECT_EQ(question->informativeText(),
        "The replacement rewrites the matched files on disk and cannot be undone from the editor.");
    // Cancelling the question ends the replace and leaves every file on disk as it was.
    answer(question, "Cancel");
    EXPECT_EQ(workspace.statusLineText(), "Replace canceled");
    EXPECT_EQ(testsupport::readFile(a), "old and old\n");

    workspace.projectSearch().startProjectReplaceAll("OLD", "new", "", false, false);
    settle(workspace);
    question = openQuestion(window);
    ASSERT_NE(question, nullptr);
    // After "Replace" the status changes at once; the rewriting happens in the background.
    answer(question, "Replace");
    EXPECT_EQ(workspace.statusLineText(), "Replacing...");
    settle(workspace);
    // typed.txt's tab holds unsaved changes, so its 1 match is skipped: 4 - 1 = 3 matches in the
    // remaining 2 files.
    EXPECT_EQ(
        workspace.statusLineText(), "Replaced 3 matches in 2 files; left 1 files with unsaved changes alone");
    EXPECT_EQ(testsupport::readFile(a), "new and new\n");
    EXPECT_EQ(testsupport::readFile(b), "new\n");
    EXPECT_EQ(testsupport::readFile(none), "nothing\n");
    // What was typed survives, and its file is untouched.
    EXPECT_EQ(testsupport::readFile(typed), "old\n");
    EXPECT_EQ(editor->activeTab().document()->textStorage().text().toString(), "old, and my unsaved words\n");
    EXPECT_TRUE(editor->activeTab().document()->isModified());
    // The unmodified tab on a rewritten file shows the new text.
    EXPECT_EQ(editor->tabs()[0]->document()->textStorage().text().toString(), "new and new\n");
    EXPECT_FALSE(editor->tabs()[0]->document()->isModified());

    // A file the engine gives up on may well hold matches (this one does,
    // at its start): the message says why it was not searched, never that
    // nothing matched.
    writeFile("p/hard.txt", "x" + QByteArray(30000, 'a') + "x\n");
    // Regular expression over the root: hard.txt holds 30000 'a's between two x's, and the other
    // files hold neither x nor b.
    workspace.projectSearch().startProjectReplaceAll("(a*)*b|x", "y", "", true, true);
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(),
        "No match for \"(a*)*b|x\" in the files searched, but the expression is too complex for the text of "
        "1 "
        "files");
    // With no match counted, no confirmation is asked.
    EXPECT_EQ(openQuestion(window), nullptr);
}

TEST_F(WorkspaceSearchTest, filesNamedInBytesThatAreNotUtf8AreQuickOpenedFoundAndReplaced)
{
    WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
    QWidget* window = windows.back().get();
    bytenames::Project project;
    bytenames::makeProject(folderPath("p"), project);
    // Paths built from bytes that are not valid UTF-8, used both to open files and to read them
    // back after the replace.
    const QString cafe = bytenames::named(project.root, "caf\xE9.txt");
    const QString deep = bytenames::named(project.root, "dir\xFF/\xC3.txt");
    workspace.setRootFolders({urlOf(project.root)});
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Indexed 4 project files");

    // Quick open shows each such byte as U+FFFD and opens the file itself.
    workspace.showQuickOpen();
    QuickOpenView* quickOpen = workspace.quickOpenView();
    QStringList shown;
    // Collects every row quick open lists; both lists are sorted below because the display order
    // is not part of what is checked.
    for (int row = 0; row < quickOpen->listView->model()->rowCount(); ++row)
        shown.append(quickOpen->listView->model()->index(row, 0).data().toString());
    QStringList expected;
    for (const QString& path : project.listed)
        expected.append(displayFileName(path));
    shown.sort();
    expected.sort();
    EXPECT_EQ(shown, expected);
    // Typing "caf" narrows the list and Return opens the chosen entry, which must be the
    // byte-named file itself, read with its real contents.
    QTest::keyClicks(quickOpen->queryEditor->textView(), "caf");
    QCoreApplication::processEvents();
    QTest::keyClick(quickOpen->queryEditor->textView(), Qt::Key_Return);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    EXPECT_EQ(editor->activeTab().document()->url(), urlOf(cafe));
    EXPECT_EQ(editor->activeTab().document()->textStorage().text().toString(), "first\nneedle in cafe\n");

    // A click on a result opens the file at its line.
    workspace.projectSearch().startProjectSearch("needle", "", false, false);
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Found 4 matches in 4 files");
    ASSERT_TRUE(editor->activeTab().isSearchResults);
    const QString results = editor->activeTab().document()->textStorage().text().toString();
    EXPECT_FALSE(results.contains("ignored")) << results.toStdString();
    const qsizetype line = results.indexOf(">     3: needle deep");
    ASSERT_GE(line, 0) << results.toStdString();
    EXPECT_TRUE(results.lastIndexOf(displayFileName(deep) + ":3:\n", line) >= 0) << results.toStdString();
    // Offsets one past the line's start fall inside the match line; opening it selects the matched
    // line's text in the deep file.
    EXPECT_TRUE(editor->openSearchResult(line + 1));
    EXPECT_EQ(editor->activeTab().document()->url(), urlOf(deep));
    const TextRange selected = editor->textView()->selectedRange();
    EXPECT_EQ(editor->textView()->string().mid(selected.location, selected.length), "needle deep");

    // Replace writes each file back under its own name; ignored files and
    // the tabs' files alike keep in step.
    workspace.projectSearch().startProjectReplaceAll("needle", "pin", "", false, false);
    settle(workspace);
    QMessageBox* question = openQuestion(window);
    ASSERT_NE(question, nullptr);
    // All four files whose names carry non-UTF-8 bytes are counted; the ignored files are not
    // among them.
    EXPECT_EQ(question->text(), "Replace 4 matches in 4 files?");
    answer(question, "Replace");
    settle(workspace);
    EXPECT_EQ(workspace.statusLineText(), "Replaced 4 matches in 4 files");
    EXPECT_EQ(bytenames::read(cafe), "first\npin in cafe\n");
    EXPECT_EQ(bytenames::read(deep), "first\nsecond\npin deep\n");
    EXPECT_EQ(bytenames::read(bytenames::named(project.root, "\xFF.txt")), "first\npin in ff\n");
    // Ignored files are never rewritten, even though they contain the query.
    for (const QString& ignored : project.ignored)
        EXPECT_EQ(bytenames::read(ignored), "needle ignored\n");
    // The deep file's tab had no unsaved changes, so it now shows the text written to disk.
    EXPECT_EQ(editor->activeTab().document()->textStorage().text().toString(), "first\nsecond\npin deep\n");
}
