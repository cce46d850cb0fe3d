// Planning a change at several cursors, and where cursors go when they
// erase or move, on plain strings.
#include "editor/pane/MultiCursorEditing.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

using Edits = std::vector<ResolvedMultiCursorEdit>;
using Cursors = std::vector<qsizetype>;

// The plan's replacements made one after another, each checked to replace
// what the text holds at its range just then.
QString replayedText(QString text, const MultiCursorEditPlan& plan)
{
    // Each range is checked against the text as the earlier replacements left it, so the plan's
    // ranges are read in that running order rather than against the original text.
    for (const auto& replacement : plan.replacements) {
        EXPECT_EQ(text.mid(replacement.range.location, replacement.range.length), replacement.replacedText);
        text.replace(replacement.range.location, replacement.range.length, replacement.replacement);
    }
    // The length after the last replacement must equal the plan's textLength.
    EXPECT_EQ(text.size(), plan.textLength);
    return text;
}

// Each edit is written as {range, new text, cursor after, primary}; an empty cursor-after is
// written {}.
TEST(MultiCursorPlan, AppliesSortedEditsAndShiftsEveryCursor)
{
    struct Case {
        const char* name;
        QString text;
        Edits edits;
        TextRange primary;
        QString expectedText;
        TextRange expectedPrimary;
        Cursors expectedCursors;
        size_t expectedSnapshots;
    };
    const QString abc = QStringLiteral("abcdef");
    // For example, in the first case: "x" goes in at 0 and puts the caret at 1. The edit at 2 is
    // shifted by one and its cursor ends at 4. The edit at 4 is shifted by two and its cursor ends
    // at 7. Edits with empty ranges and empty text make no replacement, which is why several cases
    // expect fewer replacements than edits.
    const Case cases[] = {
        {"typing at three cursors, given out of order", abc,
            {{{4, 0}, "x", {}, false}, {{0, 0}, "x", {}, true}, {{2, 0}, "x", {}, false}}, {0, 0},
            QStringLiteral("xabxcdxef"), {1, 0}, {4, 7}, 3},
        {"backspace at 0 and 5", abc, {{{0, 0}, "", 0, false}, {{4, 1}, "", 4, true}}, {5, 0},
            QStringLiteral("abcdf"), {4, 0}, {0}, 1},
        {"overlapping ranges keep only the first", abc, {{{1, 3}, "X", {}, true}, {{2, 3}, "Y", {}, false}},
            {1, 0}, QStringLiteral("aXef"), {2, 0}, {}, 1},
        {"insertions at one place are all kept in order", abc,
            {{{3, 0}, "1", {}, false}, {{3, 0}, "2", {}, true}}, {3, 0}, QStringLiteral("abc12def"), {5, 0},
            {4}, 2},
        {"ranges past the end are clamped", abc, {{{4, 99}, "!", {}, true}, {{-3, 1}, "<", {}, false}},
            {0, 0}, QStringLiteral("<bcd!"), {5, 0}, {1}, 2},
        {"without a primary edit the caret keeps its selection unshifted", abc, {{{0, 0}, "zz", {}, false}},
            {3, 2}, QStringLiteral("zzabcdef"), {3, 2}, {2}, 1},
        {"cursor after is clamped into the new text", abc, {{{5, 1}, "", 40, true}, {{0, 1}, "", -7, false}},
            {6, 0}, QStringLiteral("bcde"), {4, 0}, {0}, 2},
        {"empty edits only place cursors", abc, {{{1, 0}, "", 3, true}, {{2, 0}, "", 5, false}}, {1, 0}, abc,
            {3, 0}, {5}, 0},
        {"a secondary that lands on the primary disappears", abc,
            {{{1, 0}, "", 2, true}, {{4, 0}, "", 2, false}}, {1, 0}, abc, {2, 0}, {}, 0},
    };
    for (const Case& c : cases) {
        const std::optional<MultiCursorEditPlan> plan
            = planMultiCursorEdits(TextBlocks(c.text), c.edits, c.primary);
        ASSERT_TRUE(plan) << c.name;
        EXPECT_EQ(replayedText(c.text, *plan), c.expectedText) << c.name;
        EXPECT_EQ(plan->primarySelection, c.expectedPrimary) << c.name;
        EXPECT_EQ(plan->secondaryCursors, c.expectedCursors) << c.name;
        EXPECT_EQ(plan->replacements.size(), c.expectedSnapshots) << c.name;
    }
    // An empty edit list yields no plan at all.
    EXPECT_FALSE(planMultiCursorEdits(TextBlocks(abc), {}, {0, 0}));
}

TEST(MultiCursorPlan, ReplacementsReplayToTheNewTextAndEditedRangesEndInIt)
{
    const QString text = QStringLiteral("one two three");
    // The edits replace "three" with "3", "one" with the quoted "1", and delete "two". The result
    // is the quoted "1", two spaces, then "3", six characters in all.
    const std::optional<MultiCursorEditPlan> plan = planMultiCursorEdits(TextBlocks(text),
        {{{8, 5}, "3", {}, false}, {{0, 3}, "\"1\"", {}, true}, {{4, 3}, "", {}, false}}, {0, 3});
    ASSERT_TRUE(plan);
    // Each replacement's range is in the text as it stands just before it.
    EXPECT_EQ(replayedText(text, *plan), QStringLiteral("\"1\"  3"));
    // The edited ranges are given in the new text: the quoted "1" at {0, 3}, the deletion as the
    // empty range {4, 0}, and "3" at {5, 1}.
    EXPECT_EQ(plan->editedRanges, (std::vector<TextRange> {{0, 3}, {4, 0}, {5, 1}}));
    EXPECT_TRUE(plan->affectsDistantLines); // the double quotes
    EXPECT_FALSE(
        planMultiCursorEdits(TextBlocks(text), {{{0, 3}, "uno", {}, true}}, {0, 0})->affectsDistantLines);
}

TEST(MultiCursorPlan, ManyChangesBecomeOneReplacementOfTheirSpan)
{
    // "ab" repeated; every "b" becomes "XY", except one edit that only moves
    // its cursor at the very start. Short and spread over several blocks,
    // the span's new text is the same.
    for (const qsizetype gap : {qsizetype(0), TextBlocks::kTargetBlock / 8}) {
        // The text holds kMaxSeparateReplacements + 1 "ab" groups, so there are more "b" edits
        // than can stay separate replacements.
        QString text;
        for (size_t i = 0; i <= kMaxSeparateReplacements; ++i)
            text += QStringLiteral("ab") + QString(gap, QLatin1Char('.'));
        Edits edits {{{0, 0}, QString(), 0, true}};
        for (qsizetype at = 1; at < text.size(); at += 2 + gap)
            edits.push_back({{at, 1}, QStringLiteral("XY"), {}, false});
        const TextBlocks blocks(text);
        const std::optional<MultiCursorEditPlan> plan = planMultiCursorEdits(blocks, edits, {0, 0});
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->replacements.size(), 1u);
        const MultiCursorEditPlan::Replacement& span = plan->replacements.front();
        // The last "b" is at text.size() - gap - 1. A span starting at 1 with that length ends
        // just after it, so the span covers the first "b" through the last one.
        const qsizetype lastB = text.size() - gap - 1;
        EXPECT_EQ(span.range, (TextRange {1, lastB}));
        QString expected = text;
        expected.replace(QLatin1Char('b'), QStringLiteral("XY"));
        EXPECT_EQ(replayedText(text, *plan), expected) << gap;
        EXPECT_EQ(span.replacedText, text.mid(1, lastB));
        EXPECT_EQ(plan->secondaryCursors.size(), kMaxSeparateReplacements + 1);
        // The cursor edit at 0 is the primary one, so each "b" edit leaves one secondary cursor.
        // The last of these sits right after the final "XY", which is gap characters before the
        // end.
        EXPECT_EQ(plan->secondaryCursors.back(), plan->textLength - gap);
    }
}

TEST(MultiCursorLocations, NormalisingAndAllCursors)
{
    // With length 10 and caret {5, 0}: -2 is clamped to 0, 99 to 10, the duplicate 3 is merged,
    // and 5 is dropped because it sits on the caret. The result is sorted.
    EXPECT_EQ(normalizedCursorLocations({9, 3, -2, 3, 5, 99}, 10, {5, 0}), (Cursors {0, 3, 9, 10}));
    // With a selection a cursor on its start stays.
    EXPECT_EQ(normalizedCursorLocations({5}, 10, {5, 2}), (Cursors {5}));
    // The caret at 4 joins the cursors, 8 is clamped to 6, and the duplicate 4 is merged. A
    // negative caret with no cursors gives {0}.
    EXPECT_EQ(allCursorLocations(4, {8, 1, 4}, 6), (Cursors {1, 4, 6}));
    EXPECT_EQ(allCursorLocations(-3, {}, 6), (Cursors {0}));
}

TEST(MultiCursorLocations, ErasingAndMovingNeverSplitASurrogatePair)
{
    // "a", U+1F600 as a pair, "b".
    const TextBlocks text(QStringLiteral("a\U0001F600b"));
    // The text is "a" at 0, the surrogate pair at 1 and 2, and "b" at 3, four units in all.
    // Erasing before 3 takes the whole pair, and 40 is clamped to 4 first.
    EXPECT_EQ(erasedRangeBeforeCursor(0, text), (TextRange {0, 0}));
    EXPECT_EQ(erasedRangeBeforeCursor(1, text), (TextRange {0, 1}));
    EXPECT_EQ(erasedRangeBeforeCursor(3, text), (TextRange {1, 2}));
    EXPECT_EQ(erasedRangeBeforeCursor(4, text), (TextRange {3, 1}));
    EXPECT_EQ(erasedRangeBeforeCursor(40, text), (TextRange {3, 1}));

    // Moves count whole characters, so a move of -2 from 4 passes "b" and then the pair, ending at
    // 1. The extreme step values clamp to 0 and 4 without overflowing.
    EXPECT_EQ(movedCursorLocation(1, 1, text), 3);
    EXPECT_EQ(movedCursorLocation(3, -1, text), 1);
    EXPECT_EQ(movedCursorLocation(0, 2, text), 3);
    EXPECT_EQ(movedCursorLocation(4, -2, text), 1);
    EXPECT_EQ(movedCursorLocation(0, -1, text), 0);
    EXPECT_EQ(movedCursorLocation(4, 1, text), 4);
    EXPECT_EQ(movedCursorLocation(2, 0, text), 2);
    EXPECT_EQ(movedCursorLocation(1, std::numeric_limits<qsizetype>::max(), text), 4);
    EXPECT_EQ(movedCursorLocation(1, std::numeric_limits<qsizetype>::min(), text), 0);
}

TEST(MultiCursorLocations, LineContentBoundaries)
{
    // Indexes: spaces at 0 and 1, "ab" at 2 and 3, spaces at 4 and 5, CR LF at 6 and 7, tab at 8,
    // CR LF at 9 and 10, "xy" at 11 and 12, end at 13. The start is the first non-blank character;
    // the end is where trailing blanks begin.
    const TextBlocks text(QStringLiteral("  ab  \r\n\t\r\nxy"));
    struct Case {
        qsizetype location;
        qsizetype start;
        qsizetype end;
    };
    const Case cases[] = {
        {0, 2, 4},
        {5, 2, 4},
        {6, 2, 4},
        {7, 2, 4}, // the LF of CR LF is on the CR's line
        {8, 9, 8},
        {9, 9, 8}, // a blank line: past its blanks, or its start
        {11, 11, 13},
        {13, 11, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lineContentBoundary(c.location, text, true), c.start) << c.location;
        EXPECT_EQ(lineContentBoundary(c.location, text, false), c.end) << c.location;
    }
}

} // namespace
