// The pane over the document layer: "Reload From Disk" that cannot read the
// file keeps the user's edits unsaved, and an edit whose range would split a
// surrogate pair is recorded as the storage really made it, so undo restores
// the pair.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/EditorTabStrip.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <utime.h>

namespace
{

void moveModificationDate(const QString& path, int seconds)
{
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    struct utimbuf times {
    };
    times.actime = info.st_atime;
    times.modtime = info.st_mtime + seconds;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

TEST_F(EditorPaneTest, ReloadFromDiskKeepsTheEditsWhenTheFileCannotBeRead)
{
    const QString path = writeFile(QStringLiteral("notes.txt"), "disk one");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    pane->textView()->setSelectedRange({0, 0});
    pane->textView()->insertText(QStringLiteral("mine "));
    ASSERT_TRUE(pane->activeTab().document()->isModified());

    // Changed outside into something that cannot be read as a file.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    moveModificationDate(path, 2);
    dialogs->alertAnswer = 1; // "Reload From Disk"
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("notes.txt changed on disk")});
    EditorDocument& document = *pane->activeTab().document();
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("mine disk one"));
    EXPECT_TRUE(document.isModified());
    // Undoing the edit gives text the file no longer holds: still unsaved.
    pane->undo();
    EXPECT_EQ(document.textStorage().text().toString(), QStringLiteral("disk one"));
    EXPECT_TRUE(document.isModified());

    // Readable again: the answer replaces the text and clears the mark.
    ASSERT_TRUE(QDir().rmdir(path));
    testsupport::writeFile(path, "disk two");
    pane->textView()->insertText(QStringLiteral("x"));
    moveModificationDate(path, 5);
    pane->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts.size(), 2);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("disk two"));
    EXPECT_FALSE(document.isModified());
    EXPECT_TRUE(document.undoStack().empty());
    EXPECT_EQ(pane->tabStrip()->titles(), QStringList {QStringLiteral("notes.txt")});
}

TEST_F(EditorPaneTest, AChangeOnDiskIsAskedAboutOnceAndNothingIsWrittenUntilAnswered)
{
    const QString path = writeFile(QStringLiteral("shared.txt"), "disk one");
    const QString other = writeFile(QStringLiteral("other.txt"), "other");
    auto first = makePane();
    auto second = makePane();
    first->openFile(urlOf(path));
    second->openFile(urlOf(path));
    ASSERT_EQ(first->activeTab().document(), second->activeTab().document());
    first->textView()->setSelectedRange({0, 0});
    first->textView()->insertText(QStringLiteral("mine "));
    testsupport::writeFile(path, "disk two");
    moveModificationDate(path, 2);

    int opened = 0;
    dialogs->whileAlertIsOpen = [&](const QString&) {
        if (opened++ > 0)
            return;
        // The alert takes the focus (both panes autosave) and the window
        // checks its panes again (the application became active again).
        EXPECT_FALSE(first->saving().autosaveActiveDocument());
        waitForDocumentSaves();
        EXPECT_FALSE(second->saving().autosaveActiveDocument());
        waitForDocumentSaves();
        second->saving().checkFilesChangedOnDisk();
        first->saving().checkFilesChangedOnDisk();
        // Tabs change meanwhile, and so does the file.
        first->openFile(urlOf(other));
        testsupport::writeFile(path, "disk three");
        moveModificationDate(path, 4);
    };
    dialogs->alertAnswer = 0; // "Keep Editor Version"
    first->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("shared.txt changed on disk")});
    EXPECT_EQ(testsupport::readFile(path), QByteArray("disk three"));
    EXPECT_EQ(first->tabStrip()->titles(),
        (QStringList {QStringLiteral("shared.txt*"), QStringLiteral("other.txt")}));

    // The change made while the alert was open is a change of its own: never
    // written over unasked, asked about once.
    EXPECT_FALSE(second->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("disk three"));
    second->saving().checkFilesChangedOnDisk();
    first->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts.size(), 2);
    // Kept again: now the editor's version goes to disk, and nothing more is asked.
    EXPECT_TRUE(second->saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(path), QByteArray("mine disk one"));
    first->saving().checkFilesChangedOnDisk();
    second->saving().checkFilesChangedOnDisk();
    EXPECT_EQ(dialogs->alerts.size(), 2);
}

TEST_F(EditorPaneTest, AnEditInsideASurrogatePairUndoesToTheWholePair)
{
    const QString path = writeFile(QStringLiteral("emoji.txt"), "a\xF0\x9F\x98\x80z");
    auto pane = makePane();
    pane->openFile(urlOf(path));
    const QString original = pane->textView()->string();
    ASSERT_EQ(original.size(), 4);
    pane->textView()->setSelectedRange({3, 0});
    pane->replaceText({2, 1}, QString(), std::nullopt); // one unit: the pair's low half
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("az"));
    pane->undo();
    EXPECT_EQ(pane->textView()->string(), original);
    EXPECT_FALSE(pane->activeTab().document()->isModified());
}

} // namespace
