// The tree's roots: adding, moving, replacing, refreshing and the watcher.
#include "ProjectTreeTestSupport.h"

#include "project/TreeFileSystemWatcher.h"
#include "settings/UserDefaults.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace
{

// Runs the base SetUp and then creates four empty folders a, b, c and d in the temporary
// directory, so url("a") to url("d") name real folders; "missing" and "x" are never created.
class ProjectTreeRootsTest : public ProjectTreeFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it checks the temporary directory, clears stored expanded
        // paths and builds the tree, and the folders below are made inside that directory.
        ProjectTreeFixture::SetUp();
        for (const char* name : {"a", "b", "c", "d"})
            folder(name);
    }
};

TEST_F(ProjectTreeRootsTest, AddingRootsSkipsMissingAndKnownFolders)
{
    // Worked case: "a" and "b" are added, "missing" is dropped because it does not exist, and the
    // second "a" is dropped because it is already a root, giving [a, b] and one "roots"
    // notification for the whole call.
    tree->addRootFolders({url("a"), url("missing"), url("b"), url("a")}, 0);
    EXPECT_EQ(rootNames(), (QStringList {"a", "b"}));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});
    EXPECT_TRUE(tree->hasFileSystemWatcher());

    // Only missing paths: nothing at all.
    tree->addRootFolders({url("missing")}, 0);
    // When every URL is skipped the delegate hears nothing, not even "roots".
    EXPECT_TRUE(delegate.takeCalls().isEmpty());

    // A known root among new ones stays where it is; new ones go to the index.
    tree->addRootFolders({url("c"), url("a"), url("d")}, 1);
    // Worked case: from [a, b], "a" is already at 0 and is left there, and c and d are inserted at
    // index 1, giving [a, c, d, b].
    EXPECT_EQ(rootNames(), (QStringList {"a", "c", "d", "b"}));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});

    // Given alone, a known root moves to the index (clamped).
    tree->addRootFolders({url("a/")}, 99);
    EXPECT_EQ(rootNames(), (QStringList {"c", "d", "b", "a"}));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});
    // rootURLs() gives the same order as roots().
    EXPECT_EQ(tree->rootURLs().first(), url("c"));
}

// Each row in the table gives the paths to move, the target index counted in the current order,
// the expected order, and whether the call returns true and sends "roots".
TEST_F(ProjectTreeRootsTest, MovingRootsReportsOnlyARealChange)
{
    tree->setRootFolders({url("a"), url("b"), url("c")});
    // Clears the "roots" sent by setRootFolders so that each row checks only its own call.
    delegate.takeCalls();
    struct Move {
        QStringList paths;
        int index;
        QStringList order;
        bool changed;
    };
    // Trace from [a, b, c]: a to 3 gives [b, c, a]. Repeating it changes nothing, and so does 2,
    // the slot just before a. Index 0 brings a back to the front. Moving {c, a} to 1 gives [a, c,
    // b], so moved roots keep their tree order, not the order listed. The unknown x returns false.
    const Move moves[] = {
        {{path("a")}, 3, {"b", "c", "a"}, true},
        {{path("a")}, 3, {"b", "c", "a"}, false},
        {{path("a")}, 2, {"b", "c", "a"}, false}, // just before itself
        {{path("a")}, 0, {"a", "b", "c"}, true},
        {{path("c"), path("a")}, 1, {"a", "c", "b"}, true},
        {{path("x")}, 0, {"a", "c", "b"}, false},
    };
    for (const Move& move : moves) {
        // The joined paths label the row that fails.
        EXPECT_EQ(tree->moveRootFolders(move.paths, move.index), move.changed)
            << move.paths.join(',').toStdString();
        EXPECT_EQ(rootNames(), move.order);
        // Only a call that returns true notifies the delegate.
        EXPECT_EQ(delegate.takeCalls(), move.changed ? QStringList {"roots"} : QStringList());
    }
}

TEST_F(ProjectTreeRootsTest, SettingRootsReplacesThemAndTheWatcher)
{
    file("top.txt");
    // Unlike addRootFolders, the plain file top.txt is accepted as a root and the repeated "b" is
    // kept twice; only the missing path is dropped.
    tree->setRootFolders({url("b"), url("missing"), url("top.txt"), url("b")});
    EXPECT_EQ(rootNames(), (QStringList {"b", "top.txt", "b"}));
    EXPECT_TRUE(tree->hasFileSystemWatcher());
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});

    // An empty list clears every root and drops the watcher, yet still sends "roots".
    tree->setRootFolders({});
    EXPECT_TRUE(tree->roots().empty());
    EXPECT_FALSE(tree->hasFileSystemWatcher());
    EXPECT_EQ(delegate.takeCalls(), QStringList {"roots"});
}

TEST_F(ProjectTreeRootsTest, RefreshKeepsExpansionAndSelectionByPath)
{
    file("a/sub/inner/x.txt");
    file("a/sub/y.txt");
    file("a/z.txt");
    tree->setRootFolders({url("a")});
    expand("a");
    expand("a/sub");
    expand("a/sub/inner");
    select("a/sub/y.txt");
    // The pointer is kept to show that refresh builds new nodes and does not reuse the old ones.
    const FileNode* before = tree->nodeForURL(url("a/sub/y.txt"));
    delegate.takeCalls();

    file("a/sub/new.txt");
    tree->refresh();
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    // The node is new, but expansion and selection are restored by path.
    EXPECT_NE(tree->nodeForURL(url("a/sub/y.txt")), before); // new nodes ...
    EXPECT_TRUE(isExpanded("a/sub/inner")); // ... same view
    EXPECT_EQ(selectedPath(), path("a/sub/y.txt"));
    EXPECT_TRUE(tree->nodeForURL(url("a/sub/new.txt")));

    // Collapsing forgets what was open inside.
    tree->outlineView()->collapse(indexOf("a/sub"));
    expand("a/sub");
    EXPECT_FALSE(isExpanded("a/sub/inner"));

    // A vanished selection leaves none.
    ASSERT_TRUE(QFile::remove(path("a/sub/y.txt")));
    tree->refresh();
    EXPECT_EQ(selectedPath(), QString());
}

// Changes from outside are read on a worker: the GUI thread lists no folder
// and only swaps the listings in, keeping the view as refresh() does. A read
// overtaken by a newer one never lands.
TEST_F(ProjectTreeRootsTest, ARefreshFromOutsideReadsFoldersOnAWorker)
{
    file("a/sub/inner/x.txt");
    file("a/sub/y.txt");
    tree->setRootFolders({url("a")});
    expand("a");
    expand("a/sub");
    expand("a/sub/inner");
    select("a/sub/y.txt");
    delegate.takeCalls();

    file("a/sub/new.txt");
    ASSERT_TRUE(QFile::remove(path("a/sub/inner/x.txt")));
    // This counter records folder listings done on the GUI thread; if it is unchanged after the
    // read, the work happened elsewhere.
    const int listedBefore = FileNode::listingsOnGuiThread();
    tree->refreshInBackground();
    // Nothing is reported synchronously; the refresh arrives only when the worker finishes.
    EXPECT_TRUE(delegate.calls.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->isReadingInBackground(); }, 30000));
    // An equal count means the GUI thread listed no folder, while the new file and the deleted
    // file are still reflected.
    EXPECT_EQ(FileNode::listingsOnGuiThread(), listedBefore);
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    EXPECT_TRUE(isExpanded("a/sub/inner"));
    EXPECT_EQ(selectedPath(), path("a/sub/y.txt"));
    EXPECT_TRUE(tree->nodeForURL(url("a/sub/new.txt")));
    EXPECT_FALSE(tree->nodeForURL(url("a/sub/inner/x.txt")));

    // Overtaken by a refresh, or by a newer read: one refresh each time.
    file("a/sub/later.txt");
    // A synchronous refresh overtakes the pending read, so only one "refresh" is expected and the
    // older read must not report later.
    tree->refreshInBackground();
    tree->refresh();
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    // The second read overtakes the first. processEvents() then runs any queued delivery, so a
    // stray second report would appear in calls.
    tree->refreshInBackground();
    tree->refreshInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->isReadingInBackground(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    EXPECT_TRUE(tree->nodeForURL(url("a/sub/later.txt")));
    EXPECT_TRUE(isExpanded("a/sub/inner"));

    // Nothing changed: the nodes stay as they are; the index is still told.
    const FileNode* kept = tree->nodeForURL(url("a/sub/later.txt"));
    tree->refreshInBackground();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tree->isReadingInBackground(); }, 30000));
    EXPECT_EQ(delegate.takeCalls(), QStringList {"refresh"});
    // The same pointer shows the nodes were not rebuilt, even though refreshFileIndex was still
    // called.
    EXPECT_EQ(tree->nodeForURL(url("a/sub/later.txt")), kept);
}

// Reloads other than a refresh reset the view too: the selection, which
// decides where New File puts a file, stays on its path.
TEST_F(ProjectTreeRootsTest, ReloadsKeepTheSelection)
{
    file("a/sub/x.txt");
    tree->setRootFolders({url("a"), url("b")});
    expand("a");
    expand("a/sub");
    select("a/sub/x.txt");

    // Applying a theme is one of the reloads; the selection must stay on a/sub/x.txt through this
    // call, the add and the move below.
    tree->applyTheme(PreferencesStore::shared());
    EXPECT_EQ(selectedPath(), path("a/sub/x.txt"));
    tree->addRootFolders({url("c")}, 0);
    EXPECT_EQ(selectedPath(), path("a/sub/x.txt"));
    tree->moveRootFolders({path("a")}, 3);
    EXPECT_EQ(selectedPath(), path("a/sub/x.txt"));
    // With a file selected, the selected directory is the folder that holds it.
    EXPECT_EQ(tree->selectedDirectoryURL(), url("a/sub"));

    // Gone with its root: no selection.
    tree->removeRoot(tree->nodeForURL(url("a")));
    EXPECT_EQ(selectedPath(), QString());
}

TEST_F(ProjectTreeRootsTest, ExpandedFoldersSurviveARelaunch)
{
    folder("a/b/deep");
    folder("a/B2");
    folder("c/d");
    tree->setRootFolders({url("a"), url("c")});
    expand("a");
    expand("a/b");
    expand("a/B2");
    expand("c");
    // The stored list is not in expansion order: a/B2 comes before a/b, as in a case-sensitive
    // sort.
    EXPECT_EQ(UserDefaults::standard().stringList(ProjectTreeViewController::expandedPathsDefaultsKey()),
        (QStringList {path("a"), path("a/B2"), path("a/b"), path("c")}));

    // A stored path nowhere in the tree does no harm.
    QStringList stored
        = *UserDefaults::standard().stringList(ProjectTreeViewController::expandedPathsDefaultsKey());
    // Adds one path inside the temporary directory that does not exist and one path outside it.
    stored << path("gone/x") << "/elsewhere";
    UserDefaults::standard().setValue(ProjectTreeViewController::expandedPathsDefaultsKey(), stored);

    // Destroying and rebuilding the tree acts as a relaunch; the new tree reads the stored paths.
    tree.reset();
    makeTree();
    // Worked count: the 4 stored paths plus the 2 extra ones make 6, all loaded without filtering.
    EXPECT_EQ(tree->expandedDirectoryPaths().size(), 6);
    tree->setRootFolders({url("a"), url("c")});
    EXPECT_TRUE(isExpanded("a"));
    EXPECT_TRUE(isExpanded("a/b"));
    EXPECT_TRUE(isExpanded("a/B2"));
    EXPECT_TRUE(isExpanded("c"));
    // a/b/deep and c/d were never expanded, so they stay closed after the restore.
    EXPECT_FALSE(isExpanded("a/b/deep"));
    EXPECT_FALSE(isExpanded("c/d"));
    // The next collection drops what is not in the tree.
    tree->refresh();
    // The refresh collects the set from the tree again, leaving only the 4 real paths.
    EXPECT_EQ(tree->expandedDirectoryPaths().size(), 4);
}

TEST_F(ProjectTreeRootsTest, RefreshKeepsTheScrollPosition)
{
    // Sixty files, file00 to file59 (padded to two digits), give enough rows to scroll in the
    // 200-pixel-high view.
    for (int i = 0; i < 60; ++i)
        file(QStringLiteral("a/file%1.txt").arg(i, 2, 10, QChar(u'0')));
    tree->setRootFolders({url("a")});
    expand("a");
    QScrollBar* scroll = tree->outlineView()->verticalScrollBar();
    // The layout is forced so that maximum() reflects all the rows before the scroll value is set.
    tree->outlineView()->layoutNow();
    ASSERT_GT(scroll->maximum(), 100);
    scroll->setValue(100);
    tree->refresh();
    // The value is checked both right away and after queued events, so a delayed reset of the
    // scroll position would also fail the test.
    EXPECT_EQ(scroll->value(), 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(scroll->value(), 100);
}

TEST_F(ProjectTreeRootsTest, SelectedDirectoryAndRevealedFile)
{
    // With no roots there is no directory, so the URL is empty.
    EXPECT_FALSE(tree->selectedDirectoryURL());
    file("a/s/f.txt");
    tree->setRootFolders({url("a"), url("b")});
    // With roots but no selection, the selected directory falls back to the first root.
    EXPECT_EQ(tree->selectedDirectoryURL(), url("a"));
    expand("a");
    expand("a/s");
    select("a/s/f.txt");
    EXPECT_EQ(tree->selectedDirectoryURL(), url("a/s"));
    select("a/s");
    // When a folder is selected, the folder itself is the selected directory.
    EXPECT_EQ(tree->selectedDirectoryURL(), url("a/s"));

    // A file made behind the tree's back is shown, its folder opened.
    file("b/made.txt");
    // The tree has not listed made.txt yet; this call is expected to find it, expand b and select
    // the file.
    tree->revealAndSelectFile(url("b/made.txt"));
    EXPECT_TRUE(isExpanded("b"));
    EXPECT_EQ(selectedPath(), path("b/made.txt"));
}

TEST_F(ProjectTreeRootsTest, FileSystemEventsRefreshOnceTheyArrive)
{
    folder("a/inner");
    tree->setRootFolders({url("a")});
    // The watches are set up in the background.
    const auto* watcher = tree->findChild<TreeFileSystemWatcher*>();
    ASSERT_NE(watcher, nullptr);
    // The test waits for the watches to be ready before writing the file, so the event is not
    // missed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher->isReady(); }, 30000));
    delegate.takeCalls();
    // The file is written in a subfolder to show that watches cover nested folders and not only
    // the root.
    file("a/inner/new.txt"); // a folder below the root
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.calls.contains("refresh"); }, 30000));
}

TEST_F(ProjectTreeRootsTest, ABurstOfEventsGivesOneRefresh)
{
    tree->setRootFolders({url("a")});
    delegate.takeCalls();
    // Five requests in a row must merge into one refresh.
    for (int i = 0; i < 5; ++i)
        tree->scheduleFileSystemRefresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 30000));
    EXPECT_EQ(delegate.calls, QStringList {"refresh"});
    // Once the refresh has run, no further refresh is pending.
    EXPECT_FALSE(tree->isFileSystemRefreshPending());
}

TEST_F(ProjectTreeRootsTest, RefreshWaitsForADragToEnd)
{
    tree->setRootFolders({url("a")});
    delegate.takeCalls();
    QWidget* viewport = tree->outlineView()->viewport();
    QMimeData text;
    text.setText("words");
    // A drag enter carrying plain text over the viewport is enough to start drag hovering.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    ASSERT_TRUE(tree->outlineView()->isDragHovering());

    // Both refreshes requested during the hover are held back; nothing reaches the delegate.
    tree->refresh();
    tree->refresh();
    EXPECT_TRUE(delegate.takeCalls().isEmpty());
    EXPECT_TRUE(tree->isFileSystemRefreshDeferredByDrag());

    QDragLeaveEvent leave;
    // The leave event ends the hover and clears the deferral. The two held requests become one
    // pending refresh, which later reports once.
    QApplication::sendEvent(viewport, &leave);
    EXPECT_FALSE(tree->outlineView()->isDragHovering());
    EXPECT_FALSE(tree->isFileSystemRefreshDeferredByDrag());
    EXPECT_TRUE(tree->isFileSystemRefreshPending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.calls.isEmpty(); }, 30000));
    EXPECT_EQ(delegate.calls, QStringList {"refresh"});
}

} // namespace
