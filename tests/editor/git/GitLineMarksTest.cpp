// Where nextGitChange puts the caret.
#include "editor/git/GitLineMarks.h"

#include <gtest/gtest.h>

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
