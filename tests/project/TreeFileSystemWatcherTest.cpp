// The tree's recursive watcher: which folders it watches and that changes
// anywhere below a root are reported, also inside folders made later.
#include "project/TreeFileSystemWatcher.h"

#include "support/TestSupport.h"
#include "text/NativeFileNames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int kWait = 30000;

// The watch count each report came with. A report always comes with the
// watches its changes caused; but a report of an earlier change (a file's
// close after its creation, a setup that took long) may still come first,
// so a test waits for the report that shows the count it expects.
class Reports : public QObject
{
public:
    explicit Reports(TreeFileSystemWatcher& watcher)
    {
        connect(&watcher, &TreeFileSystemWatcher::eventsArrived, this,
            [this, &watcher] { watchCounts << watcher.watchCount(); });
    }

    // Whether a report came, or one with `watches` watches; forgets the
    // reports so far either way.
    bool arrive()
    {
        return take([this] { return !watchCounts.isEmpty(); });
    }
    bool arriveWith(int watches)
    {
        return take([this, watches] { return watchCounts.contains(watches); });
    }

    QList<int> watchCounts;

private:
    template <typename Condition> bool take(Condition condition)
    {
        const bool seen = QTest::qWaitFor(condition, kWait);
        watchCounts.clear();
        return seen;
    }
};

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isReady(); }, kWait));
    EXPECT_EQ(watcher.watchCount(), 3); // the root, src and src/deep
    Reports reports(watcher);

    ASSERT_TRUE(QDir().mkpath(root + "/src/made"));
    ASSERT_TRUE(reports.arriveWith(4)) << reports.watchCounts.size();

    ASSERT_TRUE(testsupport::writeFile(root + "/src/made/file.txt", "x"));
    ASSERT_TRUE(reports.arrive());
}

// Folders whose names are not UTF-8 (the root's among them) are listed by
// their bytes: they are watched, changes inside them are reported, and a
// folder made inside one later is watched too.
TEST(TreeFileSystemWatcherTest, WatchesFoldersWhoseNamesAreNotUtf8)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray root = nativeFileName(dir.path()) + "/root\xe9";
    for (const QByteArray& folder :
        std::initializer_list<QByteArray> {root, root + "/caf\xe9", root + "/caf\xe9/inner\xff"})
        ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);

    TreeFileSystemWatcher watcher({fileNameFromNative(root)}, nullptr, 10);
    ASSERT_TRUE(watcher.isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isReady(); }, kWait));
    EXPECT_EQ(watcher.watchCount(), 3);
    Reports reports(watcher);

    const int file
        = ::open((root + "/caf\xe9/inner\xff/new.txt").constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ::close(file);
    ASSERT_TRUE(reports.arrive());

    ASSERT_EQ(::mkdir((root + "/caf\xe9/later\xfe").constData(), 0755), 0);
    ASSERT_TRUE(reports.arriveWith(4));
}

// A folder renamed in place keeps being watched under its new name, a new
// folder under the old name is watched in its own right, and a folder moved
// out of the tree is no longer watched.
TEST(TreeFileSystemWatcherTest, FollowsFoldersThatMove)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path() + "/tree";
    ASSERT_TRUE(QDir().mkpath(root + "/a/inner"));
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/outside"));

    TreeFileSystemWatcher watcher({root}, nullptr, 10);
    ASSERT_TRUE(watcher.isValid());
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isReady(); }, kWait));
    EXPECT_EQ(watcher.watchCount(), 3);
    Reports reports(watcher);

    ASSERT_TRUE(QDir().rename(root + "/a", root + "/b"));
    ASSERT_TRUE(reports.arriveWith(3));

    ASSERT_TRUE(QDir().mkdir(root + "/a"));
    ASSERT_TRUE(reports.arriveWith(4));
    ASSERT_TRUE(testsupport::writeFile(root + "/a/new.txt", "x"));
    EXPECT_TRUE(reports.arrive());
    ASSERT_TRUE(testsupport::writeFile(root + "/b/inner/moved.txt", "x"));
    EXPECT_TRUE(reports.arrive());

    ASSERT_TRUE(QDir().rename(root + "/b", dir.path() + "/outside/b"));
    ASSERT_TRUE(reports.arriveWith(2)); // the root and the new a
}

// The folders of a large root are listed and watched in the background:
// making the watcher returns before the setup is done, the window's thread
// keeps turning meanwhile, and a change deep down is reported afterwards.
// Dropping a watcher in the middle of its setup does not wait for the rest.
TEST(TreeFileSystemWatcherTest, SetsUpWatchesOffTheCallingThread)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    constexpr int kFolders = 1000;
    for (int i = 0; i < kFolders; ++i)
        ASSERT_TRUE(QDir().mkpath(QStringLiteral("%1/f%2/g%3").arg(root).arg(i % 100).arg(i)));
    const int expected = 1 + 100 + kFolders;

    auto dropped = std::make_unique<TreeFileSystemWatcher>(QStringList {root}, nullptr, 10);
    dropped.reset();

    // The setup is held until the window's thread has turned, however the
    // threads are scheduled.
    QSemaphore setupMayStart;
    TreeFileSystemWatcher::setSetupGateForTesting([&setupMayStart] { setupMayStart.acquire(); });
    TreeFileSystemWatcher watcher({root}, nullptr, 10);
    TreeFileSystemWatcher::setSetupGateForTesting({});
    ASSERT_TRUE(watcher.isValid());
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return turns > 0; }, kWait));
    EXPECT_FALSE(watcher.isReady());
    EXPECT_LT(watcher.watchCount(), expected);
    setupMayStart.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watcher.isReady(); }, 60000));
    EXPECT_EQ(watcher.watchCount(), expected);

    QSignalSpy events(&watcher, &TreeFileSystemWatcher::eventsArrived);
    ASSERT_TRUE(testsupport::writeFile(root + "/f7/g907/file.txt", "x"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.count() > 0; }, kWait));
}

} // namespace
