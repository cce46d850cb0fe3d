// Find-next in slices, in runs of lines and from any caret gives what one
// search of the whole text gives, for the expressions whose matches depend
// on where a search starts: \K, \G, backtracking verbs, look-behinds, empty
// matches beside CR LF, and literals whose matches overlap.
#include "editor/find/FindOperations.h"

#include "support/WholeTextMatches.h"

#include <gtest/gtest.h>

using namespace findreplace;

namespace
{

using wholetext::Case;
using wholetext::kCases;

FindQuery queryOf(const Case& c)
{
    return {QString::fromUtf16(c.pattern), c.isRegex, c.caseSensitive};
}

std::string nameOf(const Case& c)
{
    return QString::fromUtf16(c.pattern).toStdString() + " in \"" + QString::fromUtf16(c.text).toStdString()
        + "\"";
}

std::optional<TextRange> rangeOf(const FindOutcome& outcome)
{
    EXPECT_NE(outcome.result, FindResult::tooComplex);
    return outcome.result == FindResult::found ? std::optional(outcome.range) : std::nullopt;
}

} // namespace

TEST(WholeTextFindTest, FindNextFromEveryCaretIsTheWholeTextsAnswer)
{
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf16(c.text);
        const FindQuery query = queryOf(c);
        const QString pattern = c.isRegex ? query.query : QRegularExpression::escape(query.query);
        const std::optional<std::vector<TextRange>> all = wholetext::matches(pattern, c.caseSensitive, text);
        ASSERT_TRUE(all) << nameOf(c);
        const TextBlocks blocks(text);
        for (qsizetype caret = 0; caret <= text.size(); ++caret) {
            if (caret > 0 && caret < text.size() && text[caret].isLowSurrogate())
                continue; // a caret never sits inside a pair
            const std::optional<TextRange> expected = wholetext::findNextFrom(*all, caret);
            const std::string at = nameOf(c) + " caret " + std::to_string(caret);
            EXPECT_EQ(rangeOf(findNext(text, {caret, 0}, query)), expected) << at;
            EXPECT_EQ(rangeOf(findNext(blocks, {caret, 0}, query)), expected) << at;
            for (const qsizetype slice : {1, 2, 3, 5, 64 << 10}) {
                EXPECT_EQ(rangeOf(detail::findNextInSlices(text, {caret, 0}, query, slice)), expected)
                    << at << " slice " << slice;
            }
            if (!c.isRegex || !staysWithinLines(query.query))
                continue;
            for (const qsizetype window : {1, 2, 3, 5, 64 << 10}) {
                EXPECT_EQ(rangeOf(detail::findNextInLineWindows(blocks, {caret, 0}, query, window)), expected)
                    << at << " window " << window;
            }
        }
    }
}

TEST(WholeTextFindTest, ReportedCasesAtTheirRealSizes)
{
    // \K at the edge of the first 1 Mi slice of a 5 Mi line.
    QString line(5 << 20, QLatin1Char('.'));
    line[(1 << 20) - 1] = QLatin1Char('a');
    line[1 << 20] = QLatin1Char('b');
    const FindQuery kept {QStringLiteral("a\\Kb"), true, true};
    EXPECT_EQ(findNext(line, {0, 0}, kept).range, (TextRange {1 << 20, 1}));
    EXPECT_EQ(findNext(TextBlocks(line), {0, 0}, kept).range, (TextRange {1 << 20, 1}));
    EXPECT_EQ(findNext(u"abb", {1, 0}, {QStringLiteral("a\\Kbb"), true, true}).range, (TextRange {1, 2}));

    // A literal's matches overlapping across the caret in a text searched
    // a window at a time: the one that began before the caret counts.
    QString dots(5 << 20, QLatin1Char('.'));
    const qsizetype run = 3 << 20;
    dots.replace(run, 3, QStringLiteral("aaa"));
    dots.replace(4 << 20, 2, QStringLiteral("aa"));
    const TextBlocks blocks(dots);
    for (const bool caseSensitive : {true, false}) {
        const FindQuery pair {QStringLiteral("aa"), false, caseSensitive};
        EXPECT_EQ(findNext(blocks, {run + 1, 0}, pair).range, (TextRange {4 << 20, 2})) << caseSensitive;
        EXPECT_EQ(findNext(dots, {run + 1, 0}, pair).range, (TextRange {4 << 20, 2})) << caseSensitive;
        EXPECT_EQ(findNext(blocks, {run, 0}, pair).range, (TextRange {run, 2})) << caseSensitive;
        EXPECT_EQ(findNext(blocks, {(4 << 20) + 1, 0}, pair).range, (TextRange {run, 2})) << caseSensitive;
    }
}

TEST(WholeTextFindTest, WalkingFindNextVisitsTheWholeTextsMatches)
{
    // What project find lists for a file is what find-next walks through.
    for (const Case& c : kCases) {
        const QString text = QString::fromUtf16(c.text);
        const FindQuery query = queryOf(c);
        const QString pattern = c.isRegex ? query.query : QRegularExpression::escape(query.query);
        const std::vector<TextRange> expected
            = wholetext::nonEmpty(*wholetext::matches(pattern, c.caseSensitive, text));
        std::vector<TextRange> walked;
        TextRange selection;
        for (;;) {
            const FindOutcome next = findNext(text, selection, query);
            if (next.result != FindResult::found
                || (!walked.empty() && next.range.location < selection.end()))
                break;
            walked.push_back(next.range);
            selection = next.range;
        }
        EXPECT_EQ(walked, expected) << nameOf(c);
    }
}

namespace
{

// What one search of the whole text matches in: each lone surrogate half
// matched as the U+FFFD it is shown as.
QString asMatchedWhole(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

TEST(WholeTextFindTest, NoWindowOfALongTextSplitsASurrogatePair)
{
    // "a", then an emoji repeated past the length from which a literal is
    // read a window at a time: whatever the caret, some window edges fall
    // inside a pair. One lone half of each kind and one U+FFFD are the only
    // U+FFFD matches. (Slice edges inside pairs: SlicedSearchesFindWhatOne
    // SearchFinds, at every position of a short text.)
    const QString emoji = QString::fromUtf16(u"\U0001F600");
    QString text = QLatin1Char('a') + emoji.repeated((4 << 20) / 2 + 64);
    const qsizetype loneHigh = 40001;
    text[loneHigh + 1] = QLatin1Char('b');
    const qsizetype loneLow = 50000;
    text[loneLow - 1] = QLatin1Char('c');
    const qsizetype end = text.size();
    text[end - 2] = QChar::ReplacementCharacter;
    text[end - 1] = QLatin1Char('d');
    ASSERT_TRUE(text[loneHigh].isHighSurrogate() && text[loneLow].isLowSurrogate());
    const QString matched = asMatchedWhole(text);
    const TextBlocks blocks(text);

    // Literals are read in windows of a block's length from the caret (and
    // from 0 when the search wraps); each caret is taken on both sides of a
    // pair's edge.
    constexpr qsizetype kWindow = TextBlocks::kTargetBlock;
    std::vector<qsizetype> carets;
    for (const qsizetype around : {qsizetype(1), kWindow, 2 * kWindow + 1, loneHigh, loneLow, end - 1}) {
        for (qsizetype caret = around - 1; caret <= std::min(end, around + 2); ++caret)
            carets.push_back(caret);
    }
    // Needles with an emoji match a few places only, so each search ends
    // soon after the caret: at 0 ("a" then an emoji) and before the lone low
    // half (an emoji, then "c").
    const QString needles[] = {QString(QChar::ReplacementCharacter), QString(QChar(0xD83D)),
        QString(QChar(0xDE00)), QLatin1Char('A') + emoji, emoji + QLatin1Char('C')};
    for (const QString& needle : needles) {
        for (const bool caseSensitive : {false, true}) {
            const FindQuery query {needle, false, caseSensitive};
            const std::optional<std::vector<TextRange>> all
                = wholetext::matches(QRegularExpression::escape(needle), caseSensitive, matched);
            const std::vector<TextRange> found = all ? wholetext::nonEmpty(*all) : std::vector<TextRange> {};
            for (const qsizetype caret : carets) {
                // The first match at or after the caret, else the first (a
                // wrap); no match where the query is refused.
                FindOutcome expected {FindResult::invalidExpression, {}};
                if (all) {
                    const auto next = std::lower_bound(found.begin(), found.end(), caret,
                        [](const TextRange& r, qsizetype at) { return r.location < at; });
                    expected = found.empty()
                        ? FindOutcome {}
                        : FindOutcome {FindResult::found, next != found.end() ? *next : found.front()};
                }
                const std::string at = "U+" + QString::number(needle[0].unicode(), 16).toStdString() + " of "
                    + std::to_string(needle.size()) + (caseSensitive ? ", case kept" : ", case ignored")
                    + ", caret " + std::to_string(caret);
                const FindOutcome outcome = findNext(blocks, {caret, 0}, query);
                EXPECT_EQ(outcome.result, expected.result) << at;
                EXPECT_EQ(outcome.range, expected.range) << at;
            }
        }
    }
}
