// Whole words on plain strings: the word at a location, the whole-word test,
// the next occurrence and the revalidation of remembered occurrences.
#include "editor/pane/WordOccurrences.h"

#include <gtest/gtest.h>

namespace
{

using namespace words;

TEST(WordOccurrences, WordCharacters)
{
    // The underscore, ASCII letters and digits, an accented letter, a combining mark, an ideograph
    // and a non-ASCII digit all count as word characters; blanks, punctuation and control
    // characters do not.
    for (const QChar c : QStringLiteral("_a9Zé\u0301\u4E2D\u0663"))
        EXPECT_TRUE(isWordCharacter(c)) << int(c.unicode());
    for (const QChar c : QStringLiteral(" -.$\t\n#"))
        EXPECT_FALSE(isWordCharacter(c)) << int(c.unicode());
    // Both halves of a character beyond the Basic Multilingual Plane.
    const QString outside = QStringLiteral("\U0001D400");
    EXPECT_TRUE(isWordCharacter(outside.at(0)));
    EXPECT_TRUE(isWordCharacter(outside.at(1)));
}

TEST(WordOccurrences, WordAtLocation)
{
    const QString text = QStringLiteral("my_var2  foo.bar");
    struct Case {
        qsizetype location;
        TextRange expected;
    };
    // A location past the end clamps to the last word (99 gives {13, 3}) and a negative one to the
    // first (-4 gives {0, 7}). Between two blanks the result is empty at the location itself.
    const Case cases[] = {
        {0, {0, 7}},
        {3, {0, 7}},
        {7, {0, 7}}, // just after a word picks it
        {8, {8, 0}}, // between two blanks: nothing
        {9, {9, 3}}, // just before a word picks it
        {12, {9, 3}},
        {13, {13, 3}},
        {16, {13, 3}},
        {99, {13, 3}},
        {-4, {0, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordRangeAtLocation(c.location, text), c.expected) << c.location;
    // A blank at the location and no character before it gives an empty range, even though a word
    // follows one unit later; empty text clamps any location to {0, 0}.
    EXPECT_EQ(wordRangeAtLocation(0, QStringLiteral(" a")), (TextRange {0, 0}));
    EXPECT_EQ(wordRangeAtLocation(3, QString()), (TextRange {0, 0}));
}

TEST(WordOccurrences, WholeWordRanges)
{
    const QString text = QStringLiteral("foobar foo bar");
    EXPECT_TRUE(isWholeWordRange({7, 3}, text));
    EXPECT_TRUE(isWholeWordRange({0, 6}, text));
    EXPECT_TRUE(isWholeWordRange({7, 7}, text)); // "foo bar": only the neighbours count
    // A prefix or suffix of "foobar" fails, because a word character borders it.
    EXPECT_FALSE(isWholeWordRange({0, 3}, text));
    EXPECT_FALSE(isWholeWordRange({3, 3}, text));
    EXPECT_FALSE(isWholeWordRange({7, 0}, text));
    // Ranges reaching outside the text fail: {12, 3} would end at 15 in a 14-unit text.
    EXPECT_FALSE(isWholeWordRange({-1, 3}, text));
    EXPECT_FALSE(isWholeWordRange({12, 3}, text));
}

TEST(WordOccurrences, NextAndAllOccurrencesAreWholeWordAndCaseSensitive)
{
    // "foo" also sits inside "foobar" at 4, as "Foo" at 11 and inside "foo_" at 15; none of these
    // is a whole word.
    const QString text = QStringLiteral("foo foobar Foo foo_ foo");
    EXPECT_EQ(
        allWholeWordOccurrences(QStringLiteral("foo"), text), (std::vector<TextRange> {{0, 3}, {20, 3}}));
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("foo"), {1, 22}, {}, text), (TextRange {20, 3}));
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("foo"), {0, 23}, {{0, 3}}, text), (TextRange {20, 3}));
    // A search range of {0, 22} ends one unit short of the occurrence at {20, 3}, and {0, 3} is
    // passed in to be skipped, so nothing is found.
    EXPECT_FALSE(nextWholeWordOccurrence(QStringLiteral("foo"), {0, 22}, {{0, 3}}, text));
    EXPECT_FALSE(nextWholeWordOccurrence(QString(), {0, 23}, {}, text));
    // Overlapping candidates: "aa" in "aaa aa".
    EXPECT_EQ(allWholeWordOccurrences(QStringLiteral("aa"), QStringLiteral("aaa aa")),
        (std::vector<TextRange> {{4, 2}}));
}

TEST(WordOccurrences, RangesEqualAsSetsAndRevalidation)
{
    EXPECT_TRUE(rangesEqualIgnoringOrder({{5, 3}, {0, 3}}, {{0, 3}, {5, 3}}));
    EXPECT_FALSE(rangesEqualIgnoringOrder({{0, 3}}, {{0, 3}, {5, 3}}));
    EXPECT_FALSE(rangesEqualIgnoringOrder({{0, 3}}, {{0, 4}}));

    const QString text = QStringLiteral("foo xfoo foo");
    // {5, 3} is preceded by "x", and {10, 9} runs past the 12-unit text; only the ranges still
    // holding the whole word survive, in their stored order.
    const SelectedWordOccurrences stored {QStringLiteral("foo"), {{9, 3}, {5, 3}, {0, 3}, {10, 9}}};
    EXPECT_EQ(revalidatedWordOccurrences(stored, text),
        (SelectedWordOccurrences {QStringLiteral("foo"), {{9, 3}, {0, 3}}}));
    EXPECT_FALSE(revalidatedWordOccurrences(stored, QStringLiteral("bar")));
    // An empty word gives no result, even with a range stored.
    EXPECT_FALSE(revalidatedWordOccurrences(SelectedWordOccurrences {QString(), {{0, 0}}}, text));
    EXPECT_FALSE(revalidatedWordOccurrences(std::nullopt, text));
}

} // namespace
