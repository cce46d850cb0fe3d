// Where nextGitChange puts the caret.
#include "editor/git/GitLineMarks.h"

#include "editor/find/FindOperations.h"

#include <gtest/gtest.h>

TEST(GitLineMarksTest, NextChangeLocation)
{
    const TextBlocks text(QStringLiteral("l1\nl2\nl3\nl4\nl5\nl6\n"));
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

TEST(GitLineMarksTest, EveryKindOfLineBreakAndACrLfAcrossABlockEdge)
{
    // Lines end as go-to-line ends them: "a\r", "b" LS, the long line whose
    // CR LF straddles the block edge (one break), "d" NEL, "e\r\n", "f\n".
    const qsizetype edge = TextBlocks::kTargetBlock;
    const QString plain = QStringLiteral("a\rb\u2028") + QString(edge - 5, QLatin1Char('c'))
        + QStringLiteral("\r\nd\u0085e\r\nf\n\n\n\n\n") + QString(2 * edge, QLatin1Char('z'));
    ASSERT_EQ(plain.at(edge), QLatin1Char('\n'));
    const TextBlocks text(plain);
    ASSERT_NE(text.blockData(edge - 1), text.blockData(edge));
    const qsizetype line4 = edge + 1;
    const qsizetype line6 = edge + 6;
    GitLineDiff diff;
    diff.changedLines = {{4, GitLineChangeKind::modified}, {6, GitLineChangeKind::added}};
    const struct {
        qsizetype caret;
        qsizetype expected;
    } cases[] = {
        {0, line4}, {edge, line4}, // between the CR and the LF: still line 3
        {line4, line6}, {plain.size(), line4}, // wraps
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gitmarks::nextGitChangeLocation(diff, text, c.caret), c.expected) << c.caret;
        // The same line as find's line functions see it in one string.
        const int target = GitLineDiff::nextChangeLine(
            diff, int(1 + plain.count(QLatin1Char('\n'))), findreplace::lineNumberAt(plain, c.caret))
                               .value();
        EXPECT_EQ(findreplace::rangeOfLine(plain, target).location, c.expected) << c.caret;
    }
}
