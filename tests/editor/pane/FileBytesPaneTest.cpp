// What a pane writes back is what the file held, wherever the user did not
// edit: the bytes behind replacement characters survive undo, replace-all
// and a project restore; a byte-order mark stays first and out of reach; and
// a file replaced or re-dated from outside is never overwritten unasked.
#include "EditorPaneFixture.h"
#include "editor/find/FindOperations.h"
#include "text/ProjectEditorSession.h"

#include "editor/document/DocumentFile.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

namespace
{

// Sets the file's modification time to exactly `time` (nanoseconds kept).
void setModificationTimespec(const QString& path, const struct timespec& time)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

struct timespec modificationTime(const QString& path)
{
    struct stat info {
    };
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    return info.st_mtim;
}

TEST_F(EditorPaneTest, UndoBringsBackTheFilesBytesNotAReplacementCharacter)
{
    const QByteArray original = "caf\xE9\nna\xEFve\n";
    const QString path = writeFile(QStringLiteral("latin1.txt"), original);
    auto pane = makePane();
    pane->openFile(urlOf(path));
    EditorDocument& document = pane->activeDocument();
    ASSERT_EQ(document.textStorage().text().toString(), QString::fromUtf16(u"caf\uFFFD\nna\uFFFDve\n"));
    // Every key at one moment: typed words are one undo step however slowly
    // a loaded machine delivers them.
    document.undoHistory() = EditorUndoHistory([] { return EditorUndoTime {}; });

    // Each edit takes a replacement character away; undo must give back its
    // byte, so the undone document is truly unmodified and saves the file.
    struct Case {
        const char* name;
        std::function<void()> edit;
    };
    const std::vector<Case> cases = {
        {"backspace",
            [&] {
                pane->textView()->setSelectedRange({4, 0});
                QTest::keyClick(pane->textView(), Qt::Key_Backspace);
            }},
        {"typing over everything",
            [&] {
                pane->textView()->selectAll();
                QTest::keyClicks(pane->textView(), QStringLiteral("new"));
            }},
        {"replace-all across both",
            [&] {
                pane->replaceAllMatches(QString(QChar(0xFFFD)), QStringLiteral("e"), false, true, nullptr);
            }},
    };
    for (const Case& c : cases) {
        c.edit();
        ASSERT_TRUE(document.isModified()) << c.name;
        pane->undo();
        EXPECT_FALSE(document.isModified()) << c.name;
        EXPECT_EQ(documentFileBytes(document), original) << c.name;
        // Redo takes the bytes away again and the next undo returns them.
        pane->redo();
        pane->undo();
        EXPECT_EQ(documentFileBytes(document), original) << c.name;
    }
    dialogs->alertAnswer = 0; // "Save" when asked about the encoding
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), original);
}

TEST_F(EditorPaneTest, ReplaceAllKeepsTheBytesBetweenItsMatches)
{
    const QString path = writeFile(QStringLiteral("latin1.txt"), "a \xE9 a \xE8 a\n");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    int count = 0;
    EXPECT_EQ(pane->replaceAllMatches(QStringLiteral("a"), QStringLiteral("bb"), false, true, &count),
        FindResult::found);
    EXPECT_EQ(count, 3);
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("bb \xE9 bb \xE8 bb\n"));
}

TEST_F(EditorPaneTest, AByteOrderMarkStaysFirstAndOutOfTheText)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QString path = writeFile(QStringLiteral("bom.txt"), mark + "abc\n");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("abc\n"));
    EXPECT_EQ(pane->textView()->selectedRange(), (TextRange {0, 0}));

    // Typing at once, and typing over everything, both land after the mark.
    QTest::keyClicks(pane->textView(), QStringLiteral("X"));
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), mark + "Xabc\n");
    pane->textView()->selectAll();
    QTest::keyClicks(pane->textView(), QStringLiteral("Z"));
    EXPECT_TRUE(pane->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), mark + "Z");

    // A reload from outside follows the file: mark gone, then back.
    testsupport::writeFile(path, "plain");
    setModificationTimespec(path, {1, 0});
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("plain"));
    testsupport::writeFile(path, mark + "marked");
    setModificationTimespec(path, {2, 0});
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("marked"));
    pane->textView()->setSelectedRange({0, 0});
    QTest::keyClicks(pane->textView(), QStringLiteral("!"));
    pane->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), mark + "!marked");
}

TEST_F(EditorPaneTest, AnyOutsideReplacementIsAChangeOnDiskHoweverItIsDated)
{
    // Ways other programs put a different file in place without making it
    // newer: an older date (mv, cp -p, tar, git checkout), the same date with
    // another size, another file with the very same date and size.
    struct Case {
        const char* name;
        std::function<void(const QString& path, const struct timespec& seen)> change;
    };
    const std::vector<Case> cases = {
        {"older date",
            [](const QString& path, const struct timespec&) {
                testsupport::writeFile(path, "outside");
                setModificationTimespec(path, {1'000'000'000, 0});
            }},
        {"same date, other size",
            [](const QString& path, const struct timespec& seen) {
                testsupport::writeFile(path, "outside, longer");
                setModificationTimespec(path, seen);
            }},
        {"another file, same date and size",
            [](const QString& path, const struct timespec& seen) {
                const QString other = path + QStringLiteral(".new");
                testsupport::writeFile(other, "outsid");
                setModificationTimespec(other, seen);
                ASSERT_EQ(
                    ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
            }},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(QStringLiteral("f.txt"), "editor");
        auto pane = makePane();
        std::chrono::steady_clock::time_point now {};
        pane->saving().typingPause().setClock([&now] { return now; });
        pane->openFile(urlOf(path));
        const struct timespec seen = modificationTime(path);
        QTest::keyClicks(pane->textView(), QStringLiteral("typed "));
        c.change(path, seen);
        now += TypingPause::kQuietPeriod; // asked once the keys paused

        EXPECT_FALSE(pane->saving().autosaveActiveDocument()) << c.name;
        waitForDocumentSaves();
        const QByteArray outside = testsupport::readFile(path);
        EXPECT_NE(outside, QByteArray("typed editor")) << c.name;
        dialogs->alerts.clear();
        dialogs->alertAnswer = 0; // "Keep Editor Version"
        pane->saving().checkFilesChangedOnDisk();
        EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("f.txt changed on disk")}) << c.name;
        EXPECT_EQ(testsupport::readFile(path), outside) << c.name;

        // Without unsaved changes the same kind of change reloads.
        pane->saving().saveFile();
        waitForDocumentSaves();
        c.change(path, modificationTime(path));
        const QByteArray replaced = testsupport::readFile(path);
        pane->saving().checkFilesChangedOnDisk();
        EXPECT_EQ(pane->textView()->string().toUtf8(), replaced) << c.name;
        delegate.editors.clear();
    }
}

TEST_F(EditorPaneTest, ARestoredFileThatIsNotUtf8KeepsItsBytesAndItsGuards)
{
    const QByteArray original = "caf\xE9 au lait\nna\xEFve\n\xFF end\n";
    const QString path = writeFile(QStringLiteral("latin1.txt"), original);
    auto first = makePane();
    first->openFile(urlOf(path));
    first->textView()->setSelectedRange({18, 0}); // after "na\uFFFDve"
    QTest::keyClicks(first->textView(), QStringLiteral("!"));
    const ProjectEditorSession session = first->session().editorSession();
    ASSERT_EQ(session.tabs.size(), 1u);
    ASSERT_TRUE(session.tabs[0].unsavedText);
    delegate.editors.clear();
    first.reset();

    auto restored = makePane();
    restored->session().restoreEditorSession(session.activeTabIndex, session.tabs);
    ASSERT_TRUE(restored->activeDocument().isModified());
    delegate.statuses.clear();
    EXPECT_FALSE(restored->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_TRUE(delegate.statuses.size() == 1
        && delegate.lastNotice().startsWith(QStringLiteral("Could not autosave latin1.txt: ")));
    EXPECT_EQ(testsupport::readFile(path), original);

    dialogs->alertAnswer = 1; // "Cancel"
    restored->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("latin1.txt is not valid UTF-8")});
    EXPECT_EQ(testsupport::readFile(path), original);
    dialogs->alertAnswer = 0; // "Save"
    restored->saving().saveFile();
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("caf\xE9 au lait\nna\xEFve!\n\xFF end\n"));
}

TEST_F(EditorPaneTest, ARestoredFileWithAByteOrderMarkKeepsIt)
{
    const QString path = writeFile(QStringLiteral("bom.txt"),
        "\xEF\xBB\xBF"
        "abc");
    ProjectSessionTab stored;
    stored.path = path;
    // Also as remembered by a build that kept the mark inside the text.
    for (const QString& unsaved : {QStringLiteral("abcd"), QChar(0xFEFF) + QStringLiteral("abcd")}) {
        delegate.editors.clear();
        auto pane = makePane();
        stored.unsavedText = unsaved;
        pane->session().restoreEditorSession(0, {stored});
        EXPECT_EQ(pane->textView()->string(), QStringLiteral("abcd"));
        EXPECT_TRUE(pane->saving().autosaveActiveDocument());
        waitForDocumentSaves();
        EXPECT_EQ(testsupport::readFile(path),
            QByteArray("\xEF\xBB\xBF"
                       "abcd"));
    }
}

} // namespace
