// Whole words on plain strings: the word at a location, the whole-word test,
// the next occurrence and the revalidation of remembered occurrences.
#include "editor/find/WordOccurrences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace
{

using namespace words;

TEST(WordOccurrences, WordCharacters)
{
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
    const TextBlocks text(QStringLiteral("my_var2  foo.bar"));
    struct Case {
        qsizetype location;
        TextRange expected;
    };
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
    EXPECT_EQ(wordRangeAtLocation(0, TextBlocks(QStringLiteral(" a"))), (TextRange {0, 0}));
    EXPECT_EQ(wordRangeAtLocation(3, TextBlocks()), (TextRange {0, 0}));
}

TEST(WordOccurrences, WholeWordRanges)
{
    const TextBlocks text(QStringLiteral("foobar foo bar"));
    EXPECT_TRUE(isWholeWordRange({7, 3}, text));
    EXPECT_TRUE(isWholeWordRange({0, 6}, text));
    EXPECT_TRUE(isWholeWordRange({7, 7}, text)); // "foo bar": only the neighbours count
    EXPECT_FALSE(isWholeWordRange({0, 3}, text));
    EXPECT_FALSE(isWholeWordRange({3, 3}, text));
    EXPECT_FALSE(isWholeWordRange({7, 0}, text));
    EXPECT_FALSE(isWholeWordRange({-1, 3}, text));
    EXPECT_FALSE(isWholeWordRange({12, 3}, text));
}

TEST(WordOccurrences, NextAndAllOccurrencesAreWholeWordAndCaseSensitive)
{
    const TextBlocks text(QStringLiteral("foo foobar Foo foo_ foo"));
    EXPECT_EQ(
        allWholeWordOccurrences(QStringLiteral("foo"), text), (std::vector<TextRange> {{0, 3}, {20, 3}}));
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("foo"), {1, 22}, {}, text), (TextRange {20, 3}));
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("foo"), {0, 23}, {{0, 3}}, text), (TextRange {20, 3}));
    EXPECT_FALSE(nextWholeWordOccurrence(QStringLiteral("foo"), {0, 22}, {{0, 3}}, text));
    EXPECT_FALSE(nextWholeWordOccurrence(QString(), {0, 23}, {}, text));
    // Overlapping candidates: "aa" in "aaa aa".
    EXPECT_EQ(allWholeWordOccurrences(QStringLiteral("aa"), TextBlocks(QStringLiteral("aaa aa"))),
        (std::vector<TextRange> {{4, 2}}));
}

TEST(WordOccurrences, RangesEqualAsSetsAndRevalidation)
{
    EXPECT_TRUE(rangesEqualIgnoringOrder({{5, 3}, {0, 3}}, {{0, 3}, {5, 3}}));
    EXPECT_FALSE(rangesEqualIgnoringOrder({{0, 3}}, {{0, 3}, {5, 3}}));
    EXPECT_FALSE(rangesEqualIgnoringOrder({{0, 3}}, {{0, 4}}));

    const TextBlocks text(QStringLiteral("foo xfoo foo"));
    const SelectedWordOccurrences stored {QStringLiteral("foo"), {{9, 3}, {5, 3}, {0, 3}, {10, 9}}};
    EXPECT_EQ(revalidatedWordOccurrences(stored, text),
        (SelectedWordOccurrences {QStringLiteral("foo"), {{9, 3}, {0, 3}}}));
    EXPECT_FALSE(revalidatedWordOccurrences(stored, TextBlocks(QStringLiteral("bar"))));
    EXPECT_FALSE(revalidatedWordOccurrences(SelectedWordOccurrences {QString(), {{0, 0}}}, text));
    EXPECT_FALSE(revalidatedWordOccurrences(std::nullopt, text));
}

TEST(WordOccurrences, FoundAndTestedAcrossABlockEdge)
{
    // "edge" straddles the first block edge; its neighbours lie in either
    // block, and the word "edgex" just past it is no whole-word hit.
    const qsizetype at = TextBlocks::kTargetBlock - 2;
    QString plain(100'000, QLatin1Char(' '));
    plain.replace(at, 4, QStringLiteral("edge"));
    plain.replace(at + 7, 5, QStringLiteral("edgex"));
    plain.replace(90'000, 4, QStringLiteral("edge"));
    const TextBlocks text(plain);
    ASSERT_NE(text.blockData(at), text.blockData(at + 3));

    const std::vector<TextRange> expected {{at, 4}, {90'000, 4}};
    EXPECT_EQ(allWholeWordOccurrences(QStringLiteral("edge"), text), expected);
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("edge"), {1, 99'999}, {}, text), expected.front());
    EXPECT_EQ(nextWholeWordOccurrence(QStringLiteral("edge"), {at + 1, 99'000}, {}, text), expected.back());
    EXPECT_EQ(wordRangeAtLocation(at + 2, text), expected.front());
    EXPECT_FALSE(isWholeWordRange({at, 3}, text));
    const SelectedWordOccurrences stored {QStringLiteral("edge"), {{at, 4}, {at + 7, 4}}};
    EXPECT_EQ(revalidatedWordOccurrences(stored, text),
        (SelectedWordOccurrences {QStringLiteral("edge"), {{at, 4}}}));
}

} // namespace

namespace
{

// The scan a block-at-a-time run must agree with: unit by unit through
// TextBlocks::at.
qsizetype runEndUnitByUnit(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    qsizetype at = std::clamp<qsizetype>(location, 0, text.size());
    while (at < text.size() && isWordCharacter(text.at(at)) == wordCharacters)
        ++at;
    return at;
}

qsizetype runStartUnitByUnit(qsizetype location, bool wordCharacters, const TextBlocks& text)
{
    qsizetype at = std::clamp<qsizetype>(location, 0, text.size());
    while (at > 0 && isWordCharacter(text.at(at - 1)) == wordCharacters)
        --at;
    return at;
}

} // namespace

TEST(WordOccurrences, RunsReadBlockByBlockStopWhereAUnitByUnitScanStops)
{
    // A text of hundreds of blocks of one to seven units, each a few of:
    // letters, digits and "_", punctuation and blanks, a combining mark
    // (which may open a block), characters beyond the Basic Multilingual
    // Plane (a surrogate pair, never split by a block edge), a joiner, a
    // line break and a CJK character; so every kind of unit meets every
    // other at a block edge, and runs start and end exactly on edges.
    const QString kinds[] = {QStringLiteral("a"), QStringLiteral("Z"), QStringLiteral("9"),
        QStringLiteral("_"), QStringLiteral("-"), QStringLiteral(" "), QStringLiteral("."),
        QStringLiteral("\u0301"), QStringLiteral("\U0001F600"), QStringLiteral("\U0001D400"),
        QStringLiteral("\u200D"), QStringLiteral("\n"), QStringLiteral("\u4E2D"), QStringLiteral("\u00E9")};
    quint32 seed = 9;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    QList<QString> pieces;
    for (int block = 0; block < 400; ++block) {
        QString piece;
        const int count = int(next() % 4) + 1;
        for (int i = 0; i < count; ++i)
            piece += kinds[next() % std::size(kinds)];
        // Long runs of one kind now and then, over several blocks.
        if (next() % 8 == 0)
            piece = piece.left(1).repeated(int(next() % 6) + 2);
        pieces.append(piece);
    }
    // The text opens and closes with a word, then without one.
    for (const bool wordsAtTheEnds : {true, false}) {
        SCOPED_TRACE(wordsAtTheEnds ? "words at the ends" : "no words at the ends");
        pieces.front() = wordsAtTheEnds ? QStringLiteral("ab") : QStringLiteral(" -");
        pieces.back() = wordsAtTheEnds ? QStringLiteral("yz") : QStringLiteral(". ");
        const TextBlocks text(pieces);
        ASSERT_GT(text.blockCount(), 300);
        for (qsizetype at = -2; at <= text.size() + 2; ++at) {
            for (const bool word : {true, false}) {
                ASSERT_EQ(endOfRun(at, word, text), runEndUnitByUnit(at, word, text)) << at << " " << word;
                ASSERT_EQ(startOfRun(at, word, text), runStartUnitByUnit(at, word, text))
                    << at << " " << word;
            }
            const qsizetype ahead = runEndUnitByUnit(runEndUnitByUnit(at, false, text), true, text);
            const qsizetype back = runStartUnitByUnit(runStartUnitByUnit(at, false, text), true, text);
            ASSERT_EQ(afterSkippingWord(at, true, text), ahead) << at;
            ASSERT_EQ(afterSkippingWord(at, false, text), back) << at;
        }
    }
}

TEST(WordOccurrences, RunsOverBytesAndWideUnitsStopWhereAUnitByUnitScanStops)
{
    // Runs of every byte value and of wide units, from one unit to more
    // than a block, in a text kept a byte a unit and then in UTF-16: the
    // runs read sixteen units at a time must stop on the same unit as the
    // table, also where a run ends inside, at the edge of or just past
    // sixteen units, and at a block edge.
    quint32 seed = 17;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    const QString wideUnits = QStringLiteral("a_9\u00E9\u4E2D\u0301 .\u200D\u00D7\u0100\uFF10");
    const auto runs = [&](int count, bool wide) {
        QString text;
        for (int run = 0; run < count; ++run) {
            const int length = next() % 8 == 0 ? int(next() % 60) + 1 : int(next() % 20) + 1;
            const QChar unit
                = wide ? wideUnits[int(next() % wideUnits.size())] : QChar(char16_t(next() % 256));
            // Half the runs are one unit repeated, half mixed units of one kind.
            for (int i = 0; i < length; ++i)
                text += next() % 2 ? unit
                                   : (isWordCharacter(unit) ? QChar(u'A' + char16_t(i % 26)) : QChar(u'-'));
        }
        return text;
    };
    QString bytes = runs(1500, false);
    const qsizetype longRun = bytes.size();
    bytes += QString(TextBlocks::kTargetBlock + 37, QLatin1Char('w')) + QStringLiteral("!?");
    const QString wide = runs(1500, true) + QString(100, QChar(u'\u00E9'));
    const QByteArray latin1 = bytes.toLatin1();
    TextBlocks::Builder builder;
    builder.appendBytes(latin1, 0, latin1.size());
    builder.appendUtf16(wide, 0, wide.size());
    const TextBlocks text = builder.take();
    ASSERT_TRUE(text.isNarrowAt(0));
    ASSERT_FALSE(text.isNarrowAt(text.size() - 1));
    ASSERT_GT(text.blockCount(), 2);
    for (qsizetype at = 0; at <= text.size(); ++at) {
        // Inside the long run, now and then (each scan there crosses it).
        if (at > longRun + 40 && at < longRun + TextBlocks::kTargetBlock && at % 97 != 0)
            continue;
        for (const bool word : {true, false}) {
            ASSERT_EQ(endOfRun(at, word, text), runEndUnitByUnit(at, word, text)) << at << " " << word;
            ASSERT_EQ(startOfRun(at, word, text), runStartUnitByUnit(at, word, text)) << at << " " << word;
        }
    }
}
