// The tree's clicks, context menu, file operations and drops.
#include "ProjectTreeTestSupport.h"

#include "text/FileReading.h"
#include "text/NativeFileNames.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

// Helpers that build the real context menu for a row, so the tests check and fire the same actions
// a user would see.
class ProjectTreeOperationsTest : public ProjectTreeFixture
{
protected:
    // A null path stands for a click on empty space and passes an invalid index. Separators are
    // listed as "-", so the order and grouping can be compared.
    QStringList menuTitles(const QString& relative)
    {
        QMenu menu;
        tree->buildContextMenu(menu, relative.isNull() ? QModelIndex() : indexOf(relative));
        QStringList titles;
        for (const QAction* action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    // The first action whose text matches exactly is fired; if none matches, a failure is recorded
    // instead.
    void trigger(const QString& relative, const QString& title)
    {
        QMenu menu;
        tree->buildContextMenu(menu, indexOf(relative));
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action->trigger();
        }
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
};

// Folder rows offer New Folder and Find/Replace, and file rows offer Rename and Delete. Only
// top-level rows, folder or file, add Remove from Project, and a click on empty space gives no
// menu.
TEST_F(ProjectTreeOperationsTest, MenuItemsFollowTheClickedRow)
{
    file("root/a.txt");
    folder("root/sub");
    file("single.txt");
    tree->setRootFolders({url("root"), url("single.txt")});
    expand("root");
    EXPECT_EQ(menuTitles(QString()), QStringList());
    EXPECT_EQ(menuTitles("root"),
        (QStringList {"New File...", "New Folder...", "-", "Find/Replace", "Copy Path",
            "Show in File Manager", "Remove from Project"}));
    EXPECT_EQ(menuTitles("root/sub"),
        (QStringList {
            "New File...", "New Folder...", "-", "Find/Replace", "Copy Path", "Show in File Manager"}));
    EXPECT_EQ(menuTitles("root/a.txt"),
        (QStringList {
            "New File...", "-", "Rename File...", "Delete File", "-", "Copy Path", "Show in File Manager"}));
    EXPECT_EQ(menuTitles("single.txt"),
        (QStringList {"New File...", "-", "Rename File...", "Delete File", "-", "Copy Path",
            "Show in File Manager", "Remove from Project"}));
}

// Earlier delegate calls are drained first, so only the clicks are counted. Clicking the folder
// produces no call.
TEST_F(ProjectTreeOperationsTest, ClicksOpenFilesOnly)
{
    file("root/a.txt");
    tree->setRootFolders({url("root")});
    expand("root");
    delegate.takeCalls();
    tree->openClickedFile(indexOf("root"));
    tree->openClickedFile(indexOf("root/a.txt"));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"open " + path("root/a.txt")});
}

// Each prompt takes the next queued answer. The third New File finds the queue empty, which acts
// as a cancel. Files are created only through the delegate, and the roots stay unchanged.
TEST_F(ProjectTreeOperationsTest, NewFileGoesBesideAFileAndIntoAFolder)
{
    file("root/sub/a.txt");
    tree->setRootFolders({url("root")});
    expand("root");
    expand("root/sub");
    delegate.takeCalls();
    tree->answers = {QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    trigger("root/sub/a.txt", "New File...");
    trigger("root", "New File...");
    EXPECT_EQ(tree->prompts.first(), QStringLiteral("New File|untitled|Create"));
    EXPECT_EQ(delegate.takeCalls(),
        (QStringList {"create " + path("root/sub/b.txt"), "create " + path("root/c.txt")}));
    EXPECT_EQ(rootNames(), QStringList {"root"});

    // Cancelled: nothing.
    trigger("root", "New File...");
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
}

// A file created from a root file is inserted as a new root right after it, before "dir", and is
// then selected. The delegate hears about the creation and then about the changed roots.
TEST_F(ProjectTreeOperationsTest, NewFileOnARootFileBecomesTheNextRoot)
{
    file("one.txt");
    folder("dir");
    tree->setRootFolders({url("one.txt"), url("dir")});
    delegate.takeCalls();
    tree->answers = {QStringLiteral("two.txt")};
    trigger("one.txt", "New File...");
    EXPECT_EQ(rootNames(), (QStringList {"one.txt", "two.txt", "dir"}));
    EXPECT_EQ(delegate.takeCalls(), (QStringList {"create " + path("two.txt"), "roots"}));
    EXPECT_EQ(selectedPath(), path("two.txt"));

    // A name that existed already adds nothing.
    tree->answers = {QStringLiteral("two.txt")};
    trigger("one.txt", "New File...");
    EXPECT_EQ(rootNames(), (QStringList {"one.txt", "two.txt", "dir"}));
}

// A new folder is made directly on disk and the delegate only gets a refresh, unlike New File's
// create call. A taken name beeps and calls nothing.
TEST_F(ProjectTreeOperationsTest, NewFolderBeepsWhenTheNameIsTaken)
{
    folder("root/taken");
    tree->setRootFolders({url("root")});
    delegate.takeCalls();
    tree->answers = {QStringLiteral("fresh"), QStringLiteral("taken")};
    trigger("root", "New Folder...");
    EXPECT_TRUE(QFileInfo(path("root/fresh")).isDir());
    EXPECT_EQ(tree->prompts.first(), QStringLiteral("New Folder|untitled folder|Create"));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    trigger("root", "New Folder...");
    EXPECT_EQ(tree->beeps, 1);
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
}

// The answers are used in order: the unchanged name, a taken name, then a free one. Only the taken
// name beeps, and b.txt keeps its contents.
TEST_F(ProjectTreeOperationsTest, RenameMovesTheFileOrBeeps)
{
    file("root/a.txt", "A");
    file("root/b.txt", "B");
    file("solo.txt");
    tree->setRootFolders({url("root"), url("solo.txt")});
    expand("root");
    delegate.takeCalls();

    tree->answers = {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
    trigger("root/a.txt", "Rename File..."); // same name: nothing
    trigger("root/a.txt", "Rename File..."); // taken: beep, nothing moved
    EXPECT_EQ(tree->beeps, 1);
    EXPECT_EQ(testsupport::readFile(path("root/b.txt")), "B");
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
    trigger("root/a.txt", "Rename File...");
    EXPECT_EQ(tree->prompts.first(), QStringLiteral("Rename File|a.txt|Rename"));
    EXPECT_EQ(testsupport::readFile(path("root/c.txt")), "A");
    EXPECT_EQ(delegate.takeCalls(),
        (QStringList {"rename " + path("root/a.txt") + " " + path("root/c.txt"), "refresh"}));

    // A renamed root file stays a root under its new name.
    tree->answers = {QStringLiteral("alone.txt")};
    trigger("solo.txt", "Rename File...");
    EXPECT_EQ(rootNames(), (QStringList {"root", "alone.txt"}));
}

// A name that is not UTF-8 is listed (shown with a replacement character),
// and opening, renaming and trashing it act on its real bytes.
TEST_F(ProjectTreeOperationsTest, NamesThatAreNotUtf8AreListedAndHandledByTheirBytes)
{
    // Both helpers work on raw byte paths through open and lstat, so the names holding a byte that
    // is not UTF-8 are made and checked exactly as stored.
    file("root/good.txt", "G");
    const QByteArray root = QFile::encodeName(path("root"));
    const auto writeNative = [](const QByteArray& name, const QByteArray& bytes) {
        QFile out;
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd >= 0 && out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
            && out.write(bytes) == bytes.size();
    };
    const auto existsNative = [](const QByteArray& name) {
        struct stat info;
        return ::lstat(name.constData(), &info) == 0;
    };
    ASSERT_TRUE(writeNative(root + "/bad\xff.txt", "B"));
    ASSERT_TRUE(writeNative(root + "/more\xff.txt", "M"));
    tree->setRootFolders({url("root")});
    expand("root");
    delegate.takeCalls();

    const QModelIndex rootIndex = indexOf("root");
    QStringList shown;
    for (int row = 0; row < tree->model()->rowCount(rootIndex); ++row)
        shown << tree->model()->index(row, 0, rootIndex).data().toString();
    // Rows are sorted by name, and each undecodable byte is shown as U+FFFD.
    EXPECT_EQ(shown, (QStringList {"bad\uFFFD.txt", "good.txt", "more\uFFFD.txt"}));

    const QModelIndex bad = tree->model()->index(0, 0, rootIndex);
    FileNode* node = ProjectTreeViewController::nodeForIndex(bad);
    ASSERT_NE(node, nullptr);
    const QUrl badURL = node->url(); // the node goes with the refresh after a rename
    // The node's URL must map back to the original bytes, not to the replacement character.
    EXPECT_EQ(nativeFileName(badURL.toLocalFile()), root + "/bad\xff.txt");
    tree->openClickedFile(bad);
    const FileReadResult read = readDocumentText(badURL.toLocalFile());
    ASSERT_TRUE(read.contents.has_value()) << read.errorDescription.toStdString();
    EXPECT_EQ(read.contents->text, QStringLiteral("B"));

    tree->answers = {QStringLiteral("bad\uFFFD.txt"), QStringLiteral("fixed.txt")};
    tree->renameItem(badURL); // the name as shown: nothing happens
    EXPECT_TRUE(existsNative(root + "/bad\xff.txt"));
    // The second answer renames the file by its real bytes, so the old byte name disappears and
    // its contents appear under fixed.txt.
    tree->renameItem(badURL);
    EXPECT_EQ(tree->prompts.last(), QStringLiteral("Rename File|bad\uFFFD.txt|Rename"));
    EXPECT_FALSE(existsNative(root + "/bad\xff.txt"));
    EXPECT_EQ(testsupport::readFile(path("root/fixed.txt")), "B");

    // The URL is built from the bytes through fileNameFromNative, the same mapping the tree uses.
    const QUrl more = QUrl::fromLocalFile(path("root/") + fileNameFromNative("more\xff.txt"));
    tree->trashItem(more);
    EXPECT_EQ(tree->beeps, 0);
    EXPECT_FALSE(existsNative(root + "/more\xff.txt"));
    // The trash follows the freedesktop layout: the file goes under files/ and a .trashinfo record
    // under info/, both keeping the original bytes.
    const QByteArray trash
        = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
    EXPECT_TRUE(existsNative(trash + "/files/more\xff.txt"));
    EXPECT_TRUE(existsNative(trash + "/info/more\xff.txt.trashinfo"));
    const QStringList calls = delegate.takeCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(), "open " + badURL.toLocalFile());
    EXPECT_TRUE(calls.contains("delete " + more.toLocalFile())) << calls.join(u'|').toStdString();
}

// The real name prompt: what it shows, and which answers give a name.
TEST_F(ProjectTreeOperationsTest, PromptTrimsTheNameAndRefusesSlashes)
{
    file("root/a.txt", "A");
    tree->setRootFolders({url("root")});
    expand("root");
    delegate.takeCalls();
    // The test now drives the real name dialog instead of the queued answers.
    tree->usesRealPrompt = true;

    struct Answer {
        QString text;
        QString button;
        QString renamedTo; // empty: nothing happens
    };
    const Answer answers[] = {
        {"../b.txt", "Rename", {}},
        {"   ", "Rename", {}},
        {"d.txt", "Cancel", {}},
        {"  c.txt \n", "Rename", "c.txt"},
    };
    for (const Answer& answer : answers) {
        QString shown;
        // The timer is queued before the dialog opens, because the dialog blocks in its own event
        // loop; the lambda runs inside that loop, records what is shown, types the answer and
        // presses the button.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return ADD_FAILURE() << "no prompt";
            auto* field = dialog->findChild<QLineEdit*>();
            shown = dialog->windowTitle() + "|" + (field ? field->text() : QString());
            if (field)
                field->setText(answer.text);
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == answer.button)
                    return button->click();
            }
            // Rejecting ends the modal loop, so a missing button cannot hang the test.
            dialog->reject();
            ADD_FAILURE() << "no button " << answer.button.toStdString();
        });
        trigger("root/a.txt", "Rename File...");
        EXPECT_EQ(shown, QStringLiteral("Rename File|a.txt")) << answer.text.toStdString();
        if (answer.renamedTo.isEmpty()) {
            EXPECT_TRUE(delegate.takeCalls().isEmpty()) << answer.text.toStdString();
            EXPECT_TRUE(QFileInfo::exists(path("root/a.txt")));
        } else {
            EXPECT_EQ(testsupport::readFile(path("root/" + answer.renamedTo)), "A");
        }
    }
    // The "../b.txt" answer must not have escaped the folder, and every refusal is silent, with no
    // beep.
    EXPECT_FALSE(QFileInfo::exists(path("b.txt")));
    EXPECT_EQ(tree->beeps, 0);
}

// Deleting moves the file to the trash. The delegate gets the delete and then a refresh, and a
// deleted root file also leaves the roots.
TEST_F(ProjectTreeOperationsTest, DeleteMovesToTheTrashAndDropsRootFiles)
{
    file("root/a.txt");
    file("solo.txt");
    tree->setRootFolders({url("root"), url("solo.txt")});
    expand("root");
    delegate.takeCalls();
    trigger("root/a.txt", "Delete File");
    EXPECT_FALSE(QFileInfo::exists(path("root/a.txt")));
    const QString trash
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash/files";
    EXPECT_TRUE(QFileInfo::exists(trash + "/a.txt"));
    EXPECT_EQ(delegate.takeCalls(), (QStringList {"delete " + path("root/a.txt"), "refresh"}));

    trigger("solo.txt", "Delete File");
    EXPECT_EQ(rootNames(), QStringList {"root"});
    EXPECT_EQ(delegate.takeCalls(), (QStringList {"delete " + path("solo.txt"), "refresh"}));

    // A file that vanished cannot be trashed: beep.
    tree->trashItem(url("root/never.txt"));
    EXPECT_EQ(tree->beeps, 1);
}

// Return opens a file or expands a folder, F2 renames, and plain Delete trashes. Shift+Delete does
// nothing.
TEST_F(ProjectTreeOperationsTest, SelectedRowAnswersReturnF2AndDelete)
{
    file("root/a.txt", "A");
    folder("root/sub");
    tree->setRootFolders({url("root")});
    expand("root");
    delegate.takeCalls();
    const auto press = [&](const QString& row, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        tree->outlineView()->setCurrentIndex(indexOf(row));
        QTest::keyClick(tree->outlineView(), key, modifiers);
    };

    press("root/a.txt", Qt::Key_Return);
    EXPECT_EQ(delegate.takeCalls(), QStringList {"open " + path("root/a.txt")});
    press("root/sub", Qt::Key_Return);
    EXPECT_TRUE(isExpanded("root/sub"));
    EXPECT_TRUE(delegate.takeCalls().isEmpty());

    tree->answers = {QStringLiteral("b.txt")};
    press("root/a.txt", Qt::Key_F2);
    EXPECT_EQ(tree->prompts.value(0), QStringLiteral("Rename File|a.txt|Rename"));
    EXPECT_EQ(testsupport::readFile(path("root/b.txt")), "A");
    EXPECT_EQ(delegate.takeCalls(),
        (QStringList {"rename " + path("root/a.txt") + " " + path("root/b.txt"), "refresh"}));

    // Shift+Delete leaves the file in place.
    press("root/b.txt", Qt::Key_Delete, Qt::ShiftModifier); // not the tree's key
    EXPECT_TRUE(QFileInfo::exists(path("root/b.txt")));
    press("root/b.txt", Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(path("root/b.txt")));
    EXPECT_EQ(delegate.takeCalls(), (QStringList {"delete " + path("root/b.txt"), "refresh"}));

    // Folders are neither renamed nor trashed from the tree.
    press("root/sub", Qt::Key_F2);
    press("root/sub", Qt::Key_Delete);
    EXPECT_TRUE(QFileInfo::exists(path("root/sub")));
    // The F2 and Delete presses on the folder each beep once, which makes two.
    EXPECT_EQ(tree->beeps, 2);
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
}

// Find/Replace sends the clicked folder to the delegate. Copy Path puts the root on the clipboard
// without the trailing slash it was added with. Removing a root only tells the delegate the roots
// changed; the folder stays on disk.
TEST_F(ProjectTreeOperationsTest, FindCopyAndRemoveFromProject)
{
    folder("root/sub");
    folder("other");
    tree->setRootFolders({url("root/"), url("other")});
    expand("root");
    delegate.takeCalls();
    trigger("root/sub", "Find/Replace");
    EXPECT_EQ(delegate.takeCalls(), QStringList {"find " + path("root/sub")});

    trigger("root", "Copy Path");
    EXPECT_EQ(QApplication::clipboard()->text(), path("root")); // standardized, plain text

    trigger("root", "Remove from Project");
    EXPECT_EQ(rootNames(), QStringList {"other"});
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});
    EXPECT_TRUE(QFileInfo(path("root")).isDir());
}

TEST_F(ProjectTreeOperationsTest, DropsLandBetweenRoots)
{
    folder("r1/inner");
    folder("r2");
    folder("r3");
    folder("outside");
    tree->setRootFolders({url("r1"), url("r2"), url("r3")});
    expand("r1");
    delegate.takeCalls();
    ProjectTreeModel& model = *tree->model();

    // Only roots can be dragged.
    EXPECT_EQ(model.mimeData({indexOf("r1/inner")}), nullptr);
    std::unique_ptr<QMimeData> rootDrag(model.mimeData({indexOf("r1")}));
    ASSERT_TRUE(rootDrag);

    struct Landing {
        QModelIndex parent;
        int row;
        int index;
    };
    // A drop on a row inside a root lands after that root. A drop on a root with row 0 also gives
    // 1. With no parent, the row is the index, -1 means the end, and 9 is clamped to 3.
    const Landing landings[] = {
        {indexOf("r1/inner"), -1, 1},
        {indexOf("r1"), 0, 1},
        {indexOf("r3"), -1, 3},
        {QModelIndex(), -1, 3},
        {QModelIndex(), 1, 1},
        {QModelIndex(), 9, 3},
    };
    for (const Landing& landing : landings)
        EXPECT_EQ(tree->rootInsertionIndex(landing.parent, landing.row), landing.index) << landing.row;

    // Onto a row inside root 3: root 1 becomes the last.
    EXPECT_EQ(tree->validateDrop(rootDrag.get()), Qt::MoveAction);
    // Dropping root 1 onto a row inside r3 moves it after r3, so it becomes last.
    EXPECT_TRUE(model.dropMimeData(rootDrag.get(), Qt::MoveAction, -1, 0, indexOf("r3")));
    EXPECT_EQ(rootNames(), (QStringList {"r2", "r3", "r1"}));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});
    // Back where it is: refused, nobody told.
    EXPECT_FALSE(model.dropMimeData(rootDrag.get(), Qt::MoveAction, 3, 0, QModelIndex()));
    EXPECT_TRUE(delegate.takeCalls().isEmpty());

    // Files from outside go to the workspace with the landing index.
    QMimeData files;
    // Only the local file is passed on; the web URL is left out of the drop call. The landing
    // index 1 comes from dropping onto r2.
    files.setUrls({url("outside"), QUrl("https://example.com/x")});
    EXPECT_EQ(tree->validateDrop(&files), Qt::CopyAction);
    EXPECT_TRUE(model.dropMimeData(&files, Qt::CopyAction, -1, 0, indexOf("r2")));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"drop " + path("outside") + " @1"});

    // Plain text, even when it holds a path, is not accepted as a drop.
    QMimeData text;
    text.setText(path("outside"));
    EXPECT_EQ(tree->validateDrop(&text), Qt::IgnoreAction);
    EXPECT_FALSE(model.dropMimeData(&text, Qt::CopyAction, 0, 0, QModelIndex()));
}

TEST_F(ProjectTreeOperationsTest, RowsShowNamesBadgesAndSymbols)
{
    file("root/main.py");
    file("root/notes");
    file("root/a.json");
    tree->setRootFolders({url("root")});
    expand("root");
    ProjectTreeModel& model = *tree->model();
    EXPECT_EQ(model.data(indexOf("root/main.py")).toString(), QStringLiteral("main.py"));

    // Icons are compared by cache key, so the row must use the very icon that badgeImage returns.
    const auto python = tree->badgeImage("python");
    ASSERT_TRUE(python);
    const QIcon shown = model.data(indexOf("root/main.py"), Qt::DecorationRole).value<QIcon>();
    EXPECT_EQ(shown.cacheKey(), python->cacheKey());
    // The badge is text in its language's colour.
    const QImage image = python->pixmap(QSize(16, 14), 2.0).toImage();
    bool hasBadgeColour = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            hasBadgeColour |= pixel.alpha() == 255 && pixel.rgb() == QColor("#4B8BBE").rgb();
        }
    }
    EXPECT_TRUE(hasBadgeColour);

    // A language without a badge falls back to the document symbol in the theme's gutter colour;
    // folders use the folder symbol in the accent colour.
    EXPECT_FALSE(tree->badgeImage("plaintext"));
    const QIcon plain = model.data(indexOf("root/notes"), Qt::DecorationRole).value<QIcon>();
    EXPECT_NE(plain.cacheKey(), python->cacheKey());
    EXPECT_EQ(plain.cacheKey(), documentSymbolImage(PreferencesStore::shared().theme.gutter).cacheKey());
    EXPECT_EQ(model.data(indexOf("root"), Qt::DecorationRole).value<QIcon>().cacheKey(),
        folderSymbolImage(PreferencesStore::shared().theme.accent).cacheKey());

    for (const char* id : {"json", "cson", "css"})
        EXPECT_EQ(languageBadgeTable().value(id).label, QStringLiteral("{}"));
    EXPECT_EQ(languageBadgeTable().size(), 20);
}

TEST_F(ProjectTreeOperationsTest, RowsFollowTheSidebarFontSize)
{
    // Fractional font sizes take a whole-pixel row height: 13 gives 21 and 13.5 gives 22.
    EXPECT_EQ(ProjectTreeViewController::rowHeight(13), 21);
    EXPECT_EQ(ProjectTreeViewController::rowHeight(13.5), 22);

    file("root/a.txt");
    tree->setRootFolders({url("root")});
    PreferencesStore& store = PreferencesStore::shared();
    // The preference store is shared, so the size is set back to 13 at the end to keep other tests
    // unaffected.
    store.sidebarFontSize = 20;
    tree->applyTheme(store);
    tree->outlineView()->layoutNow();
    EXPECT_EQ(tree->outlineView()->visualRect(indexOf("root")).height(), 28);
    EXPECT_EQ(tree->model()->data(indexOf("root"), Qt::FontRole).value<QFont>().pixelSize(), 20);
    store.sidebarFontSize = 13;
}

} // namespace
