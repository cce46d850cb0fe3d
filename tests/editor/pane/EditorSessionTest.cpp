// The pane's editor session: what a snapshot keeps and leaves out, and how a
// restore rebuilds the tabs (shared documents, unsaved text, dropped files).
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"
#include "text/ProjectEditorSession.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/EditorTabStrip.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

namespace
{

// Adds to the pane fixture only a shorthand that writes a Latin-1 named file into the fixture's
// temporary folder and returns its full path, which is also what the session tabs store.
class EditorSessionTest : public EditorPaneTest
{
protected:
    QString file(const char* name, const QByteArray& text)
    {
        return writeFile(QString::fromLatin1(name), text);
    }
};

TEST_F(EditorSessionTest, SnapshotKeepsFilesAndUnsavedTextButNoEmptyOrResultsTabs)
{
    auto pane = makePane();
    // A pane that has opened nothing snapshots to a default-constructed session, so comparing
    // against {} covers every field at once.
    EXPECT_EQ(pane->session().editorSession(), ProjectEditorSession {});

    const QString b = file("b.txt", "bee\n");
    const QString c = file("c.txt", "sea\n");
    pane->openFile(urlOf(b));
    pane->addTab(makeUntitledEditorTab()); // an untitled buffer without changes
    pane->textView()->insertText(QStringLiteral("draft")); // ... now modified
    pane->addTab(makeUntitledEditorTab()); // stays unmodified: left out
    pane->openFile(urlOf(c));
    pane->textView()->setSelectedRange({1, 2});

    const ProjectEditorSession session = pane->session().editorSession();
    ASSERT_EQ(session.tabs.size(), 3u);
    // The pane holds four tabs (b.txt, the draft, the unchanged untitled tab, c.txt) with c.txt
    // active at pane index 3; dropping the unchanged tab moves c.txt to 2, so the index counts
    // session entries, not pane tabs.
    EXPECT_EQ(session.activeTabIndex, 2);
    EXPECT_EQ(session.tabs[0].path, b);
    EXPECT_EQ(session.tabs[0].unsavedText, std::nullopt);
    EXPECT_EQ(session.tabs[1].path, std::nullopt);
    EXPECT_EQ(session.tabs[1].unsavedText, QStringLiteral("draft"));
    EXPECT_EQ(session.tabs[2].path, c);
    // The selection {1, 2} set on "sea\n" is "ea", stored as location and length.
    EXPECT_EQ(session.tabs[2].selectionLocation, 1);
    EXPECT_EQ(session.tabs[2].selectionLength, 2);

    // An active search-results tab is left out and the index falls to 0.
    pane->activeTab().isSearchResults = true;
    EXPECT_EQ(pane->session().editorSession().activeTabIndex, 0);
    // Only b.txt and the draft remain once the active c.txt tab is marked as results.
    EXPECT_EQ(pane->session().editorSession().tabs.size(), 2u);
}

TEST_F(EditorSessionTest, RoundTripRebuildsTabsWithSelectionAndUnsavedText)
{
    const QString a = file("a.py", "import os\nprint(os)\n");
    const QString b = file("b.txt", "saved text\n");
    auto source = makePane();
    source->openFile(urlOf(a));
    source->textView()->setSelectedRange({7, 2});
    source->openFile(urlOf(b));
    source->textView()->setSelectedRange({0, 0});
    source->textView()->insertText(QStringLiteral("unsaved "));
    // Selecting a.py's tab makes the stored active index 0 and keeps b.txt's edit as unsaved text
    // rather than the shown tab.
    source->selectTab(0);
    const ProjectEditorSession session = source->session().editorSession();
    source.reset();
    // The delegate still lists the destroyed pane; clearing it keeps findOpenDocument from walking
    // a dangling pointer and from handing the restore the old documents, so everything is rebuilt
    // from the session.
    delegate.editors.clear();

    auto pane = makePane();
    pane->session().restoreEditorSession(session.activeTabIndex, session.tabs);
    ASSERT_EQ(pane->tabs().size(), 2u);
    EXPECT_EQ(pane->activeTabIndex(), 0);
    EXPECT_EQ(pane->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {7, 2}));
    const EditorDocument& restored = *pane->tabs()[1]->document();
    // The stored unsaved text replaces the file's text, yet the tab keeps a disk stamp because the
    // file still exists.
    EXPECT_EQ(restored.textStorage().text().toString(), QStringLiteral("unsaved saved text\n"));
    EXPECT_TRUE(restored.isModified());
    EXPECT_TRUE(restored.diskFileStamp().has_value());
    // A snapshot of the restored pane equals the one it was built from, so repeated save and
    // restore cycles are stable.
    EXPECT_EQ(pane->session().editorSession(), session);
}

TEST_F(EditorSessionTest, OneFileListedTwiceGivesOneSharedDocument)
{
    const QString a = file("a.txt", "one\ntwo\n");
    ProjectSessionTab first;
    first.path = a;
    first.selectionLocation = 4;
    ProjectSessionTab second = first;
    second.selectionLocation = 0;
    // The path differs as text ("./a.txt") but names the same file, so the restore must match
    // files, not strings.
    second.path = QDir(folder.path()).filePath(QStringLiteral("./a.txt"));

    auto pane = makePane();
    pane->session().restoreEditorSession(1, {first, second});
    ASSERT_EQ(pane->tabs().size(), 2u);
    EXPECT_EQ(pane->tabs()[0]->document(), pane->tabs()[1]->document());
    EXPECT_EQ(pane->tabs()[0]->selectedRange.location, 4);
    // The tabs share one document but each keeps its own selection: tab 0 keeps 4, and the active
    // tab 1 shows 0.
    EXPECT_EQ(pane->textView()->selectedRange().location, 0);
}

TEST_F(EditorSessionTest, RestoreSharesOpenDocumentsAndDropsWhatCannotBeRebuilt)
{
    const QString a = file("a.txt", "short");
    const QString gone = QDir(folder.path()).filePath(QStringLiteral("gone.txt"));
    auto other = makePane();
    other->openFile(urlOf(a));
    other->textView()->insertText(QStringLiteral("typed "));

    ProjectSessionTab open;
    open.path = a;
    open.selectionLocation = 500; // beyond the end: clamped when shown
    open.unsavedText = QStringLiteral("ignored: the open document wins");
    ProjectSessionTab missing;
    missing.path = gone;
    ProjectSessionTab missingWithText;
    missingWithText.path = gone;
    missingWithText.unsavedText = QStringLiteral("kept");
    ProjectSessionTab nothing; // no file and no text

    auto pane = makePane();
    // Of the four entries, missing (no file, no text) and nothing are dropped; index 7 lies beyond
    // them all, and the pane ends on index 1, its last rebuilt tab.
    pane->session().restoreEditorSession(7, {missing, open, nothing, missingWithText});
    ASSERT_EQ(pane->tabs().size(), 2u);
    // The open file is taken from the other pane through the delegate rather than read again,
    // which is why its stored unsaved text has no effect.
    EXPECT_EQ(pane->tabs()[0]->document(), other->activeTab().document());
    EXPECT_EQ(pane->tabs()[1]->document()->textStorage().text().toString(), QStringLiteral("kept"));
    EXPECT_TRUE(pane->tabs()[1]->document()->isModified());
    // Kept text of a vanished file has no disk stamp, so it behaves as unsaved text with no file
    // behind it.
    EXPECT_FALSE(pane->tabs()[1]->document()->diskFileStamp().has_value());
    EXPECT_EQ(pane->activeTabIndex(), 1);
    pane->selectTab(0);
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {pane->textView()->length(), 0}));

    // A session with nothing to rebuild leaves the pane as it was.
    ProjectSessionTab alsoMissing;
    alsoMissing.path = QDir(folder.path()).filePath(QStringLiteral("never.txt"));
    // Both entries here are dropped, and the existing two tabs survive untouched.
    pane->session().restoreEditorSession(0, {alsoMissing, nothing});
    EXPECT_EQ(pane->tabs().size(), 2u);
}

TEST_F(EditorSessionTest, UnsavedTextOfAFileGoneAtRestoreNeverRecreatesNorOverwritesIt)
{
    const QString gone = QDir(folder.path()).filePath(QStringLiteral("gone.txt"));
    ProjectSessionTab stored;
    stored.path = gone;
    stored.unsavedText = QStringLiteral("mine");
    auto pane = makePane();
    pane->session().restoreEditorSession(0, {stored});
    ASSERT_EQ(pane->tabs().size(), 1u);
    // With no disk stamp, autosave declines and does not create the missing file.
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_FALSE(QFileInfo::exists(gone));

    // A file made later under that name is someone else's.
    file("gone.txt", "theirs");
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    // Neither the disk check nor a second autosave writes over the new file: the tab keeps its
    // text and stays modified.
    EXPECT_EQ(testsupport::readFile(gone), QByteArray("theirs"));
    EXPECT_TRUE(pane->activeTab().document()->isModified());
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("mine"));
}

// Lines "line N" with a Latin-1 byte on every 1000th, past the size a
// restore reads at once.
QByteArray largeFileBytes()
{
    QByteArray bytes;
    for (int line = 0; bytes.size() <= PaneSession::synchronousRestoreBytes * 2; ++line)
        bytes += "line " + QByteArray::number(line) + (line % 1000 == 0 ? " caf\xE9\n" : "\n");
    return bytes;
}

TEST_F(EditorSessionTest, LargeFilesAreReadInTheBackgroundAndRestoreAsSmallOnesDo)
{
    const QByteArray large = largeFileBytes();
    const QString small = file("small.txt", "small\n");
    const QString big = file("big.txt", large);
    const QString edited = file("edited.txt", large);
    auto source = makePane();
    source->openFile(urlOf(small));
    source->openFile(urlOf(edited));
    source->textView()->setSelectedRange({1, 0});
    source->textView()->insertText(QStringLiteral("mine ")); // line 0 keeps its Latin-1 byte
    source->openFile(urlOf(big));
    const TextRange deep {qsizetype(large.size() / 2), 4};
    source->textView()->setSelectedRange(deep);
    source->textView()->scrollRangeToVisible(deep);
    const ProjectEditorSession session = source->session().editorSession();
    // The scroll position must be non-zero for the later equality check to show that scrolling was
    // restored.
    ASSERT_GT(session.tabs[2].scrollY, 0);
    source.reset();
    delegate.editors.clear();

    auto pane = makePane();
    pane->session().restoreEditorSession(session.activeTabIndex, session.tabs);
    // Every tab is there at once; the large files are still being read.
    ASSERT_EQ(pane->tabStrip()->titles(),
        (QStringList {
            QStringLiteral("small.txt"), QStringLiteral("edited.txt*"), QStringLiteral("big.txt")}));
    EXPECT_EQ(pane->activeTabIndex(), 2);
    EXPECT_EQ(pane->tabs()[0]->document()->textStorage().text().toString(), QStringLiteral("small\n"));
    EditorDocument& bigDocument = pane->activeDocument();
    EditorDocument& editedDocument = *pane->tabs()[1]->document();
    ASSERT_TRUE(bigDocument.isLoading());
    // While big.txt is read the view shows no text at all, not a partial file.
    EXPECT_EQ(pane->textView()->string(), QString());
    // The edited tab shows its session text at once, with U+FFFD where the Latin-1 byte stood; its
    // file is still being read so the original byte can be written back later.
    EXPECT_TRUE(
        editedDocument.textStorage().text().toString().startsWith(QStringLiteral("lmine ine 0 caf\uFFFD\n")));

    // Meanwhile nothing is undone, replaced or written, and a project saved
    // now keeps what the session held.
    pane->undo();
    pane->replaceEntireText(QStringLiteral("replaced"));
    EXPECT_EQ(pane->textView()->string(), QString());
    EXPECT_FALSE(bigDocument.isModified());
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(
        delegate.lastNotice(), QStringLiteral("Could not save big.txt: the file is still being read"));
    pane->selectTab(1);
    // The edited tab is still loading too, so autosave declines and the file is not touched.
    EXPECT_FALSE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    // Snapshotting during the reads returns the stored tabs unchanged, so no selection, scroll or
    // unsaved text is lost by saving a project too early.
    EXPECT_EQ(pane->session().editorSession().tabs, session.tabs);
    pane->selectTab(2);

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !bigDocument.isLoading() && !editedDocument.isLoading(); }, 30000));
    EXPECT_EQ(bigDocument.textStorage().text().toString().toUtf8().size(),
        large.size() + 2 * (large.count("\xE9"))); // U+FFFD is 3 bytes
    // The bytes written back equal the file, so the invalid bytes were remembered rather than
    // replaced.
    EXPECT_EQ(documentFileBytes(bigDocument), large);
    EXPECT_FALSE(bigDocument.isModified());
    EXPECT_TRUE(bigDocument.undoStack().empty());
    EXPECT_EQ(pane->textView()->selectedRange(), deep);
    EXPECT_DOUBLE_EQ(pane->textView()->scrollY(), session.tabs[2].scrollY);
    EXPECT_EQ(pane->session().editorSession(), session);
    // The unsaved text keeps the file's bytes where it was not edited.
    EXPECT_TRUE(editedDocument.isModified());
    // Only the six edited characters differ; the rest, including the Latin-1 byte, comes from the
    // file as read.
    EXPECT_EQ(documentFileBytes(editedDocument), "lmine " + large.mid(1));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // Now it takes typing like any tab.
    pane->textView()->setSelectedRange({0, 0});
    // Real key events go through the view's input handling, not only through insertText.
    QTest::keyClicks(pane->textView(), QStringLiteral("x"));
    EXPECT_TRUE(pane->textView()->string().startsWith(QStringLiteral("xline 0")));
}

// A session of small.txt and big.txt (too large to read at once), big.txt
// shown with " 0" of "line 0" selected.
std::vector<ProjectSessionTab> sessionWithLargeFile(const QString& small, const QString& big)
{
    ProjectSessionTab smallTab;
    smallTab.path = small;
    ProjectSessionTab bigTab;
    bigTab.path = big;
    bigTab.selectionLocation = 4;
    bigTab.selectionLength = 2;
    return {smallTab, bigTab};
}

TEST_F(EditorSessionTest, WhatIsTypedWhileTheTextIsReadIsCarriedOutOnItAsUndoableEdits)
{
    const QByteArray large = largeFileBytes();
    // The expected text is the lenient decoding of the file, matching what the document holds
    // after its background read.
    const QString original = decodeUtf8Leniently(large).text.toString();
    // The typing lands whether its tab is still shown when the text arrives
    // or another tab is.
    for (const bool switchAway : {false, true}) {
        SCOPED_TRACE(switchAway);
        const QString small = file("small.txt", "small\n");
        const QString big = file("big.txt", large);
        dialogs->alerts.clear();
        auto pane = makePane();
        pane->session().restoreEditorSession(1, sessionWithLargeFile(small, big));
        const std::shared_ptr<EditorDocument> document = pane->activeTab().document();
        ASSERT_TRUE(document->isLoading());

        // The event loop has not run: the text cannot have arrived yet.
        QTest::keyClicks(pane->textView(), QStringLiteral("XYZ"));
        QTest::keyClick(pane->textView(), Qt::Key_Backspace);
        QTest::keyClick(pane->textView(), Qt::Key_Return);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\u00E9"));
        QCoreApplication::sendEvent(pane->textView(), &commit);
        QGuiApplication::clipboard()->setText(QStringLiteral("P"));
        QTest::keyClick(pane->textView(), Qt::Key_V, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(QStringLiteral("Q")); // the paste took "P"
        QTest::keyClick(pane->textView(), Qt::Key_Z, Qt::ControlModifier); // undo: refused, not kept
        // The input is queued: nothing reaches the view or the document until the text arrives.
        EXPECT_EQ(pane->textView()->string(), QString());
        EXPECT_FALSE(document->isModified());

        // The waiting input counts as unsaved: the tab says so, and closing
        // it asks first.
        EXPECT_EQ(pane->tabStrip()->titles()[1], QStringLiteral("big.txt*"));
        // Answer 1 here keeps the tab open, as the tab count checked next shows.
        dialogs->alertAnswer = 1;
        pane->tabOperations().closeTab(1);
        EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("Close big.txt?")});
        ASSERT_EQ(pane->tabs().size(), 2u);
        if (switchAway)
            pane->selectTab(0);

        ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isLoading(); }, 30000));
        const QString typed = QStringLiteral("lineXY\n\u00E9P") + original.mid(6);
        EXPECT_EQ(document->textStorage().text().toString(), typed);
        EXPECT_TRUE(document->isModified());
        EXPECT_EQ(pane->tabStrip()->titles()[1], QStringLiteral("big.txt*"));
        EXPECT_EQ(pane->activeTabIndex(), switchAway ? 0 : 1);
        pane->selectTab(1);
        EXPECT_EQ(pane->textView()->string(), typed);
        EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {9, 0}));
        EXPECT_EQ(pane->session().editorSession().tabs[1].unsavedText, typed);

        // Ordinary edits: undo takes them back to the file's text.
        for (int step = 0; step < 10 && document->isModified(); ++step)
            pane->undo();
        EXPECT_EQ(pane->textView()->string(), original);
        EXPECT_FALSE(document->isModified());
        // The pane is destroyed at the end of this pass, so it is removed from the delegate before
        // the next pass makes a new one.
        delegate.editors.clear();
    }
}

TEST_F(EditorSessionTest, WhatIsTypedIntoAFileThatCannotBeReadStaysInAnUntitledTab)
{
    const QString small = file("small.txt", "small\n");
    const QString big = file("big.txt", largeFileBytes());
    // The read waits behind a held worker until the file is gone.
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    // With one thread held by the blocked task, any read queued on the global pool cannot start
    // until the semaphore is released.
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    // The guard releases the worker, waits for the pool and restores its size even when an ASSERT
    // returns early.
    const auto release = qScopeGuard([&] {
        hold.release();
        pool->waitForDone();
        pool->setMaxThreadCount(threads);
    });

    auto pane = makePane();
    pane->session().restoreEditorSession(1, sessionWithLargeFile(small, big));
    ASSERT_TRUE(pane->activeDocument().isLoading());
    QTest::keyClicks(pane->textView(), QStringLiteral("kept"));
    // The file is removed before the worker is released, so the held read finds nothing and fails.
    ASSERT_TRUE(QFile::remove(big));
    hold.release();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->activeDocument().isLoading(); }, 30000));
    EXPECT_EQ(
        pane->tabStrip()->titles(), (QStringList {QStringLiteral("small.txt"), QStringLiteral("Untitled*")}));
    EXPECT_EQ(pane->activeTabIndex(), 1);
    EXPECT_FALSE(pane->activeDocument().hasUrl());
    // The typed text survives the failed read in a tab that no longer has a file.
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("kept"));
    ASSERT_FALSE(delegate.statuses.isEmpty());
    EXPECT_TRUE(delegate.lastNotice().startsWith(QStringLiteral("Could not open big.txt: ")));
    // The pane hears the untitled document now in the tab.
    delegate.statuses.clear();
    pane->activeDocument().setGitLineDiff(std::make_shared<GitLineDiff>(modifiedLine(1)));
    // Exactly one status report follows the change, showing the pane listens to the document that
    // replaced the failed one.
    EXPECT_EQ(delegate.statuses.size(), 1);
    pane->saving().autosaveActiveDocument();
    waitForDocumentSaves();
    // Autosave of the untitled tab does not recreate the removed file.
    EXPECT_FALSE(QFile::exists(big));
}

} // namespace

namespace
{

void setModificationTime(const QString& path, QDateTime time)
{
    // QFile sets file times only on an open file, hence the ReadWrite open before setting the
    // modification time.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

TEST_F(EditorSessionTest, RestoredUnsavedTextTakesItsInvalidBytesFromWhatWasStoredNeverFromTheFileNow)
{
    const QString path = file("latin1.txt", "caf\xE9 au lait\n");
    ProjectSessionTab stored;
    {
        auto source = makePane();
        source->openFile(urlOf(path));
        source->textView()->setSelectedRange({0, 0});
        source->textView()->insertText(QStringLiteral("x"));
        stored = source->session().editorSession().tabs.at(0);
        delegate.editors.clear();
    }
    // The snapshot keeps the original bytes behind the replacement character alongside the unsaved
    // text.
    ASSERT_TRUE(stored.unsavedInvalidBytes.has_value());
    // Outside, the byte behind the replacement character changes.
    ASSERT_TRUE(testsupport::writeFile(path, "caf\xE8 au lait\n"));
    // Moving the time 10 seconds ahead makes the rewritten file count as changed on disk.
    setModificationTime(path, QDateTime::currentDateTime().addSecs(10));

    auto pane = makePane();
    pane->session().restoreEditorSession(0, {stored});
    dialogs->alertAnswer = 0; // "Keep Editor Version", then "Save"
    pane->saving().checkFilesChangedOnDisk();
    pane->saving().saveFile();
    waitForDocumentSaves();
    // The save writes the stored 0xE9, not the 0xE8 now on disk, after the inserted "x".
    EXPECT_EQ(testsupport::readFile(path), QByteArray("xcaf\xE9 au lait\n"));
    EXPECT_FALSE(pane->activeDocument().isModified());

    // Stored without its bytes (an older file) against a changed file, the
    // text cannot know them: it holds U+FFFD, and a save asks before
    // writing that.
    delegate.editors.clear();
    pane.reset();
    stored.unsavedInvalidBytes.reset();
    // A time 20 seconds ahead is newer than the save just made, so the file again counts as
    // changed.
    setModificationTime(path, QDateTime::currentDateTime().addSecs(20));
    auto older = makePane();
    older->session().restoreEditorSession(0, {stored});
    // Without stored bytes the document has no invalid sequences to write back.
    EXPECT_TRUE(older->activeDocument().invalidUtf8Sequences().empty());
    dialogs->alerts.clear();
    dialogs->alertAnswer = 1; // cancel the save
    older->saving().saveFile();
    waitForDocumentSaves();
    ASSERT_EQ(
        dialogs->alerts, QStringList {QStringLiteral("latin1.txt held bytes that could not be restored")});
    // Cancelling the alert leaves the file as the earlier save wrote it.
    EXPECT_EQ(testsupport::readFile(path), QByteArray("xcaf\xE9 au lait\n"));
    EXPECT_EQ(older->activeDocument().textStorage().text().toString(),
        QString::fromUtf8("xcaf\xEF\xBF\xBD au lait\n"));
}

} // namespace
