// The editor pane: opening into tabs, the edit pipeline, undo, saving,
// disk changes, shared documents, marker and status, sizing and the field
// editor.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/document/DocumentFile.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/view/EditorLineNumberGutterView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/NotificationHub.h"

#include <QApplication>
#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

namespace
{

// Moves a file's modification time `seconds` into the future.
void touchLater(const QString& path, int seconds)
{
    // Zero-initialised so that stat has a clean buffer to fill; the access time read from it is
    // written back unchanged, so only the modification time moves.
    struct stat info {
    };
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &info), 0);
    struct utimbuf times {
    };
    // Keeping the access time as stat reported it leaves utime changing nothing but the
    // modification time.
    times.actime = info.st_atime;
    // Pushing the time ahead makes the file's time differ from the one the document recorded, even
    // when the outside write lands within the same second as the open or the save.
    times.modtime = info.st_mtime + seconds;
    // ASSERT_EQ in a void helper returns from the helper only; the calling test goes on, but the
    // failure is still recorded.
    ASSERT_EQ(utime(QFile::encodeName(path).constData(), &times), 0);
}

// Empty titles are left out, so a pane whose only tab is the pristine untitled one yields an empty
// list, and a dirty tab shows its name with a trailing "*".
QStringList visibleTitles(const CodeEditorView& pane)
{
    QStringList titles;
    for (const QString& title : pane.tabStrip()->titles())
        if (!title.isEmpty())
            titles.append(title);
    return titles;
}

// A new pane reports "No File", and asking it to report "saved" still delivers plain "No File" to
// the delegate: with no file there is nothing to append the word to.
TEST_F(EditorPaneTest, NewPaneShowsNoFileAndNoTabTitles)
{
    auto pane = makePane();
    EXPECT_EQ(pane->statusText(), QStringLiteral("No File"));
    EXPECT_TRUE(visibleTitles(*pane).isEmpty());
    EXPECT_TRUE(pane->hasOnlyPristineUntitledTab());
    pane->updateStatusText(QStringLiteral("saved"));
    EXPECT_EQ(delegate.statuses.last(), QStringLiteral("No File"));
}

// b.txt holds the bytes A, 0xE9, B, which are not valid UTF-8, so the middle byte must come back
// as U+FFFD without the document counting as modified.
TEST_F(EditorPaneTest, OpeningFilesFillsTabsAndReusesOpenOnes)
{
    const QString first = writeFile(QStringLiteral("a.cpp"), "int a;\n");
    const QString second = writeFile(QStringLiteral("b.txt"),
        "A\xE9"
        "B");
    auto pane = makePane();
    pane->openFile(urlOf(first));
    ASSERT_EQ(pane->tabs().size(), 1u); // the pristine tab was replaced
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("int a;\n"));
    // The status names the language chosen for a.cpp, with nothing after it because nothing
    // happened to the file yet.
    EXPECT_EQ(pane->statusText(), QStringLiteral("C++"));

    pane->openFile(urlOf(second));
    ASSERT_EQ(pane->tabs().size(), 2u);
    EXPECT_EQ(pane->activeTabIndex(), 1);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("A\uFFFDB"));
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_EQ(visibleTitles(*pane), (QStringList {QStringLiteral("a.cpp"), QStringLiteral("b.txt")}));

    // The same file by another spelling activates its tab without a re-read.
    testsupport::writeFile(first, "changed\n");
    pane->openFile(QUrl::fromLocalFile(folder.path() + QStringLiteral("/./a.cpp")));
    EXPECT_EQ(pane->tabs().size(), 2u);
    EXPECT_EQ(pane->activeTabIndex(), 0);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("int a;\n"));
}

// A file that cannot be read leaves the pristine tab in place and only reports; the notice starts
// with the file name and goes on with the reason.
TEST_F(EditorPaneTest, MissingFileReportsAndLeavesThePaneAlone)
{
    auto pane = makePane();
    pane->openFile(urlOf(folder.path() + QStringLiteral("/missing.txt")));
    ASSERT_FALSE(delegate.statuses.isEmpty());
    EXPECT_TRUE(delegate.lastNotice().startsWith(QStringLiteral("Could not open missing.txt: ")));
    EXPECT_TRUE(pane->hasOnlyPristineUntitledTab());
    EXPECT_EQ(pane->statusText(), QStringLiteral("No File"));
}

TEST_F(EditorPaneTest, TypingRunsTheEditPipeline)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "hello\n");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    // Both keys at one moment: within the undo step's second however slowly
    // a loaded machine delivers them.
    pane->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
    pane->textView()->setFocus();
    // The caret sits after "hello" at 5; typing "!!" there moves it to 7, which the tab records as
    // its own selection.
    pane->textView()->setSelectedRange({5, 0});
    QTest::keyClicks(pane->textView(), QStringLiteral("!!"));
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("hello!!\n"));
    EXPECT_TRUE(pane->activeDocument().isModified());
    // The status joins the language and the last event; the title gains "*" while the text differs
    // from the saved one.
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text - modified"));
    EXPECT_EQ(visibleTitles(*pane), QStringList {QStringLiteral("notes.txt*")});
    EXPECT_EQ(pane->activeTab().selectedRange, (TextRange {7, 0}));
    // Quick typing is one undo step; undo restores text, selection and flag.
    ASSERT_EQ(pane->activeDocument().undoStack().size(), 1u);
    // One undo takes back both keys, puts the caret at 5 again and clears the modified flag,
    // because the text is once more the one on disk.
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("hello\n"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {5, 0}));
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_EQ(visibleTitles(*pane), QStringList {QStringLiteral("notes.txt")});
    pane->redo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("hello!!\n"));
    EXPECT_TRUE(pane->activeDocument().isModified());
    // Ctrl+Z reaches the pane's undo through the text view.
    QTest::keyClick(pane->textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("hello\n"));
}

// replaceText takes the range to change, the new text and the selection to leave behind; the
// snapshot must hold the selection from before the edit, not the range that was replaced.
TEST_F(EditorPaneTest, ACommandEditRecordsTheSelectionBeforeItAndTheOneItAsksFor)
{
    auto pane = makePane();
    pane->textView()->insertText(QStringLiteral("abc def"));
    pane->textView()->setSelectedRange({0, 0});
    // In "abc def" the range {4, 3} is "def"; it becomes "xyz" and the requested {4, 3} selects
    // the new word.
    pane->replaceText({4, 3}, QStringLiteral("xyz"), TextRange {4, 3});
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("abc xyz"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {4, 3}));
    const EditorUndoSnapshot& snapshot = pane->activeDocument().undoStack().back().snapshots.back();
    EXPECT_EQ(snapshot.beforeSelection, (TextRange {0, 0}));
    EXPECT_EQ(snapshot.afterSelection, (TextRange {4, 3}));
    // The replaced text is kept so that undo can write "def" back over "xyz".
    EXPECT_EQ(snapshot.replacedText, QStringLiteral("def"));
}

TEST_F(EditorPaneTest, ChangesOutsideAnEditAreNotRecorded)
{
    auto pane = makePane();
    // What reloading or restoring a text does: the text changes, but nobody
    // edited it.
    pane->activeDocument().setText(QStringLiteral("x"));
    EXPECT_TRUE(pane->activeDocument().undoStack().empty());
    EXPECT_FALSE(pane->activeDocument().isModified());
}

// The caret at 3 sits after "one", before the CRLF; the saved bytes show that the "\r\n" read from
// disk is written back as it was read.
TEST_F(EditorPaneTest, SaveWritesAndClearsTheModifiedMark)
{
    const QString path = writeFile(QStringLiteral("save.txt"), "one\r\ntwo");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    pane->textView()->setSelectedRange({3, 0});
    pane->textView()->insertText(QStringLiteral("!"));
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("one!\r\ntwo"));
    EXPECT_FALSE(pane->activeDocument().isModified());
    // After the save the status reads "Text - saved" and the "*" leaves the tab title.
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text - saved"));
    EXPECT_EQ(visibleTitles(*pane), QStringList {QStringLiteral("save.txt")});
}

// No answer is set for the save dialog at first, so the first save is cancelled: the buffer stays
// modified and has no file, and the dialog was offered the name "untitled.txt".
TEST_F(EditorPaneTest, SaveOfAnUntitledBufferAsksForAFile)
{
    auto pane = makePane();
    pane->textView()->insertText(QStringLiteral("draft"));
    pane->saving().saveFile(); // cancelled
    waitForDocumentSaves();
    EXPECT_EQ(dialogs->suggestedNames, QStringList {QStringLiteral("untitled.txt")});
    EXPECT_TRUE(pane->activeDocument().isModified());
    EXPECT_FALSE(pane->activeDocument().hasUrl());

    // Once the save dialog answers with draft.py, Save As writes the file and the tab's language
    // is chosen again from the new name, here Python.
    const QString path = QDir(folder.path()).filePath(QStringLiteral("draft.py"));
    dialogs->saveAnswer = urlOf(path);
    pane->saving().saveFileAs();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("draft"));
    EXPECT_EQ(pane->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(pane->statusText(), QStringLiteral("Python - saved"));
}

// The second pane holds b.txt with unsaved typing; saving the first pane's untitled text onto that
// path must ask before anything is written.
TEST_F(EditorPaneTest, SaveAsOntoAFileOpenInAnotherTabAsksAndThatTabFollows)
{
    const QString path = writeFile(QStringLiteral("b.txt"), "on disk");
    auto pane = makePane();
    auto second = makePane();
    second->openFile(urlOf(path));
    second->textView()->insertText(QStringLiteral("unsaved "));
    pane->textView()->insertText(QStringLiteral("new text"));
    dialogs->saveAnswer = urlOf(path);

    // Answer 1 of the alert cancels: the file keeps "on disk" and the untitled buffer still has no
    // file.
    dialogs->alertAnswer = 1; // Cancel: nothing is written, nothing moves
    pane->saving().saveFileAs();
    waitForDocumentSaves();
    ASSERT_EQ(dialogs->alerts, QStringList {QStringLiteral("b.txt is open in another tab")});
    EXPECT_EQ(testsupport::readFile(path), QByteArray("on disk"));
    EXPECT_FALSE(pane->activeDocument().hasUrl());

    // Answer 0 replaces: the file takes the new text, and the other tab drops its unsaved typing,
    // shows the new text and counts as unmodified.
    dialogs->alertAnswer = 0; // Replace
    pane->saving().saveFileAs();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("new text"));
    const EditorDocument& other = second->activeDocument();
    EXPECT_EQ(other.textStorage().text().toString(), QStringLiteral("new text"));
    EXPECT_FALSE(other.isModified());
    EXPECT_EQ(second->textView()->string(), QStringLiteral("new text"));
    // The file is no news to either tab: nothing asks about a change made
    // outside.
    pane->saving().checkFilesChangedOnDisk();
    second->saving().checkFilesChangedOnDisk();
    // Both Save As calls raised one alert each, so two alerts mean neither disk check asked
    // anything.
    EXPECT_EQ(dialogs->alerts.size(), 2);
    EXPECT_EQ(second->activeDocument().textStorage().text().toString(), QStringLiteral("new text"));
}

// The file holds 0xE9, which is not UTF-8, so a save would write different bytes; the test expects
// a question first, and answer 1 keeps the old bytes on disk and the document modified.
TEST_F(EditorPaneTest, SavingAFileThatWasNotUtf8AsksFirst)
{
    const QString path = writeFile(QStringLiteral("latin1.txt"), "caf\xE9\n");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    pane->textView()->setSelectedRange({0, 0});
    pane->textView()->insertText(QStringLiteral("x"));
    dialogs->alertAnswer = 1; // cancel
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("caf\xE9\n"));
    EXPECT_TRUE(pane->activeDocument().isModified());
    // Autosave never writes it unasked, and says why.
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_TRUE(delegate.lastNotice().startsWith(QStringLiteral("Could not autosave latin1.txt")));
    // With answer 0 the same save goes ahead and clears the modified flag.
    dialogs->alertAnswer = 0;
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_FALSE(pane->activeDocument().isModified());
}

// Autosave returns false for an unmodified document and true once a change has been written, and
// then reports "autosaved" in the status.
TEST_F(EditorPaneTest, AutosaveWritesOnlyModifiedDocumentsUnchangedOnDisk)
{
    const QString path = writeFile(QStringLiteral("auto.txt"), "base");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    EXPECT_FALSE(pane->saving().autosaveActiveDocument()); // not modified
    pane->textView()->insertText(QStringLiteral("+"));
    EXPECT_TRUE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text - autosaved"));

    pane->textView()->insertText(QStringLiteral("+"));
    // The file now differs on disk from the version the document saved, so autosave must refuse
    // and the outside text must survive.
    testsupport::writeFile(path, "outside");
    touchLater(path, 2);
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("outside"));
}

TEST_F(EditorPaneTest, DiskChangesReloadCleanTabsAndAskForModifiedOnes)
{
    const QString clean = writeFile(QStringLiteral("clean.txt"), "v1 long text");
    const QString dirty = writeFile(QStringLiteral("dirty.txt"), "d1");
    auto pane = makePane();
    pane->openFile(urlOf(clean));
    // Selecting {8, 4}, "text" in "v1 long text", lets the reload show how the selection is
    // clamped to the shorter new text.
    pane->textView()->setSelectedRange({8, 4});
    pane->openFile(urlOf(dirty));
    pane->textView()->insertText(QStringLiteral("!"));

    testsupport::writeFile(clean, "v2");
    touchLater(clean, 2);
    testsupport::writeFile(dirty, "d2");
    touchLater(dirty, 2);
    // Answer 0 keeps the editor's text, so the view still reads "!d1": the "!" went in at 0, where
    // the caret was after opening.
    dialogs->alertAnswer = 0; // keep the editor's version
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("dirty.txt changed on disk")});
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("!d1"));
    // The clean tab took "v2" without asking, and its selection {8, 4} was clamped to the end of
    // the two-character text, {2, 0}.
    EXPECT_EQ(pane->tabs()[0]->document()->textStorage().text().toString(), QStringLiteral("v2"));
    EXPECT_EQ(pane->tabs()[0]->selectedRange, (TextRange {2, 0}));
    // One outside change asks once.
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

// Opening one path in two panes gives a single shared document; an edit in one pane shows at once
// in the other.
TEST_F(EditorPaneTest, TwoPanesShareOneDocument)
{
    const QString path = writeFile(QStringLiteral("shared.txt"), "abc");
    auto left = makePane();
    auto right = makePane();
    left->openFile(urlOf(path));
    right->openFile(urlOf(path));
    ASSERT_EQ(left->tabs()[0]->document(), right->tabs()[0]->document());
    // The right pane's caret at 3 is after "abc"; inserting ">" at 0 from the left pane moves it
    // to 4, so it stays behind the same character.
    right->textView()->setSelectedRange({3, 0});
    left->textView()->setSelectedRange({0, 0});
    left->textView()->insertText(QStringLiteral(">"));
    EXPECT_EQ(right->textView()->string(), QStringLiteral(">abc"));
    EXPECT_EQ(right->textView()->selectedRange(), (TextRange {4, 0})); // kept its place
    EXPECT_EQ(visibleTitles(*right), QStringList {QStringLiteral("shared.txt*")});
    // Saving from the left pane clears the "*" in the right pane's title too, since the flag lives
    // in the shared document.
    left->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(visibleTitles(*right), QStringList {QStringLiteral("shared.txt")});
}

TEST_F(EditorPaneTest, AKeystrokeTellsEveryPaneShowingTheDocumentOnceAndNoOtherPane)
{
    // A pane told of a change of the document it shows brings its status
    // up to date once per notice: its reports count the notices it took.
    FakeEditorDelegate counting;
    const QString shared = writeFile(QStringLiteral("shared.txt"), "abc\n");
    const QString other = writeFile(QStringLiteral("other.txt"), "xyz\n");
    std::vector<std::unique_ptr<CodeEditorView>> panes;
    for (int i = 0; i < 4; ++i)
        panes.push_back(makePane());
    panes[0]->openFile(urlOf(shared));
    panes[1]->openFile(urlOf(shared));
    // The third pane showed the document too, until its tab went to the
    // second pane: that one now shows it in two tabs.
    panes[2]->openFile(urlOf(other));
    panes[2]->openFile(urlOf(shared));
    // Moving the tab leaves panes[2] with other.txt only and gives panes[1] two tabs on the shared
    // document; this case checks that a pane told of the change twice, once per tab, still reports
    // once.
    panes[1]->tabOperations().insertMovedTab(panes[2]->tabOperations().detachTab(panes[2]->activeTabIndex()));
    panes[3]->openFile(urlOf(other));
    const std::shared_ptr<EditorDocument> document = panes[0]->tabs()[0]->document();
    ASSERT_EQ(panes[1]->tabs().size(), 2u);
    ASSERT_EQ(panes[1]->tabs()[1]->document(), document);
    ASSERT_EQ(panes[2]->tabs().size(), 1u);
    for (const auto& pane : panes) {
        // All four panes report to one counting delegate, so each pane's count of reports can be
        // read apart from the others.
        pane->setDelegate(&counting);
        counting.editors.push_back(pane.get());
    }

    // The process-wide hub hears nothing of it, whatever its signals.
    NotificationHub& hub = NotificationHub::instance();
    std::vector<std::unique_ptr<QSignalSpy>> hubSpies;
    // Starting at methodOffset skips the signals inherited from QObject and spies on every signal
    // the hub's own class declares.
    for (int i = hub.metaObject()->methodOffset(); i < hub.metaObject()->methodCount(); ++i) {
        const QMetaMethod method = hub.metaObject()->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            hubSpies.push_back(std::make_unique<QSignalSpy>(&hub, method));
    }
    ASSERT_FALSE(hubSpies.empty());
    QSignalSpy told(document.get(), &EditorDocument::didChange);

    for (const int typing : {0, 1}) {
        SCOPED_TRACE(typing);
        counting.reports.clear();
        told.clear();
        // Each round types one "x" at the start of the text, first in panes[0] and then in
        // panes[1], so the text ends as "xxabc\n".
        panes[size_t(typing)]->textView()->setSelectedRange({0, 0});
        QTest::keyClick(panes[size_t(typing)]->textView(), Qt::Key_X);
        // Exactly one change notice for each keystroke, whichever of the two panes typed it.
        EXPECT_EQ(told.size(), 1);
        // The typing pane's own report ("modified"), one for the other pane
        // that shows the document, none for the others.
        EXPECT_EQ(counting.reports[panes[0].get()], 1);
        EXPECT_EQ(counting.reports[panes[1].get()], 1);
        EXPECT_EQ(counting.reports[panes[2].get()], 0);
        EXPECT_EQ(counting.reports[panes[3].get()], 0);
        EXPECT_EQ(panes[0]->textView()->string(), panes[1]->textView()->string());
    }
    EXPECT_EQ(document->textStorage().text().toString(), QStringLiteral("xxabc\n"));

    // An undo step, too, is one report: the undoing pane follows it by
    // itself, the other pane that shows the document once.
    counting.reports.clear();
    told.clear();
    // The text coming back to "abc\n" shows that this one undo took back both keystrokes.
    panes[1]->undo();
    EXPECT_EQ(told.size(), 1);
    EXPECT_EQ(counting.reports[panes[0].get()], 1);
    EXPECT_EQ(counting.reports[panes[1].get()], 1);
    EXPECT_EQ(counting.reports[panes[2].get()] + counting.reports[panes[3].get()], 0);
    EXPECT_EQ(panes[0]->textView()->string(), QStringLiteral("abc\n"));
    EXPECT_EQ(visibleTitles(*panes[0]), QStringList {QStringLiteral("shared.txt")});

    // The git refresh a keystroke schedules finds no marks here (no
    // repository), as before, and tells nobody. Git runs one computation at
    // a time, in order: one asked for after the pane's is answered after it.
    counting.reports.clear();
    told.clear();
    // This pane's file is in no repository, so the refresh comes back with no marks, the same as
    // before.
    panes[1]->gitMarks().refreshGitLineDiff();
    bool answered = false;
    QObject context;
    GitLineDiff::computeInBackground(
        shared, QStringLiteral("x"), &context, [&](GitLineDiffResult) { answered = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, testsupport::kBackgroundWorkWait));
    EXPECT_EQ(told.size(), 0);
    EXPECT_EQ(counting.reports[panes[0].get()] + counting.reports[panes[1].get()], 0);
    for (const auto& spy : hubSpies)
        EXPECT_EQ(spy->size(), 0) << spy->signal().constData();
}

// The marker is clamped into the text: -5 becomes 0, and 99 becomes 5, the length of "12345".
TEST_F(EditorPaneTest, MarkerIsClampedAndShownInTheStatus)
{
    const QString path = writeFile(QStringLiteral("m.txt"), "12345");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    pane->setMarker(-5);
    EXPECT_EQ(pane->activeTab().marker, 0);
    pane->setMarker(99);
    EXPECT_EQ(pane->activeTab().marker, 5);
    EXPECT_EQ(pane->textView()->markerLocation(), 5);
    pane->updateStatusText(QStringLiteral("saved"));
    // A set marker adds "| marker" to the status, between the language and the last event.
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text | marker - saved"));
    // Clearing the marker with nullopt leaves the view with no marker location at all.
    pane->setMarker(std::nullopt);
    EXPECT_FALSE(pane->textView()->markerLocation());
}

// Empty ranges are dropped and the rest clamped to the text; when every range is empty, the old
// selection {4, 3} is left as a caret at its start, {4, 0}.
TEST_F(EditorPaneTest, SelectRangesClampsAndDropsEmptyRanges)
{
    auto pane = makePane();
    pane->textView()->insertText(QStringLiteral("0123456789"));
    pane->textView()->setSelectedRange({4, 3});
    pane->selectRanges({{2, 0}, {50, 0}});
    EXPECT_EQ(pane->textView()->selectedRanges(), QList<TextRange> {TextRange(4, 0)});
    // In the ten-character text {8, 10} is clamped to {8, 2}; the ranges are kept in the order
    // they were given.
    pane->selectRanges({{8, 10}, {1, 2}});
    EXPECT_EQ(pane->textView()->selectedRanges(), (QList<TextRange> {{8, 2}, {1, 2}}));
}

// With 40 columns, the text wraps at the column width while the pane is wider than that, and at
// the visible width once the pane is narrower.
TEST_F(EditorPaneTest, TextWrapsAtTheNarrowerOfColumnsAndVisibleWidth)
{
    preferences.columnWidth = 40;
    auto pane = makePane();
    pane->applyPreferences(preferences);
    const qreal columns = *pane->textView()->columnWidthInPoints();
    // At three column widths the container stops at one column width, but the view itself still
    // spreads over at least two.
    pane->resize(int(columns) * 3, 400);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(pane->textView()->containerWidth(), columns);
    EXPECT_GE(pane->textView()->width(), int(columns) * 2); // the view still fills the pane
    // Half a column width plus the gutter leaves the text less than a column of room, so the wrap
    // width drops below the column width.
    pane->resize(int(columns / 2) + pane->lineNumberGutterView()->width(), 400);
    QApplication::processEvents();
    EXPECT_LT(pane->textView()->containerWidth(), columns);

    const int scroller = pane->textView()->verticalScrollBar()->sizeHint().width();
    EXPECT_GT(scroller, 0);
    // The preferred width is the scroll bar, the gutter and the columns added up and rounded up to
    // a whole pixel.
    EXPECT_EQ(pane->preferredWidth(),
        std::ceil(scroller + EditorLineNumberGutterView::lineNumberGutterWidth(preferences) + columns));
}

TEST_F(EditorPaneTest, ScrollBarIsDrawnInTheThemesColours)
{
    preferences.theme.background = QColor(0x10, 0x20, 0x30);
    preferences.theme.foreground = QColor(0xF0, 0xE0, 0xD0);
    auto pane = makePane();
    pane->applyPreferences(preferences);
    pane->resize(600, 300);
    pane->openFile(urlOf(writeFile(QStringLiteral("long.txt"), QByteArray("line\n").repeated(400))));
    QApplication::processEvents();
    QScrollBar* bar = pane->textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    const QImage image = bar->grab().toImage();
    // The distance adds the absolute differences of the red, green and blue channels; under 60
    // counts as the theme's background, over 60 as something drawn on it.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // Scrolled to the bottom: the groove shows near the top, the handle at
    // the bottom.
    const int x = image.width() / 2;
    const QColor groove = image.pixelColor(x, image.height() / 4);
    // One twentieth of the height plus four pixels up from the bottom lands inside the handle when
    // the bar is scrolled to the end.
    const QColor handle = image.pixelColor(x, image.height() - image.height() / 20 - 4);
    EXPECT_LT(distance(groove, preferences.theme.background), 60) << groove.name().toStdString();
    EXPECT_GT(distance(handle, preferences.theme.background), 60) << handle.name().toStdString();
    EXPECT_LT(handle.lightness(), 200) << "not the light grey of the default palette";
}

TEST_F(EditorPaneTest, FontSizesArePixelSizes)
{
    // The sizes of the settings are pixels, like the pane's bars and
    // margins: a 13 is a 13-pixel font, whatever the screen's dots per inch.
    auto pane = makePane();
    // Two pairs of text and gutter sizes, each checked as a pixel size after the preferences are
    // applied.
    for (const auto& [text, gutter] : {std::pair {13.0, 9.0}, std::pair {20.0, 12.0}}) {
        preferences.editorFontSize = text;
        preferences.editorGutterFontSize = gutter;
        pane->applyPreferences(preferences);
        EXPECT_EQ(QFontInfo(pane->textView()->editorFont()).pixelSize(), int(text));
        EXPECT_EQ(QFontInfo(pane->lineNumberGutterView()->font).pixelSize(), int(gutter));
        // A column is as wide as the font's digits say.
        const QFontMetricsF metrics(pane->textView()->editorFont());
        // The column width is the advance of the digit zero times the column count, 40 by default
        // here, within 12 points.
        EXPECT_NEAR(*pane->textView()->columnWidthInPoints(),
            metrics.horizontalAdvance(QLatin1Char('0')) * preferences.columnWidth, 12);
    }
    // The tab strip's fonts do not follow the preferences: the title is 11 pixels and the close
    // mark 10.
    const EditorTabView tab(QStringLiteral("a.txt"), 0, true, true, nullptr);
    EXPECT_EQ(QFontInfo(tab.titleFont).pixelSize(), 11);
    EXPECT_EQ(QFontInfo(tab.closeFont).pixelSize(), 10);
}

// makePane(true) builds a single-line field: it has no gutter and no tab strip, and its text view
// uses the field layout.
TEST_F(EditorPaneTest, FieldEditorHasOnlyItsTextViewAndUndoes)
{
    auto field = makePane(true);
    EXPECT_EQ(field->lineNumberGutterView(), nullptr);
    EXPECT_EQ(field->tabStrip(), nullptr);
    EXPECT_TRUE(field->textView()->isFieldLayout());
    // Every key at one moment: the typing is one undo step however slowly a
    // loaded machine delivers it.
    field->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
    field->textView()->setFocus();
    QTest::keyClicks(field->textView(), QStringLiteral("query"));
    // Return adds no line break in a field, so the text stays "query".
    QTest::keyClick(field->textView(), Qt::Key_Return);
    EXPECT_EQ(field->textView()->string(), QStringLiteral("query"));
    // One undo clears the whole word, because every key counts as typed at the same moment.
    field->undo();
    EXPECT_EQ(field->textView()->string(), QString());
    field->newTerminalTab(); // no delegate: nothing happens
}

TEST_F(EditorPaneTest, FocusMovingWithinTheActiveWindowDoesNotAutosave)
{
    const QString path = writeFile(QStringLiteral("focus.txt"), "x");
    // The window is built by hand so that both panes sit in one active window; only the first pane
    // has a delegate.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* pane = new CodeEditorView(preferences, false);
    auto* other = new CodeEditorView(preferences, false);
    layout->addWidget(pane);
    layout->addWidget(other);
    pane->setDelegate(&delegate);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    pane->openFile(urlOf(path));
    pane->textView()->setFocus();
    QTest::keyClicks(pane->textView(), QStringLiteral("y"));
    // Focus moving inside the pane, or to another view of the active
    // window, leaves the file unsaved: only leaving the application saves
    // (the workspace does that).
    pane->lineNumberGutterView()->setFocusPolicy(Qt::StrongFocus);
    pane->lineNumberGutterView()->setFocus();
    // The short waits let the focus events be handled before the document is checked.
    QTest::qWait(20);
    EXPECT_TRUE(pane->activeDocument().isModified());
    pane->textView()->setFocus();
    QTest::keyClicks(pane->textView(), QStringLiteral("z"));
    other->textView()->setFocus();
    QTest::qWait(20);
    EXPECT_TRUE(pane->activeDocument().isModified());
    // The file on disk still holds only its first "x", so none of the focus moves saved the
    // typing.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("x"));
}

TEST_F(EditorPaneTest, GutterNumbersLinesByLineFeedsAndCarriageReturns)
{
    auto pane = makePane();
    // The positions run a0, CR1, LF2, b3, CR4, c5, LF6, d7, U+2028 at 8, e9, LF10; lines start
    // after the CRLF at 3, after the lone CR at 5, after the LF at 7, and after the last LF at 11.
    // U+2028 starts no line.
    pane->textView()->insertText(QStringLiteral("a\r\nb\rc\nd\u2028e\n"));
    const std::vector<qsizetype>& starts = pane->lineNumberGutterView()->lineStarts();
    EXPECT_EQ(starts, (std::vector<qsizetype> {0, 3, 5, 7, 11}));
    EXPECT_EQ(EditorLineNumberGutterView::lineNumberForLocation(0, starts), 1);
    EXPECT_EQ(EditorLineNumberGutterView::lineNumberForLocation(9, starts), 4); // after the U+2028
    EXPECT_EQ(EditorLineNumberGutterView::lineNumberForLocation(11, starts), 5);
    EXPECT_EQ(EditorLineNumberGutterView::lineNumberForLocation(3, {}), 1);
    // The numbers painting uses follow edits and agree with a full rebuild.
    pane->textView()->setSelectedRange({0, 0});
    pane->textView()->insertText(QStringLiteral("\u2029z\n"));
    pane->textView()->setSelectedRange({9, 0});
    pane->textView()->insertText(QStringLiteral("\r\n\u0085"));
    // Edits of several kinds: a paragraph separator and LF at the start, CR LF NEL in the middle,
    // and an LF removed, each change applied to the numbers one at a time.
    testsupport::editText(pane->activeDocument(), {4, 1}, QString()); // the first LF
    pane->lineNumberGutterView()->rebuildLineStarts();
    const std::vector<qsizetype> rebuilt = pane->lineNumberGutterView()->lineStarts();
    for (qsizetype at = 0; at <= pane->textView()->length(); ++at) {
        const auto number = pane->lineNumberGutterView()->lineNumberAt(at);
        EXPECT_EQ(number.number, EditorLineNumberGutterView::lineNumberForLocation(at, rebuilt)) << at;
        // startsLine must be true exactly where the rebuilt list holds that position.
        EXPECT_EQ(number.startsLine, std::count(rebuilt.begin(), rebuilt.end(), at) == 1) << at;
    }
    // A file's separators are found when it is first shown, wherever they
    // stand among the units scanned eight at a time.
    auto other = makePane();
    other->openFile(urlOf(writeFile(QStringLiteral("separators.txt"),
        QStringLiteral("abcdefg\u2028hijklmnopq\u0085rs\u2029tuvwxyz\n").repeated(3).toUtf8())));
    other->lineNumberGutterView()->rebuildLineStarts();
    const std::vector<qsizetype> opened = other->lineNumberGutterView()->lineStarts();
    // Each of the three repeats ends in one LF, so the starts are 0, the three after each LF, four
    // in all: U+2028, U+0085 and U+2029 start no line in the gutter.
    ASSERT_EQ(opened.size(), 4u);
    for (qsizetype at = 0; at <= other->textView()->length(); ++at)
        EXPECT_EQ(other->lineNumberGutterView()->lineNumberAt(at).number,
            EditorLineNumberGutterView::lineNumberForLocation(at, opened))
            << at;
    // Edited while another tab is shown, its separators still follow.
    other->openFile(urlOf(writeFile(QStringLiteral("plain.txt"), "x\n")));
    // These edits go to the first tab's document while plain.txt is shown; the numbers checked
    // after selecting that tab again must take them in.
    testsupport::editText(*other->tabs()[0]->document(), {3, 0}, QStringLiteral("\u2029a\nb\u0085"));
    testsupport::editText(*other->tabs()[0]->document(), {20, 4}, QString());
    other->selectTab(0);
    other->lineNumberGutterView()->rebuildLineStarts();
    const std::vector<qsizetype> edited = other->lineNumberGutterView()->lineStarts();
    for (qsizetype at = 0; at <= other->textView()->length(); ++at)
        EXPECT_EQ(other->lineNumberGutterView()->lineNumberAt(at).number,
            EditorLineNumberGutterView::lineNumberForLocation(at, edited))
            << at;
    // A large whole new text (as Replace All sets it) and an edit right
    // after it: the separators of both are counted.
    const QString line = QStringLiteral("int a;\u2028b = 1;\n") + QString(60, u'x') + QStringLiteral("\n");
    // Each line is 6 + 1 + 6 + 1 + 60 + 1 = 75 units, so 20000 of them make 1,500,000, more than
    // the 1,048,576 asserted below.
    const QString large = line.repeated(20000);
    // The whole text is set at once with its line starts given, and the caller records the undo,
    // as a Replace All does.
    testsupport::changeText(
        *other->tabs()[0]->document(),
        [&](TextStorage& text) { text.setText(large, TextStorage::lineStartsOf(large)); },
        EditorDocument::UndoRecording::byCaller);
    testsupport::editText(*other->tabs()[0]->document(), {5, 0}, QStringLiteral("\u0085\n"));
    ASSERT_GE(other->textView()->length(), qsizetype(1) << 20);
    other->lineNumberGutterView()->rebuildLineStarts();
    const std::vector<qsizetype> replaced = other->lineNumberGutterView()->lineStarts();
    // Checking 201 positions at the start, the middle and near the end covers the large text
    // without walking all of it.
    for (const qsizetype from :
        {qsizetype(0), other->textView()->length() / 2, other->textView()->length() - 200})
        for (qsizetype at = from; at <= std::min(from + 200, other->textView()->length()); ++at)
            EXPECT_EQ(other->lineNumberGutterView()->lineNumberAt(at).number,
                EditorLineNumberGutterView::lineNumberForLocation(at, replaced))
                << at;

    const QFontMetricsF metrics(EditorLineNumberGutterView::gutterFont(preferences.editorGutterFontSize));
    // The gutter is wide enough for six nines plus 13 pixels, rounded up to a whole pixel.
    EXPECT_EQ(EditorLineNumberGutterView::lineNumberGutterWidth(preferences),
        std::ceil(metrics.horizontalAdvance(QStringLiteral("999999")) + 13));
}

} // namespace

namespace
{

// A drag is accepted only when it carries at least one existing file; folders and missing paths
// are passed over, and files open in the order they were dropped.
TEST_F(EditorPaneTest, DroppedFilesOpenInDropOrderAndOthersAreRefused)
{
    const QString first = writeFile(QStringLiteral("one.txt"), "1");
    const QString second = writeFile(QStringLiteral("two.tollveracode"), "{}");
    auto pane = makePane();
    QList<QUrl> told;
    QObject::connect(
        pane.get(), &CodeEditorView::fileDropped, [&told](const QUrl& url) { told.append(url); });

    QMimeData refused;
    // A folder and a missing file alone give nothing to open, so the drag enter is refused.
    refused.setUrls({urlOf(folder.path()), urlOf(folder.path() + QStringLiteral("/absent.txt"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->textView()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    QMimeData files;
    files.setUrls({urlOf(first), urlOf(folder.path()), urlOf(second)});
    QDragEnterEvent accepted(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->textView()->viewport(), &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane->textView()->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // fileDropped fires for each file opened, here the two files and not the folder between them.
    EXPECT_EQ(told, (QList<QUrl> {urlOf(first), urlOf(second)}));
    ASSERT_EQ(pane->tabs().size(), 2u);
    // The first dropped file took the pristine tab, and the second is the one now shown.
    EXPECT_EQ(pane->tabs()[0]->document()->fileName(), QStringLiteral("one.txt"));
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("{}")); // a project file dropped here opens as text
}

} // namespace

namespace
{

// Each tab keeps its own scroll offset: the new short tab starts at 0, and going back restores
// 1200.
TEST_F(EditorPaneTest, TabsKeepTheirScrollPositionAndSavedPositionsAreClamped)
{
    QByteArray lines;
    for (int i = 0; i < 400; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    const QString first = writeFile(QStringLiteral("long.txt"), lines);
    const QString second = writeFile(QStringLiteral("short.txt"), "x\n");
    auto pane = makePane();
    pane->openFile(urlOf(first));
    pane->textView()->setScrollY(1200);
    pane->openFile(urlOf(second));
    EXPECT_EQ(pane->textView()->scrollY(), 0);
    pane->selectTab(0);
    EXPECT_EQ(pane->textView()->scrollY(), 1200);

    // The last screen starts at the content height less the viewport height; restoring a position
    // clamps it between 0 and that offset, rounded down.
    const qreal lastScreen = pane->textView()->contentHeight() - pane->textView()->viewport()->height();
    pane->restoreScrollPosition(QPointF(0, 1e9));
    EXPECT_EQ(pane->textView()->scrollY(), std::floor(lastScreen));
    pane->restoreScrollPosition(QPointF(0, -50));
    EXPECT_EQ(pane->textView()->scrollY(), 0);
}

// With 200000 lines, going back to a tab scrolled to its end must show the same last line while
// laying out fewer than 200 lines.
TEST_F(EditorPaneTest, RestoringAPositionDeepInALongFileLaysOutOnlyWhatIsShown)
{
    QByteArray lines;
    for (int i = 0; i < 200000; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    const QString first = writeFile(QStringLiteral("long.txt"), lines);
    const QString second = writeFile(QStringLiteral("short.txt"), "x\n");
    auto pane = makePane();
    TollveraTextView& view = *pane->textView();
    pane->openFile(urlOf(first));
    view.setScrollY(view.contentHeight() - view.viewport()->height());
    // Grabbing the viewport forces a paint, so the visible fragments are those of the current
    // scroll offset.
    view.viewport()->grab();
    const int lastShownLine = view.visibleFragments().back().line;
    const qreal saved = view.scrollY();
    pane->openFile(urlOf(second));

    pane->selectTab(0);
    view.viewport()->grab();
    EXPECT_EQ(view.scrollY(), saved);
    EXPECT_EQ(view.visibleFragments().back().line, lastShownLine);
    EXPECT_LT(view.laidOutLineCount(), 200);
}

// Every fourth line is thirty repeats of three tabs and an x, so its length alone understates how
// tall it is.
TEST_F(EditorPaneTest, SwitchingBackToALongTabShowsTheSameLinesAfterTallerLinesWereMeasured)
{
    // Lines with tabs wrap, though their length alone says they do not.
    QByteArray lines;
    for (int i = 0; i < 120000; ++i)
        lines += i % 4 == 1 ? QByteArray("\t\t\tx").repeated(30) + "\n"
                            : "line " + QByteArray::number(i) + "\n";
    const QString first = writeFile(QStringLiteral("long.txt"), lines);
    const QString second = writeFile(QStringLiteral("short.txt"), "x\n");
    auto pane = makePane();
    TollveraTextView& view = *pane->textView();
    pane->openFile(urlOf(first));
    // The view first guesses line heights; waiting until the guessing is over gives a settled
    // height to compare against.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isEstimatingHeights(); }, 30000));
    const qreal estimated = view.contentHeight();
    // Measure a few screens of the tall lines, then go further down.
    for (int screen = 0; screen < 4; ++screen) {
        view.setScrollY(screen * view.viewport()->height());
        view.viewport()->grab();
    }
    // Painting those screens measured the tall lines, so the content is now taller than the
    // estimate.
    ASSERT_GT(view.contentHeight(), estimated);
    for (const qreal fraction : {0.5, 1.0}) {
        SCOPED_TRACE(fraction);
        // Halfway down and at the very end, the first and last lines shown, the offset and the
        // total height must all come back the same after a tab switch.
        view.setScrollY(fraction * (view.contentHeight() - view.viewport()->height()));
        view.viewport()->grab();
        const int firstLine = view.visibleFragments().front().line;
        const int lastLine = view.visibleFragments().back().line;
        const qreal saved = view.scrollY();
        const qreal height = view.contentHeight();
        pane->openFile(urlOf(second));
        EXPECT_EQ(view.scrollY(), 0);

        pane->selectTab(0);
        view.viewport()->grab();
        EXPECT_EQ(view.scrollY(), saved);
        EXPECT_EQ(view.contentHeight(), height);
        EXPECT_EQ(view.visibleFragments().front().line, firstLine);
        EXPECT_EQ(view.visibleFragments().back().line, lastLine);
        EXPECT_LT(view.laidOutLineCount(), 300);
    }
}

// The caret is drawn in magenta so that a single pixel can tell whether it is there.
TEST_F(EditorPaneTest, CaretsAreDrawnOnlyWhereTheyBelong)
{
    auto pane = makePane();
    pane->textView()->insertText(QStringLiteral("abcdef"));
    QApplication::setActiveWindow(pane.get());
    pane->textView()->setFocus();
    const QColor caret(Qt::magenta);
    pane->textView()->setCursorColor(caret);
    auto pixelAt = [&](qsizetype location) {
        const QImage image = pane->textView()->viewport()->grab().toImage();
        const QRectF rect = *pane->textView()->cursorRect(location);
        // The pixel sampled is at the left edge of the caret rectangle, halfway up.
        return image.pixelColor(int(std::floor(rect.left())), int(rect.center().y()));
    };
    pane->textView()->setSelectedRange({3, 0});
    EXPECT_EQ(pixelAt(3), caret);
    // With a selection the primary caret goes; secondary carets stay.
    pane->textView()->setSelectedRange({0, 2});
    // With {0, 2} selected, the primary caret at 2 is hidden while the secondary caret at 5 is
    // still drawn.
    pane->textView()->setSecondaryCursorLocations({5});
    EXPECT_NE(pixelAt(2), caret);
    EXPECT_EQ(pixelAt(5), caret);
}

} // namespace

namespace
{

// Inserting an empty string changes nothing: no undo step, no modified flag, and the status stays
// as it was.
TEST_F(EditorPaneTest, AnEmptyChangeRecordsNoUndoStepAndLeavesTheDocumentUnmodified)
{
    const QString path = writeFile(QStringLiteral("e.txt"), "abc");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    const QString status = pane->statusText();
    pane->textView()->setSelectedRange({1, 0});
    pane->textView()->insertText(QString());
    EXPECT_TRUE(pane->activeDocument().undoStack().empty());
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_EQ(pane->statusText(), status);
    EXPECT_FALSE(pane->statusText().contains(QStringLiteral("modified")));
}

} // namespace
