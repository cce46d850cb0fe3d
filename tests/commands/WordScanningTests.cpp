// Word, sub-word and line boundaries.
#include "commands/EditPlan.h"
#include "commands/WordScanning.h"

#include <gtest/gtest.h>

namespace
{

// Turns a UTF-8 literal into a QString so the non-ASCII cases below can be written as byte
// escapes.
QString t(const char* text)
{
    return QString::fromUtf8(text);
}

TextBlocks blocks(const char* text)
{
    return TextBlocks(t(text));
}

TEST(WordScanning, SkipsWords)
{
    // In "foo bar", skipping forward from 1 stops at 3, the end of "foo", and skipping forward
    // from 3 passes the space and "bar" to 7.
    EXPECT_EQ(locationAfterSkippingWord(1, true, blocks("foo bar")), 3);
    EXPECT_EQ(locationAfterSkippingWord(3, true, blocks("foo bar")), 7);
    EXPECT_EQ(locationAfterSkippingWord(6, false, blocks("foo bar")), 4);
    // Skipping back from 2 in ".. foo" runs over the full stops to 0, and out-of-range starts are
    // clamped first: 99 acts as 7, -5 as 0.
    EXPECT_EQ(locationAfterSkippingWord(2, false, blocks(".. foo")), 0);
    EXPECT_EQ(locationAfterSkippingWord(99, false, blocks("foo bar")), 4);
    EXPECT_EQ(locationAfterSkippingWord(-5, true, blocks("foo bar")), 3);
    // The emoji is two UTF-16 units, and the skip from 0 lands at 4 (a, two units, b), so it
    // counts as part of the word.
    EXPECT_EQ(locationAfterSkippingWord(0, true, blocks("a😀b c")), 4);
}

TEST(WordScanning, FindsLineContent)
{
    const TextBlocks text = blocks("  abc  \n   \n\tx\r\n");
    EXPECT_EQ(lineRangeAtLocation(3, text), (TextRange {0, 8}));
    EXPECT_EQ(lineContentStart(lineRangeAtLocation(3, text), text), 2);
    EXPECT_EQ(lineContentEnd(lineRangeAtLocation(3, text), text), 5);
    EXPECT_EQ(lineContentStart(lineRangeAtLocation(9, text), text), 11);
    // On a whitespace-only line the content start (the break at 11) comes after the content end
    // (8), which marks the line as blank.
    EXPECT_EQ(lineContentEnd(lineRangeAtLocation(9, text), text), 8);
    EXPECT_EQ(lineRangeAtLocation(13, text), (TextRange {12, 4}));
    // Offset 15 is the \n of \r\n and still belongs to line {12, 4}, so CRLF is one break; the
    // content end, 14, stops before \r.
    EXPECT_EQ(lineRangeAtLocation(15, text), (TextRange {12, 4}));
    EXPECT_EQ(lineContentEnd(lineRangeAtLocation(13, text), text), 14);
    EXPECT_EQ(lineRangeAtLocation(16, text), (TextRange {16, 0}));
    EXPECT_EQ(lineContentStart(lineRangeAtLocation(16, text), text), 16);
    const TextBlocks separators = blocks("a\u2028b\u0085c\rd");
    // U+2028, U+0085 and a lone \r each end a line: "b" plus U+0085 is {2, 2}, and "c" plus \r is
    // {4, 2}.
    EXPECT_EQ(lineRangeAtLocation(2, separators), (TextRange {2, 2}));
    EXPECT_EQ(lineRangeAtLocation(4, separators), (TextRange {4, 2}));
}

TEST(WordScanning, FindsSubwordsAndWordsBeforeALocation)
{
    const struct {
        const char* text;
        qsizetype location;
        TextRange range;
    } subwords[] = {
        {"fooBar", 6, {3, 3}},
        {"ABCDef", 6, {3, 3}},
        {"ABCDef", 3, {0, 3}},
        {"foo_bar", 7, {4, 3}},
        {"foo_bar", 4, {3, 1}},
        {"foo123", 6, {3, 3}},
        {"x = ", 4, {0, 4}},
        {"   ", 2, {0, 2}},
        {"abc", 0, {0, 0}},
        // A combining mark belongs to the letter it follows: E and U+0301 then t.
        {"xE\xcc\x81t", 4, {1, 3}},
        {"e\xcc\x81", 2, {0, 2}},
    };
    // Subwords split at a lower-to-upper change, before the last capital of an upper run
    // ("ABC|Def"), around "_" and digits, and whitespace or punctuation runs are taken whole.
    for (const auto& row : subwords)
        EXPECT_EQ(subwordRangeBeforeLocation(row.location, blocks(row.text)), row.range) << row.text;

    // The first argument sets how far back the range reaches: with 0 only "bar" is taken, with 3
    // the range runs to the start of the text.
    EXPECT_EQ(wordsRangeBeforeLocation(0, 7, blocks("foo bar")), (TextRange {4, 3}));
    EXPECT_EQ(wordsRangeBeforeLocation(3, 7, blocks("foo bar")), (TextRange {0, 7}));
    EXPECT_EQ(wordsRangeBeforeLocation(2, 9, blocks("a.b, c  ")), (TextRange {2, 6}));
    // The word is found both from its start (2) and from just past its end (8), and "_" belongs to
    // it; between two spaces the range is empty.
    EXPECT_EQ(wordRangeAtLocation(2, blocks("a some_x b")), (TextRange {2, 6}));
    EXPECT_EQ(wordRangeAtLocation(8, blocks("a some_x b")), (TextRange {2, 6}));
    EXPECT_EQ(wordRangeAtLocation(1, blocks("a  b")), (TextRange {0, 1}));
    EXPECT_EQ(wordRangeAtLocation(2, blocks("a  b")), (TextRange {2, 0}));
}

TEST(WordScanning, FindsTheIndentationOfTheNearestNonBlankLine)
{
    const TextBlocks text = blocks("  a\n\n \t\n\tb\n   \n");
    // Only lines above are searched, and whitespace-only lines count as blank: from " \t" the
    // empty line is passed and "  a" gives "  ", and with nothing above, the result is a null
    // QString even though "x" follows.
    EXPECT_EQ(indentationOfNearestNonBlankLine(lineRangeAtLocation(7, text), text), t("  "));
    EXPECT_EQ(indentationOfNearestNonBlankLine(lineRangeAtLocation(15, text), text), t("\t"));
    EXPECT_EQ(indentationOfNearestNonBlankLine(lineRangeAtLocation(0, blocks("\n  \nx")), blocks("\n  \nx")),
        QString());
    // Leading spaces and tabs are taken until the first other character.
    EXPECT_EQ(leadingIndentation(u" \t x"), t(" \t "));
}

TEST(CursorEditBatches, DropOverlapsAndKeepEveryCursor)
{
    // Two overlapping edits: only the first in location order applies, and
    // the dropped edit's cursor goes with it.
    const std::optional<CursorEditOutcome> overlapping = applyCursorEdits(
        blocks("abcdef"), {{{3, 2}, QStringLiteral("X"), {}, false}, {{1, 3}, QString(), {}, true}}, 0, 0);
    ASSERT_TRUE(overlapping.has_value());
    EXPECT_EQ(overlapping->text, QStringLiteral("aef"));
    EXPECT_EQ(overlapping->primaryLocation, 1);
    EXPECT_TRUE(overlapping->secondaryCursors.isEmpty());
    EXPECT_EQ(overlapping->changedRange, (TextRange {1, 3}));
    EXPECT_EQ(overlapping->changedReplacement, QString());

    // Empty records keep their cursors and change nothing.
    const std::optional<CursorEditOutcome> moves = applyCursorEdits(
        blocks("abc"), {{{0, 0}, {}, 2, true}, {{1, 0}, {}, 1, false}, {{3, 0}, {}, 9, false}}, 0, 0);
    ASSERT_TRUE(moves.has_value());
    EXPECT_FALSE(moves->changesText);
    EXPECT_EQ(moves->primaryLocation, 2);
    EXPECT_EQ(moves->secondaryCursors, (QList<qsizetype> {1, 3}));

    // An empty edit list gives no outcome at all.
    EXPECT_FALSE(applyCursorEdits(blocks("abc"), {}, 0, 0).has_value());

    // The changed range spans every change: one replacement turns the old
    // text into the new one.
    const std::optional<CursorEditOutcome> spread = applyCursorEdits(
        blocks("a.b.c"), {{{1, 1}, QStringLiteral("--"), {}, true}, {{3, 1}, QString(), {}, false}}, 0, 0);
    ASSERT_TRUE(spread.has_value());
    EXPECT_EQ(spread->text, QStringLiteral("a--bc"));
    EXPECT_EQ(spread->changedRange, (TextRange {1, 3}));
    EXPECT_EQ(spread->changedReplacement, QStringLiteral("--b"));
}

} // namespace
