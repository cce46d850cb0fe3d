// A window following changes made outside it (a shell, another program) ends
// in the state a window opened fresh on the same folders shows: the tree's
// rows, quick open's list and ranking, the index and completion. Counts
// what the window did, never how long it took.
#include "WorkspaceFixture.h"

#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "text/TempFolder.h"
#include "workspace/QuickOpenView.h"

#include <QTest>
#include <QThreadPool>

#include <sys/stat.h>

// Named, not anonymous: the test files are built in batches.
namespace outsidechanges
{

void settle(WorkspaceViewController& workspace)
{
    for (int round = 0; round < 3; ++round) {
        workspace.projectSearch().waitForFileIndex();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

// What a user sees of the project: the tree's visible rows (indented by
// depth, "+" for an open folder), quick open's candidates and the rows a
// query ranks, the index and the completion words.
struct ProjectView {
    QStringList treeRows;
    QList<QUrl> quickOpenFiles;
    QList<QUrl> rankedForQuery;
    QList<QUrl> indexed;
    int completionCount = 0;

    bool operator==(const ProjectView&) const = default;
};

QStringList visibleRows(ProjectTreeViewController& tree)
{
    QStringList rows;
    const ProjectTreeModel& model = *tree.model();
    const std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex index = model.index(row, 0, parent);
            const bool open = tree.outlineView()->isExpanded(index);
            rows.append(QString(depth * 2, u' ') + (open ? u'+' : u' ')
                + ProjectTreeViewController::nodeForIndex(index)->name());
            if (open)
                walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return rows;
}

ProjectView viewOf(WorkspaceViewController& workspace)
{
    ProjectView view;
    view.treeRows = visibleRows(*workspace.projectTree());
    QuickOpenView& quickOpen = *workspace.quickOpenView();
    view.quickOpenFiles = quickOpen.files();
    quickOpen.showWithCurrentFiles();
    quickOpen.queryEditor->textView()->setString(QStringLiteral("main c"));
    quickOpen.filterFiles();
    view.rankedForQuery = quickOpen.filtered();
    quickOpen.hide();
    view.indexed = workspace.projectSearch().indexedProjectFiles();
    view.completionCount = workspace.completionWords("python").value("shared_word");
    return view;
}

// The watcher's path: the tree reads its folders on a worker. True when the
// GUI thread listed no folder on the way.
bool refreshFromOutside(WorkspaceViewController& workspace)
{
    ProjectTreeViewController& tree = *workspace.projectTree();
    const int listedBefore = FileNode::listingsOnGuiThread();
    tree.scheduleFileSystemRefresh();
    const bool read = QTest::qWaitFor(
        [&] { return !tree.isFileSystemRefreshPending() && !tree.isReadingInBackground(); }, 30000);
    settle(workspace);
    return read && FileNode::listingsOnGuiThread() == listedBefore;
}

ino_t inodeOf(const QString& path)
{
    struct stat info {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace outsidechanges

class WorkspaceOutsideChangesTest : public WorkspaceTest
{
};

TEST_F(WorkspaceOutsideChangesTest, aRefreshAfterOutsideChangesShowsWhatAFreshWindowShows)
{
    const QString root = QDir(folder.path()).filePath("p");
    writeFile("p/.gitignore", "*.log\nout/\n");
    writeFile("p/src/main.c", "int main;\n");
    writeFile("p/src/old.py", "shared_word = 1\n");
    writeFile("p/src/gone.c", "");
    writeFile("p/docs/readme.txt", "");
    writeFile("p/lib/util.c", "");

    WorkspaceViewController& following = makeWorkspace(2400, true, false);
    following.setRootFolders({urlOf(root)});
    outsidechanges::settle(following);
    ProjectTreeViewController& tree = *following.projectTree();
    for (const char* open : {"p", "p/src", "p/lib"}) {
        const FileNode* node = tree.nodeForURL(urlOf(QDir(folder.path()).filePath(open)));
        ASSERT_NE(node, nullptr) << open;
        tree.outlineView()->expand(tree.indexForNode(node));
    }
    int published = 0;
    QObject::connect(&following.projectSearch(), &WorkspaceProjectSearch::fileIndexDidChange,
        [&](const QList<QUrl>& files) { published += files.isEmpty() ? 0 : 1; });

    // Nothing changed: the refresh publishes no list and leaves the stored
    // open folders alone (a write would replace the defaults file).
    const QString defaults = UserDefaults::standard().fileName();
    const ino_t storedBefore = outsidechanges::inodeOf(defaults);
    ASSERT_NE(storedBefore, ino_t(0));
    EXPECT_TRUE(outsidechanges::refreshFromOutside(following));
    EXPECT_EQ(published, 0);
    EXPECT_EQ(outsidechanges::inodeOf(defaults), storedBefore);

    // Files created, renamed and deleted, an ignored file and folder, a new
    // folder, and a rule that hides a file listed before.
    writeFile("p/src/mainwindow.c", "");
    writeFile("p/src/new.py", "shared_word = 2\n");
    ASSERT_TRUE(QFile::rename(QDir(root).filePath("src/old.py"), QDir(root).filePath("lib/moved.py")));
    ASSERT_TRUE(QFile::remove(QDir(root).filePath("src/gone.c")));
    writeFile("p/src/trace.log", "");
    writeFile("p/out/build.c", "");
    writeFile("p/lib/more/main.c", "");
    writeFile("p/docs/.gitignore", "readme.txt\n");
    EXPECT_TRUE(outsidechanges::refreshFromOutside(following));
    EXPECT_EQ(published, 1);

    const outsidechanges::ProjectView followed = outsidechanges::viewOf(following);
    WorkspaceViewController& fresh = makeWorkspace(2400, true, false);
    fresh.setRootFolders({urlOf(root)}); // opens the folders the first one stored
    outsidechanges::settle(fresh);
    const outsidechanges::ProjectView freshView = outsidechanges::viewOf(fresh);
    EXPECT_EQ(followed.treeRows, freshView.treeRows) << followed.treeRows.join('\n').toStdString();
    EXPECT_EQ(followed.quickOpenFiles, freshView.quickOpenFiles);
    EXPECT_EQ(followed.rankedForQuery, freshView.rankedForQuery);
    EXPECT_EQ(followed.indexed, freshView.indexed);
    EXPECT_EQ(followed.completionCount, freshView.completionCount);

    // And that state is the new one.
    EXPECT_TRUE(followed.treeRows.contains("     mainwindow.c"))
        << followed.treeRows.join('\n').toStdString();
    EXPECT_FALSE(followed.treeRows.contains("     gone.c"));
    EXPECT_EQ(followed.rankedForQuery.value(0), urlOf(QDir(root).filePath("src/main.c")));
    EXPECT_EQ(followed.rankedForQuery.value(1), urlOf(QDir(root).filePath("lib/more/main.c")));
    EXPECT_EQ(followed.indexed.size(), 6);
    EXPECT_EQ(followed.completionCount, 2);
}
