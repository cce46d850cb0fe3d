// Saved history texts kept to their last lines.
#include "terminal/TerminalSavedState.h"

#include <gtest/gtest.h>

// lastHistoryLines splits on newlines and keeps the last n pieces, joined again. An n of zero or
// below gives an empty string, and an n at or above the piece count returns the text unchanged.
TEST(TerminalSavedState, HistoryIsLimitedToItsLastLines)
{
    EXPECT_EQ(lastHistoryLines("a\nb\nc", 0), QString());
    EXPECT_EQ(lastHistoryLines("a\nb\nc", -1), QString());
    EXPECT_EQ(lastHistoryLines("a\nb\nc", 3), QStringLiteral("a\nb\nc"));
    EXPECT_EQ(lastHistoryLines("a\nb\nc", 2), QStringLiteral("b\nc"));
    EXPECT_EQ(lastHistoryLines("a\n\nc\n", 2), QStringLiteral("c\n")) << "empty pieces count as lines";

    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines << QString::number(i);
    // 5000 numbered lines cut to 1000 keep 4000 to 4999, so 999 separators remain.
    const QString kept = lastHistoryLines(lines.join('\n'), 1000);
    EXPECT_EQ(kept.count('\n'), 999);
    EXPECT_TRUE(kept.startsWith("4000\n"));
    EXPECT_TRUE(kept.endsWith("\n4999"));
}
