// Saving on the save worker, through the pane: what the file holds when the
// user goes on typing, failures, saves in a row and the disk-change check
// while a write of ours is in flight.
#include "EditorPaneFixture.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/EditorTabStrip.h"
#include "text/TextStorage.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

#include <chrono>
#include <thread>

namespace
{

QStringList shownTitles(const CodeEditorView& pane)
{
    QStringList titles;
    for (const QString& title : pane.tabStrip()->titles())
        if (!title.isEmpty())
            titles.append(title);
    return titles;
}

// Waits, without running the event loop, until the file holds `bytes`: the
// worker wrote it while the pane has not yet heard back.
bool fileComesToHold(const QString& path, const QByteArray& bytes)
{
    for (QDeadlineTimer hung(30000); !hung.hasExpired();) {
        if (testsupport::readFile(path) == bytes)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

TEST_F(EditorPaneTest, TypingDuringTheWriteStaysUnsavedAndUndoReturnsToTheSavedText)
{
    const QString path = writeFile(QStringLiteral("type.txt"), "base\n");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    // Every key at one moment: each word typed is one undo step however
    // slowly a loaded machine delivers it.
    pane->activeDocument().undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });
    pane->textView()->setFocus();
    pane->textView()->setSelectedRange({4, 0});
    // Typed, saved and typed again within one undo step's joining time,
    // once the worker has read the text (the write is under way).
    QTest::keyClicks(pane->textView(), QStringLiteral(" one"));
    pane->saving().saveFile();
    ASSERT_TRUE(fileComesToHold(path, "base one\n"));
    QTest::keyClicks(pane->textView(), QStringLiteral(" two"));
    EXPECT_EQ(shownTitles(*pane), QStringList {QStringLiteral("type.txt*")});
    waitForDocumentSaves();

    EXPECT_EQ(testsupport::readFile(path), QByteArray("base one\n"));
    EXPECT_TRUE(pane->activeDocument().isModified());
    EXPECT_EQ(shownTitles(*pane), QStringList {QStringLiteral("type.txt*")});
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text - modified"));

    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("base one\n"));
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_EQ(shownTitles(*pane), QStringList {QStringLiteral("type.txt")});
    pane->redo();
    EXPECT_TRUE(pane->activeDocument().isModified());
    pane->undo();
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("base\n"));
    EXPECT_TRUE(pane->activeDocument().isModified());
}

TEST_F(EditorPaneTest, TypingWhileTheWorkerWritesTheTextNeverCopiesItAndStaysUnsaved)
{
    const QByteArray tail = QByteArray("filler line\n").repeated(20000);
    const QString path = writeFile(QStringLiteral("early.txt"), "base\n" + tail);
    auto pane = makePane();
    pane->openFile(urlOf(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane->activeDocument().isLoading(); }, 30000));
    pane->textView()->setFocus();
    pane->textView()->setSelectedRange({4, 0});
    QTest::keyClicks(pane->textView(), QStringLiteral(" one"));
    const TextStorage& storage = pane->activeDocument().textStorage();
    pane->saving().saveFile();
    const void* farBlock = storage.text().blockData(storage.length() - 1);
    QTest::keyClicks(pane->textView(), QStringLiteral(" two"));
    EXPECT_EQ(storage.text().blockData(storage.length() - 1), farBlock) << "the keystroke copied the text";
    waitForDocumentSaves();

    // The save wrote the text as it was when it was asked for; what was
    // typed after it is still unsaved.
    EXPECT_EQ(testsupport::readFile(path), "base one\n" + tail);
    EXPECT_TRUE(pane->activeDocument().isModified());
    EXPECT_EQ(storage.textIn({0, 13}), QStringLiteral("base one two\n"));
}

TEST_F(EditorPaneTest, AFailedWriteIsReportedAndTheTabStaysModified)
{
    struct Case {
        const char* name;
        bool autosave;
        QString message;
    };
    const Case cases[] = {
        {"save", false, QStringLiteral("Could not save gone.txt: ")},
        {"autosave", true, QStringLiteral("Could not autosave gone.txt: ")},
    };
    for (const Case& c : cases) {
        QDir(folder.path()).mkdir(QStringLiteral("sub"));
        const QString path = writeFile(QStringLiteral("sub/gone.txt"), "x");
        auto pane = makePane();
        pane->openFile(urlOf(path));
        pane->textView()->insertText(QStringLiteral("edit "));
        // The folder goes away: no file can be put there (a read-only folder
        // would not stop a privileged user).
        ASSERT_TRUE(QDir(QFileInfo(path).path()).removeRecursively()) << c.name;
        delegate.statuses.clear();
        if (c.autosave)
            EXPECT_TRUE(pane->saving().autosaveActiveDocument()) << c.name; // the write was started
        else
            pane->saving().saveFile();
        waitForDocumentSaves();
        ASSERT_FALSE(delegate.statuses.isEmpty()) << c.name;
        EXPECT_TRUE(delegate.statuses.last().startsWith(c.message)) << delegate.statuses.last().toStdString();
        EXPECT_TRUE(pane->activeDocument().isModified()) << c.name;
        EXPECT_EQ(shownTitles(*pane), QStringList {QStringLiteral("gone.txt*")}) << c.name;
        delegate.editors.clear();
    }
}

TEST_F(EditorPaneTest, SavesInARowLandInOrderEvenAfterThePaneIsGone)
{
    const QString path = writeFile(QStringLiteral("row.txt"), "");
    auto pane = makePane();
    auto other = makePane();
    pane->openFile(urlOf(path));
    other->openFile(urlOf(path));
    QByteArray big;
    while (big.size() < 8 * 1024 * 1024)
        big += "a line of text to make the first write take a while\n";
    pane->textView()->insertText(QString::fromUtf8(big));
    pane->saving().saveFile();
    pane->textView()->selectAll();
    pane->textView()->insertText(QStringLiteral("second"));
    EXPECT_TRUE(pane->saving().autosaveActiveDocument());
    // The pane that saved closes before hearing back; the other one still
    // shows the document saved.
    delegate.editors.erase(delegate.editors.begin());
    pane.reset();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("second"));
    EXPECT_FALSE(other->activeDocument().isModified());
    EXPECT_EQ(shownTitles(*other), QStringList {QStringLiteral("row.txt")});
}

TEST_F(EditorPaneTest, OurOwnWriteInFlightIsNoChangeOnDisk)
{
    const QString path = writeFile(QStringLiteral("flight.txt"), "old");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    pane->textView()->setSelectedRange({3, 0});
    pane->textView()->insertText(QStringLiteral(" new"));
    pane->saving().saveFile();
    ASSERT_TRUE(fileComesToHold(path, "old new"));
    // The file is newer than the editor knows, but the change is ours: no
    // question, no reload, and autosave still writes.
    pane->saving().checkFilesChangedOnDisk();
    pane->textView()->insertText(QStringLiteral("er"));
    EXPECT_TRUE(pane->saving().autosaveActiveDocument());
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    waitForDocumentSaves();
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(testsupport::readFile(path), QByteArray("old newer"));
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("old newer"));
    EXPECT_FALSE(pane->activeDocument().isModified());
    EXPECT_EQ(pane->statusText(), QStringLiteral("Text - autosaved"));
}
