// Recent items: the newest-first lists of ten under the two user-defaults
// keys, and which of them the Open Recent menu offers.
#include "workspace/RecentItems.h"
#include "settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace
{

// Each test gets its own defaults file in a temporary folder, so no lists carry over between
// tests.
class RecentItems : public ::testing::Test
{
protected:
    QTemporaryDir folder;
    UserDefaults defaults {folder.filePath(QStringLiteral("defaults.json"))};

    // Returns {"none"} when the key holds no list, so an empty list and a missing one compare
    // differently.
    QStringList stored(const QString& key) const
    {
        return defaults.stringList(key).value_or(QStringList {"none"});
    }
};

TEST_F(RecentItems, RecordingMovesAPathToTheFrontOnceAndKeepsTheTenNewest)
{
    for (int i = 1; i <= 11; ++i)
        addRecentURL(QUrl::fromLocalFile(QStringLiteral("/p/%1.txt").arg(i)), recentFilesKey(), defaults);
    QStringList expected;
    for (int i = 11; i >= 2; --i)
        expected.append(QStringLiteral("/p/%1.txt").arg(i));
    EXPECT_EQ(stored(recentFilesKey()), expected);

    // Re-adding /p/5.txt moves it to the front without duplicating it; the count stays at ten and
    // /p/2.txt stays last.
    addRecentURL(QUrl::fromLocalFile(QStringLiteral("/p/5.txt")), recentFilesKey(), defaults);
    const QStringList after = stored(recentFilesKey());
    EXPECT_EQ(after.size(), 10);
    EXPECT_EQ(after.first(), QStringLiteral("/p/5.txt"));
    EXPECT_EQ(after.count(QStringLiteral("/p/5.txt")), 1);
    EXPECT_EQ(after.last(), QStringLiteral("/p/2.txt"));
    // The other list is untouched.
    EXPECT_FALSE(defaults.stringList(recentProjectsKey()).has_value());
}

TEST_F(RecentItems, DotComponentsAndATrailingSlashNameTheSameEntry)
{
    addRecentURL(
        QUrl::fromLocalFile(QStringLiteral("/a/b/../c/./p.tollveracode")), recentProjectsKey(), defaults);
    // Both spellings clean to /a/c/p.tollveracode, so the second replaces the first instead of
    // adding an entry.
    addRecentURL(QUrl::fromLocalFile(QStringLiteral("/a/c/p.tollveracode/")), recentProjectsKey(), defaults);
    EXPECT_EQ(stored(recentProjectsKey()), QStringList {QStringLiteral("/a/c/p.tollveracode")});
}

TEST_F(RecentItems, ANonFileURLIsIgnoredAndAStoredListOfTheWrongTypeStartsOver)
{
    addRecentURL(QUrl(), recentFilesKey(), defaults);
    EXPECT_FALSE(defaults.contains(recentFilesKey()));
    // A stored integer is not a list, so the next addition starts a new one-entry list.
    defaults.setValue(recentFilesKey(), 42);
    addRecentURL(QUrl::fromLocalFile(QStringLiteral("/x.txt")), recentFilesKey(), defaults);
    EXPECT_EQ(stored(recentFilesKey()), QStringList {QStringLiteral("/x.txt")});
}

TEST_F(RecentItems, TheMenuOffersOnlyExistingFilesAndLeavesTheStoredListAlone)
{
    const QString kept = folder.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(testsupport::writeFile(kept, "x"));
    const QString gone = folder.filePath(QStringLiteral("gone.txt"));
    addRecentURL(QUrl::fromLocalFile(kept), recentFilesKey(), defaults);
    addRecentURL(QUrl::fromLocalFile(gone), recentFilesKey(), defaults);
    // Only paths that exist on disk are offered, but both stay stored.
    EXPECT_EQ(existingRecentPaths(recentFilesKey(), defaults), QStringList {QDir::cleanPath(kept)});
    EXPECT_EQ(stored(recentFilesKey()).size(), 2);

    // Clearing removes the key itself, not only its contents.
    clearRecentItems(defaults);
    EXPECT_FALSE(defaults.contains(recentFilesKey()));
    EXPECT_TRUE(existingRecentPaths(recentFilesKey(), defaults).isEmpty());
}

} // namespace
