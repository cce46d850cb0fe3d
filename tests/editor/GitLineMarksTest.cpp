// Gutter geometry of git marks, the next-change caret position and the
// pane's debounced refresh.
#include "editor/GitLineMarks.h"
#include "editor/GitLineDiffRefresher.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using Role = GitMarkRect::Role;

TEST(GitLineMarksTest, GutterRects)
{
    const GitLineDiff diff {{{2, GitLineChangeKind::added}, {3, GitLineChangeKind::modified}}, {0, 3, 9}};
    EXPECT_EQ(gitmarks::markRects(diff, 1, true, false, 10, 14),
        (QList<GitMarkRect> {{QRectF(0, 9, 12, 2), Role::removed}})); // deletion before line 1
    EXPECT_EQ(gitmarks::markRects(diff, 2, true, false, 0, 14),
        (QList<GitMarkRect> {{QRectF(0, 0, 3, 14), Role::added}}));
    // A wrapped changed line gets its bar on every fragment, the tick only once.
    EXPECT_EQ(gitmarks::markRects(diff, 4, false, false, 40, 14), QList<GitMarkRect> {});
    EXPECT_EQ(gitmarks::markRects(diff, 4, true, false, 40, 14),
        (QList<GitMarkRect> {{QRectF(0, 39, 12, 2), Role::removed}}));
    EXPECT_EQ(gitmarks::markRects(diff, 3, false, false, 30, 14),
        (QList<GitMarkRect> {{QRectF(0, 30, 3, 14), Role::modified}}));
    // Lines deleted after the last line: a tick at its bottom edge.
    EXPECT_EQ(gitmarks::markRects(diff, 9, true, true, 100, 14),
        (QList<GitMarkRect> {{QRectF(0, 111, 12, 2), Role::removed}}));
    EXPECT_EQ(gitmarks::markRects(diff, 9, true, false, 100, 14), QList<GitMarkRect> {});
}

TEST(GitLineMarksTest, NextChangeLocation)
{
    const QString text = QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6\n");
    GitLineDiff diff;
    diff.changedLines
        = {{2, GitLineChangeKind::added}, {3, GitLineChangeKind::added}, {5, GitLineChangeKind::modified}};
    EXPECT_EQ(gitmarks::nextGitChangeLocation(diff, text, 0), 3); // line 1 -> line 2
    EXPECT_EQ(gitmarks::nextGitChangeLocation(diff, text, 4), 12); // line 2 -> line 5
    EXPECT_EQ(gitmarks::nextGitChangeLocation(diff, text, 13), 3); // wraps
    EXPECT_EQ(gitmarks::nextGitChangeLocation(GitLineDiff {}, text, 0), std::nullopt);
    // A target past the end is clamped to the last line (the empty one after the final break).
    GitLineDiff far;
    far.deletedAfterLines = {40};
    EXPECT_EQ(gitmarks::nextGitChangeLocation(far, text, 0), 18); // clamped to the last line
}

namespace
{

struct RefresherProbe {
    GitLineDiffRefresher refresher;
    std::optional<GitLineDiffRefresher::Subject> subject;
    int subjectQueries = 0;
    int clears = 0;
    std::vector<std::tuple<std::optional<GitLineDiff>, int, QString>> results;

    RefresherProbe()
    {
        refresher.currentSubject = [this] {
            ++subjectQueries;
            return subject;
        };
        refresher.clearMarks = [this] { ++clears; };
        refresher.applyResult = [this](std::optional<GitLineDiff> result, int tab, const QString& path) {
            results.emplace_back(std::move(result), tab, path);
        };
    }
};

} // namespace

TEST(GitLineDiffRefresherTest, DebouncesAndNeverRunsInsideTheCaller)
{
    RefresherProbe probe;
    probe.refresher.schedule(0);
    EXPECT_EQ(probe.subjectQueries, 0);
    EXPECT_TRUE(probe.refresher.isPending());
    for (int i = 0; i < 5; ++i) {
        probe.refresher.schedule(0.05);
        QTest::qWait(10);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.refresher.isPending(); }, 5000));
    EXPECT_EQ(probe.subjectQueries, 1);
    EXPECT_EQ(probe.clears, 1); // no subject: an untitled tab's marks are cleared

    RefresherProbe fieldEditor;
    fieldEditor.refresher.setFieldEditor(true);
    fieldEditor.refresher.schedule(0);
    EXPECT_FALSE(fieldEditor.refresher.isPending());
}

TEST(GitLineDiffRefresherTest, HandsResultsBackWithTheirTabAndFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("loose.txt");
    testsupport::writeFile(file, "x\n");
    RefresherProbe probe;
    probe.subject = GitLineDiffRefresher::Subject {3, file, "x\n"};
    probe.refresher.schedule(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !probe.results.empty(); }, 20000));
    EXPECT_EQ(std::get<0>(probe.results[0]), std::nullopt); // not in a work tree
    EXPECT_EQ(std::get<1>(probe.results[0]), 3);
    EXPECT_EQ(std::get<2>(probe.results[0]), file);
}
