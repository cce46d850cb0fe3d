// File-tree nodes: lazy listing, hidden and ignored entries, sibling order.
#include "project/FileNode.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace
{

// Tests FileNode against real entries below a QTemporaryDir. The fixture makes files and folders
// there, and names lists a folder's children from loadChildrenIfNeeded, marking each directory
// with a trailing "/". The tests cover sibling order, the name taken from a path, when children
// are loaded, kept and dropped, which entries a leading dot or a .gitignore hides, and a link to a
// folder.
class FileNodeTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    // An ASSERT in a helper returns only from the helper, so the calling test goes on after a
    // failed write.
    void file(const QString& relative, const QByteArray& bytes = {})
    {
        ASSERT_TRUE(testsupport::writeFile(path(relative), bytes));
    }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    // A fresh node per call means each listing reads the disk as it is at that moment.
    QStringList names(const QString& relative)
    {
        FileNode node(QUrl::fromLocalFile(path(relative)));
        QStringList result;
        for (const auto& child : node.loadChildrenIfNeeded())
            result << child->name() + (child->isDirectory() ? QStringLiteral("/") : QString());
        return result;
    }
    QTemporaryDir dir;
};

TEST_F(FileNodeTest, ListsFoldersFirstThenNamesIgnoringCase)
{
    file("c.txt");
    file("B.txt");
    file("a.txt");
    folder("z");
    folder("Y");
    // Folders come before files whatever their names, and within each group letter case is
    // ignored, so "B.txt" falls between "a.txt" and "c.txt" and "Y" before "z".
    EXPECT_EQ(names(""), (QStringList {"Y/", "z/", "a.txt", "B.txt", "c.txt"}));
    const FileNode a(QUrl::fromLocalFile(path("a.txt")));
    const FileNode b(QUrl::fromLocalFile(path("B.txt")));
    const FileNode y(QUrl::fromLocalFile(path("Y")));
    EXPECT_TRUE(FileNode::sortsBefore(a, b));
    EXPECT_FALSE(FileNode::sortsBefore(b, a));
    EXPECT_TRUE(FileNode::sortsBefore(y, a));
}

TEST_F(FileNodeTest, NameIsTheLastComponent)
{
    folder("src");
    const std::pair<QString, QString> cases[] = {
        {path("src"), "src"},
        {path("src/"), "src"}, // as a command line gives it
        {path("src//"), "src"},
        {"/", "/"},
    };
    // Trailing slashes, one or two, are dropped before taking the last component, while the root
    // keeps "/" as its name.
    for (const auto& [location, name] : cases)
        EXPECT_EQ(FileNode(QUrl::fromLocalFile(location)).name(), name) << location.toStdString();
}

TEST_F(FileNodeTest, LoadsOnceAndOnlyForFolders)
{
    file("x.txt");
    FileNode root(QUrl::fromLocalFile(dir.path()));
    // No list exists before the first load.
    EXPECT_FALSE(root.children());
    const FileNode::List& first = root.loadChildrenIfNeeded();
    ASSERT_EQ(first.size(), 1u);
    const FileNode* child = first[0].get();
    EXPECT_EQ(child->parent(), &root);
    EXPECT_EQ(child->indexInParent(), 0);
    file("y.txt");
    EXPECT_EQ(root.loadChildrenIfNeeded().size(), 1u); // kept until discarded
    EXPECT_EQ(root.loadChildrenIfNeeded()[0].get(), child);

    // Only after a discard does the next load read the folder again and see y.txt.
    root.discardLoadedChildren();
    EXPECT_FALSE(root.children());
    EXPECT_EQ(root.loadChildrenIfNeeded().size(), 2u);

    FileNode leaf(QUrl::fromLocalFile(path("x.txt")));
    // A file loads an empty list and stores none.
    EXPECT_TRUE(leaf.loadChildrenIfNeeded().empty());
    EXPECT_FALSE(leaf.children());

    // A vanished folder stays a folder with an empty, stored list.
    folder("gone");
    FileNode gone(QUrl::fromLocalFile(path("gone")));
    ASSERT_TRUE(QDir(path("gone")).removeRecursively());
    EXPECT_TRUE(gone.isDirectory());
    EXPECT_TRUE(gone.loadChildrenIfNeeded().empty());
    EXPECT_TRUE(gone.children());

    FileNode nothing(QUrl::fromLocalFile(path("missing")));
    // A path that does not exist is no folder.
    EXPECT_FALSE(nothing.isDirectory());
}

TEST_F(FileNodeTest, HidesDotEntriesAndWhatGitIgnoreExcludes)
{
    folder(".git");
    file(".DS_Store");
    file("only/.hidden");
    file(".gitignore", "*.log\n!keep.log\nbuild/\n");
    file("a.log");
    file("keep.log");
    folder("build");
    folder("src/build");
    file("src/build2");
    file("lib/build"); // a file named like the folder rule
    file("sub/.gitignore", "!x.log\n*.c\n");
    file("sub/x.log");
    file("sub/y.log");
    file("other/.gitignore", "nothing-matches\n");
    file("other/z.log");

    // At the root the dot entries .git, .DS_Store and .gitignore are hidden. "*.log" hides a.log
    // and "!keep.log" brings keep.log back. "build/" hides the folder "build". "only/" stays
    // though everything in it is hidden.
    EXPECT_EQ(names(""), (QStringList {"lib/", "only/", "other/", "src/", "sub/", "keep.log"}));
    EXPECT_EQ(names("only"), QStringList());
    // lib/build is a file, so the root's folder-only "build/" leaves it shown.
    EXPECT_EQ(names("lib"), QStringList {"build"});
    // The root's "build/" reaches the folder src/build one level down, but not the file build2.
    EXPECT_EQ(names("src"), QStringList {"build2"});
    // The deeper file's "!x.log" brings x.log back over the root's "*.log", while y.log stays
    // hidden.
    EXPECT_EQ(names("sub"), QStringList {"x.log"});
    // A nested file whose rule matches nothing leaves the root's "*.log" in force for z.log.
    EXPECT_EQ(names("other"), QStringList());
}

TEST_F(FileNodeTest, LinkToAFolderIsAnExpandableNodeButNotAFolderForRules)
{
    folder("real");
    file("real/inside.txt");
    ASSERT_TRUE(QFile::link(path("real"), path("linked")));
    file(".gitignore", "linked/\n");
    // The folder-only rule does not hide the link ...
    EXPECT_EQ(names(""), (QStringList {"linked/", "real/"}));
    // ... and the link node lists its target.
    EXPECT_EQ(names("linked"), QStringList {"inside.txt"});
}

} // namespace
