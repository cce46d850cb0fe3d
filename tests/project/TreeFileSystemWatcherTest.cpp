// The tree's recursive watcher: which folders it watches and that changes
// anywhere below a root are reported, also inside folders made later.
#include "project/TreeFileSystemWatcher.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace
{

TEST(TreeFileSystemWatcherTest, WatchesVisibleFoldersAndFollowsNewOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(testsupport::writeFile(root + "/.gitignore", "build/\n"));
    for (const char* folder : {"src/deep", "build/out", ".hidden/x"})
        ASSERT_TRUE(QDir().mkpath(root + "/" + folder));

    TreeFileSystemWatcher watcher({root}, nullptr, 10);
    ASSERT_TRUE(watcher.isValid());
    EXPECT_EQ(watcher.watchCount(), 3); // the root, src and src/deep
    QSignalSpy events(&watcher, &TreeFileSystemWatcher::eventsArrived);

    ASSERT_TRUE(QDir().mkpath(root + "/src/made"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() > 0; }, 10000));
    EXPECT_EQ(watcher.watchCount(), 4);

    events.clear();
    ASSERT_TRUE(testsupport::writeFile(root + "/src/made/file.txt", "x"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.count() > 0; }, 10000));
}

} // namespace
