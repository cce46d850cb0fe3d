// Find next, replace, replace all, replacement templates and line ranges.
#include "editor/find/FindOperations.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace findreplace;

namespace
{
FindQuery literal(const QString& query, bool caseSensitive = false)
{
    return {query, false, caseSensitive};
}
FindQuery regex(const QString& query, bool caseSensitive = false)
{
    return {query, true, caseSensitive};
}
} // namespace

TEST(FindNextTest, QueryKinds)
{
    const QString text = QStringLiteral("f(x) = ABC + abc");
    EXPECT_EQ(findNext(text, {}, literal("")).result, FindResult::noMatch);
    EXPECT_EQ(findNext(text, {}, regex("(")).result, FindResult::invalidExpression);
    EXPECT_EQ(findNext(text, {}, literal("(")).range, (TextRange {1, 1}));
    EXPECT_EQ(findNext(text, {}, literal("abc")).range, (TextRange {7, 3}));
    EXPECT_EQ(findNext(text, {}, literal("abc", true)).range, (TextRange {13, 3}));
    EXPECT_EQ(findNext(text, {}, literal("a.c")).result, FindResult::noMatch); // escaped: "." is a dot
    // Empty matches are never selected.
    EXPECT_EQ(findNext(u"no such letter", {}, regex("x*")).result, FindResult::noMatch);
    EXPECT_EQ(findNext(u"aaxa", {}, regex("x*")).range, (TextRange {2, 1}));
}

TEST(FindNextTest, WalksForwardAndWraps)
{
    const QString text = QStringLiteral("cat hat cat");
    const TextRange first = findNext(text, {0, 0}, literal("cat")).range;
    EXPECT_EQ(first, (TextRange {0, 3}));
    const TextRange second = findNext(text, first, literal("cat")).range;
    EXPECT_EQ(second, (TextRange {8, 3}));
    EXPECT_EQ(findNext(text, second, literal("cat")).range, first);
    // The only match, already selected, is selected again.
    const FindOutcome only = findNext(text, {4, 3}, literal("hat"));
    EXPECT_EQ(only.result, FindResult::found);
    EXPECT_EQ(only.range, (TextRange {4, 3}));
    // A selection past the end is clamped.
    EXPECT_EQ(findNext(text, {50, 5}, literal("hat")).range, (TextRange {4, 3}));
}

TEST(FindNextTest, RegexSemanticsForEditorText)
{
    // "." stops at every line end, CR included, and "$" sees them.
    EXPECT_EQ(findNext(u"a\rb a-b", {}, regex("a.b")).range, (TextRange {4, 3}));
    EXPECT_EQ(findNext(u"a\u2028b a-b", {}, regex("a.b")).range, (TextRange {4, 3}));
    EXPECT_EQ(findNext(u"end\r\nx", {}, regex("d$")).result, FindResult::noMatch);
    EXPECT_EQ(findNext(u"end\r\nx", {}, regex("(?m)d$")).range, (TextRange {2, 1}));
    // \w and \b know every script, case-insensitive matching too.
    EXPECT_EQ(findNext(u"  caf\u00e9!", {}, regex("\\w+")).range, (TextRange {2, 4}));
    EXPECT_EQ(findNext(u"\u00c9T\u00c9", {}, literal(QString::fromUtf16(u"\u00e9t\u00e9"))).range,
        (TextRange {0, 3}));
    // A lone surrogate in the text does not stop the search; positions stay true.
    QString broken = QStringLiteral("ab");
    broken += QChar(0xD800);
    broken += QStringLiteral("needle");
    EXPECT_EQ(findNext(broken, {}, literal("needle")).range, (TextRange {3, 6}));
    EXPECT_EQ(findNext(broken, {5, 0}, literal("ab")).range, (TextRange {0, 2}));
    EXPECT_EQ(replacementForSelection(broken, {3, 6}, literal("needle"), "pin"), "pin");
    const ReplaceAllOutcome both = replaceAll(broken + "ab", literal("ab"), "x");
    EXPECT_EQ(both.edits, (QList<FindReplaceEdit> {{{0, 2}, "x"}, {{9, 2}, "x"}}));
}

TEST(ReplaceTest, ReplacesOnlyAnExactlySelectedMatch)
{
    EXPECT_EQ(replacementForSelection(u"xaby", {1, 2}, regex("(a)(b)"), "$2$1"), "ba");
    EXPECT_EQ(replacementForSelection(u"xaby", {1, 2}, literal("ab"), "$1"), "$1");
    EXPECT_EQ(replacementForSelection(u"abc b", {0, 3}, literal("b"), "B"), std::nullopt);
    EXPECT_EQ(replacementForSelection(u"abc", {1, 0}, literal("b"), "B"), std::nullopt);
    EXPECT_EQ(replacementForSelection(u"abc", {2, 5}, literal("c"), "C"), std::nullopt);
    // What find-next selected is replaceable even when the match needs context.
    const QString text = QStringLiteral("ab ac");
    const FindOutcome found = findNext(text, {}, regex("a(?=c)"));
    EXPECT_EQ(found.range, (TextRange {3, 1}));
    EXPECT_EQ(replacementForSelection(text, found.range, regex("a(?=c)"), "X"), "X");
}

TEST(ReplaceTest, TemplateExpansion)
{
    const QRegularExpression expression(QStringLiteral("(?<first>a)(b)?(c)"));
    const QRegularExpressionMatch match = expression.match(QStringLiteral("ac"));
    ASSERT_TRUE(match.hasMatch());
    const struct {
        const char* replacementTemplate;
        const char* expected;
    } cases[] = {
        {"$3$1", "ca"},
        {"[$2]", "[]"}, // a group that took no part gives nothing
        {"$0!", "ac!"},
        {"$10", "a0"}, // three groups: one digit is read
        {"$9", ""}, // no such group
        {"\\$1 \\\\", "$1 \\"}, // a backslash takes the next character literally
        {"${first}-", "a-"},
        {"${nope}", "${nope}"},
        {"cost: $ and $", "cost: $ and $"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandReplacementTemplate(QString::fromLatin1(c.replacementTemplate), match),
            QString::fromLatin1(c.expected))
            << c.replacementTemplate;
}

TEST(ReplaceTest, ReplaceAllIsOneEditList)
{
    const QString text = QStringLiteral("a1 b22 c333");
    const ReplaceAllOutcome digits = replaceAll(text, regex("([0-9])[0-9]*"), "<$1>");
    EXPECT_EQ(digits.result, FindResult::found);
    EXPECT_EQ(digits.edits, (QList<FindReplaceEdit> {{{1, 1}, "<1>"}, {{4, 2}, "<2>"}, {{8, 3}, "<3>"}}));
    EXPECT_EQ(applyEdits(text, digits.edits), "a<1> b<2> c<3>");

    // Empty matches are skipped; a literal replacement is taken as typed.
    const ReplaceAllOutcome stars = replaceAll(u"ab", regex("x*"), "$0");
    EXPECT_EQ(stars.result, FindResult::noMatch);
    EXPECT_TRUE(stars.edits.isEmpty());
    EXPECT_EQ(applyEdits(u"a.b.c", replaceAll(u"a.b.c", literal("."), "$1").edits), "a$1b$1c");
    EXPECT_EQ(replaceAll(u"x", regex("["), "y").result, FindResult::invalidExpression);
}

TEST(FindNextTest, AnEngineFailureIsReportedNotTakenForTheEndOfTheMatches)
{
    // Catastrophic backtracking on the run of "a": PCRE's match limit stops
    // it. The second "x" lies beyond the failure, so neither a wrap to the
    // first "x" nor a replace-all of that one alone would be true.
    const QString text = QStringLiteral("x") + QString(30000, QLatin1Char('a')) + QStringLiteral("x");
    const FindQuery query = regex(QStringLiteral("(a*)*b|x"));
    EXPECT_EQ(findNext(text, {0, 0}, query).range, (TextRange {0, 1}));
    const FindOutcome next = findNext(text, {0, 1}, query);
    EXPECT_EQ(next.result, FindResult::tooComplex);
    EXPECT_EQ(next.range, (TextRange {}));
    const ReplaceAllOutcome all = replaceAll(text, query, QStringLiteral("y"));
    EXPECT_EQ(all.result, FindResult::tooComplex);
    EXPECT_TRUE(all.edits.isEmpty());
    // A lone surrogate is repaired, not reported as an engine failure.
    EXPECT_EQ(findNext(u"\xD800 ab", {}, literal(QStringLiteral("b"))).result, FindResult::found);
}

TEST(LineRangeTest, RangeOfLine)
{
    const QString text = QStringLiteral("one\r\ntwo\rthree\nfour");
    const struct {
        int number;
        TextRange expected;
    } cases[] = {
        {-3, {0, 5}},
        {0, {0, 5}},
        {1, {0, 5}},
        {2, {5, 4}},
        {3, {9, 6}},
        {4, {15, 4}},
        {99, {15, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rangeOfLine(text, c.number), c.expected) << c.number;
    EXPECT_EQ(rangeOfLine(u"a\nb\n", 9), (TextRange {4, 0}));
    EXPECT_EQ(rangeOfLine(u"", 5), (TextRange {0, 0}));
    EXPECT_EQ(rangeOfLine(u"a\u2029b", 2), (TextRange {2, 1}));
}

TEST(LineRangeTest, LineNumberAt)
{
    const QString text = QStringLiteral("one\r\ntwo\n\nend\n");
    const struct {
        qsizetype location;
        int expected;
    } cases[] = {{0, 1}, {3, 1}, {4, 1}, {5, 2}, {9, 3}, {10, 4}, {14, 5}, {99, 5}, {-1, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(lineNumberAt(text, c.location), c.expected) << c.location;
    EXPECT_EQ(lineNumberAt(u"", 0), 1);
    EXPECT_EQ(lineNumberAt(u"ab", 2), 1);
    EXPECT_EQ(lineRangeAt(text, 4), (TextRange {0, 5})); // the LF of a CRLF belongs to its line
}

TEST(LineRangeTest, LineWithoutBreak)
{
    const QString text = QStringLiteral("one\r\n\ntwo");
    EXPECT_EQ(rangeOfLineWithoutBreak(text, 1), (TextRange {0, 3}));
    EXPECT_EQ(rangeOfLineWithoutBreak(text, 2), (TextRange {5, 0}));
    EXPECT_EQ(rangeOfLineWithoutBreak(text, 3), (TextRange {6, 3}));
}

TEST(FindNextTest, SlicedSearchesFindWhatOneSearchFinds)
{
    // Every slice length cuts matches, pairs and line breaks somewhere; every
    // selection start makes some searches wrap.
    struct Case {
        QString text;
        FindQuery query;
    };
    const QString mixed = QString::fromUtf16(u"ab\r\nxab\U0001F600ab\r\n\r\nAB x\u2028ab aab");
    const QString crLfLines = QStringLiteral("ab\r\nc\r\n\r\nd\nxyz\r\n");
    const QString pairsAndHalves = QString::fromUtf16(u"a\U0001F600\U0001F600\xD83D"
                                                      u"b\U0001F600\xDE00\U0001F600\uFFFD\U0001F600");
    const Case cases[] = {
        {mixed, literal("ab", true)},
        {mixed, literal("ab")},
        {mixed, literal("b\r\nx", true)},
        {mixed, regex("x*")},
        {mixed, regex("x*|\\n")}, // an empty match at a CR steps over its LF
        {mixed, regex("(?<=a)b")},
        {mixed, regex("(?m)^x|b$")},
        {mixed, regex("a.b|\\r")},
        {mixed, regex(".\\n")},
        {mixed, regex("\\Gab")},
        // A ".*"-led pattern tries no start between a CR and its LF; a
        // slice that ends just past an LF must not try one there either.
        {crLfLines, regex(".*\\n")},
        {crLfLines, regex(".*?\\n")},
        {crLfLines, regex("(?m)^.*\\n")},
        {crLfLines, regex(".+")},
        {crLfLines, regex(".*$\\n")},
        {QString::fromUtf16(u"ab\xD800"
                            u"cab\xDC00x"),
            regex("ab|x")},
        {QString::fromUtf16(u"ab\xD800"
                            u"cab\xDC00x"),
            literal("ab")},
        {QStringLiteral("no match here"), literal("zz", true)},
        // A lone half is matched as the U+FFFD it is shown as, in any case;
        // a slice edge inside a pair never makes one.
        {pairsAndHalves, literal(QString(QChar::ReplacementCharacter), true)},
        {pairsAndHalves, literal(QString(QChar::ReplacementCharacter))},
        {pairsAndHalves, literal(QString::fromUtf16(u"\U0001F600"), true)},
        {pairsAndHalves, literal(QString::fromUtf16(u"A\U0001F600"))},
    };
    for (const Case& c : cases) {
        for (qsizetype sliceLength : {1, 2, 3, 5, 8}) {
            for (qsizetype at = 0; at <= c.text.size(); ++at) {
                // A caret never sits inside a surrogate pair.
                if (at > 0 && at < c.text.size() && c.text[at].isLowSurrogate()
                    && c.text[at - 1].isHighSurrogate())
                    continue;
                const FindOutcome whole = findNext(c.text, {at, 0}, c.query);
                const FindOutcome sliced = detail::findNextInSlices(c.text, {at, 0}, c.query, sliceLength);
                EXPECT_EQ(sliced.result, whole.result)
                    << c.query.query.toStdString() << " slice " << sliceLength << " at " << at;
                EXPECT_EQ(sliced.range, whole.range)
                    << c.query.query.toStdString() << " slice " << sliceLength << " at " << at;
            }
        }
    }
}

TEST(FindNextTest, ACrLfAtASliceEdgeIsNoStartForALineLedPattern)
{
    // CR LF lines with the CR of one at the last unit of the first slice:
    // ".*\n" matches nowhere (every LF follows a CR, which "." does not
    // match), however the search is cut or wherever it starts.
    constexpr qsizetype kSlice = 1 << 20;
    QString text = QStringLiteral("a");
    const QString line = QString(62, QLatin1Char('a')) + QStringLiteral("\r\n");
    while (text.size() < (5 << 20))
        text += line;
    ASSERT_EQ(text[kSlice - 1], QLatin1Char('\r'));
    ASSERT_EQ(text[kSlice], QLatin1Char('\n'));
    for (const qsizetype caret : {qsizetype(0), kSlice, kSlice + 1, 3 * kSlice})
        EXPECT_EQ(findNext(text, {caret, 0}, regex(QStringLiteral(".*\\n"))).result, FindResult::noMatch)
            << caret;
    EXPECT_EQ(replaceAll(text, regex(QStringLiteral(".*\\n")), QString()).result, FindResult::noMatch);
    // A pattern that does match still finds the first line after the edge.
    EXPECT_EQ(
        findNext(text, {kSlice - 3, 0}, regex(QStringLiteral(".+"))).range, (TextRange {kSlice + 1, 62}));
}

TEST(FindNextTest, ASlicedSearchReportsAnEngineFailureBeforeAnyLaterMatch)
{
    const QString text = QStringLiteral("x") + QString(30000, QLatin1Char('a')) + QStringLiteral("x");
    const FindQuery query = regex(QStringLiteral("(a*)*b|x"));
    EXPECT_EQ(detail::findNextInSlices(text, {0, 0}, query, 4096).range, (TextRange {0, 1}));
    EXPECT_EQ(detail::findNextInSlices(text, {0, 1}, query, 4096).result, FindResult::tooComplex);
}

TEST(FindNextTest, ALongTextInBlocksIsSearchedAsOneString)
{
    // Long enough to be searched window by window (a literal, matching case
    // or not) or as one assembled string (an expression): a hit straddles a
    // block edge, and a caret inside the last hit wraps to the first.
    const qsizetype edge = TextBlocks::kTargetBlock;
    QString plain(5 << 20, QLatin1Char('.'));
    plain.replace(edge - 2, 6, QStringLiteral("needle"));
    plain.replace(3 << 20, 6, QStringLiteral("needle"));
    plain.replace(4 << 20, 6, QStringLiteral("NEEDLE"));
    const TextBlocks text(plain);
    ASSERT_NE(text.blockData(edge - 2), text.blockData(edge + 3));
    const FindQuery literal {QStringLiteral("needle"), false, true};
    const FindQuery regex {QStringLiteral("ne+dle"), true, false};
    const FindQuery ignoringCase {QStringLiteral("NeEdLe"), false, false};
    const TextRange selections[] = {{0, 0}, {edge, 0}, {edge - 1, 2}, {plain.size(), 0}, {(3 << 20) + 3, 0}};
    for (const FindQuery& query : {literal, regex, ignoringCase}) {
        for (const TextRange& selection : selections) {
            const FindOutcome inBlocks = findNext(text, selection, query);
            const FindOutcome inOne = findNext(QStringView(plain), selection, query);
            EXPECT_EQ(inBlocks.result, inOne.result) << selection.location;
            EXPECT_EQ(inBlocks.range, inOne.range) << selection.location;
        }
    }
    EXPECT_EQ(findNext(text, {edge, 0}, literal).range, (TextRange {3 << 20, 6}));
    EXPECT_EQ(findNext(text, {(3 << 20) + 3, 0}, literal).range, (TextRange {edge - 2, 6}));
    EXPECT_EQ(findNext(text, {0, 0}, {QStringLiteral("needles"), false, true}).result, FindResult::noMatch);
    EXPECT_EQ(findNext(text, {(3 << 20) + 3, 0}, ignoringCase).range, (TextRange {4 << 20, 6}));
    EXPECT_EQ(findNext(text, {(4 << 20) + 3, 0}, ignoringCase).range, (TextRange {edge - 2, 6}));
}

TEST(FindNextTest, ALiteralInTextKeptInBytesIsFoundAsInUtf16)
{
    // A text read as ASCII is kept in bytes. Typing U+00E9 keeps a block
    // bytes, typing U+20AC makes it UTF-16; the needles straddle edges of
    // bytes and bytes, bytes and UTF-16, and hold units of both kinds.
    // Random letters, so that every needle cut from the text lies once.
    QRandomGenerator random(7);
    QString model;
    for (qsizetype i = 0; i < 4 * TextBlocks::kMaxBlock; ++i)
        model += QChar(char16_t(u'a' + random.bounded(26)));
    TextBlocks text = TextBlocks::fromLatin1(model.toLatin1());
    std::vector<qsizetype> edges;
    text.forEachTextPiece(0, text.size(), [&](const TextPiece&, qsizetype start) { edges.push_back(start); });
    ASSERT_GE(edges.size(), 4u);
    const auto edit = [&](qsizetype at, const QString& typed) {
        text.replace(at, typed.size(), typed);
        model.replace(at, typed.size(), typed);
    };
    edit(edges[1] + 10, QStringLiteral("n\u00E9ed"));
    edit(edges[2] + 20, QStringLiteral("\u20ACuro"));
    edit(edges[3] + 5, QStringLiteral("t\u00FFpe"));
    ASSERT_TRUE(text.isNarrowAt(edges[1]));
    ASSERT_FALSE(text.isNarrowAt(edges[2]));
    ASSERT_TRUE(text.isNarrowAt(edges[3]));
    const QString needles[]
        = {QStringLiteral("n\u00E9ed"), QStringLiteral("\u20ACuro"), model.mid(edges[1] - 4, 8),
            model.mid(edges[2] - 5, 10), model.mid(edges[3] - 4, 8), model.mid(edges[1] - 5, 6),
            model.mid(edges[1] - 1, 5), model.mid(edges[1], 5), model.mid(edges[3], 6),
            model.mid(edges[3] - 6, 6), model.mid(edges[1] + 100, 3), QStringLiteral("t\u00FFpe"),
            QStringLiteral("\u00E9"), QStringLiteral("zzzz"), QStringLiteral("\u0100")};
    for (const QString& needle : needles) {
        for (const qsizetype from : {qsizetype(0), edges[1] - 1, edges[2] - 4, edges[3] - 3, edges[3] + 6}) {
            for (const qsizetype to : {model.size(), edges[1] + 13, edges[2] + 3, edges[3] + 9}) {
                qsizetype expected = model.indexOf(needle, from);
                if (expected + needle.size() > to)
                    expected = -1;
                EXPECT_EQ(indexIn(text, needle, from, to), expected)
                    << needle.toStdString() << " from " << from << " to " << to;
            }
        }
    }
}

TEST(FindNextTest, OnlyPatternsThatCannotReachPastALineAreSearchedByLines)
{
    struct Case {
        const char16_t* pattern;
        bool withinLines;
    };
    const Case cases[] = {
        {u"ne+dle", true},
        {u"(?<=a)b\\w+\\d*\\.\\b", true},
        {u"[a-z_0-9]+[\\w.-]", true},
        {u"(\\w+) \\1", true},
        {u"(?m)^fn .*$", true},
        {u"(?i)abc|(?:x)", true},
        {u"a\\sb", false}, // \s takes in line breaks
        {u"a[^b]c", false}, // so does a negated class
        {u"[\\x00-z]", false},
        {u"[\t-z]", false}, // a range over LF
        {u"[[:space:]]", false},
        {u"(?s)a.b", false},
        {u"(?m:x)|a.b", true},
        {u"^fn", false}, // the text's start, not a line's
        {u"x$", false},
        {u"(?m)^a(?-m)$", false},
        {u"\\Gab", false},
        {u"\\Aab", false},
        {u"\\012", false},
        {u"(*CR)a.b", false},
        {u"a\nb", false},
        {u"\\Qa\\E", false},
        {u"[ab", false},
        {u"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(staysWithinLines(QString::fromUtf16(c.pattern)), c.withinLines)
            << QString::fromUtf16(c.pattern).toStdString();
}

TEST(FindNextTest, SearchesByLinesFindWhatOneSearchFinds)
{
    // Windows of every length cut lines, CR LF pairs and pairs somewhere;
    // look-behinds and word edges meet the run's first line.
    const QString text = QString::fromUtf16(u"ab\r\nxab\U0001F600ab\r\n\r\nAB x\u2028ab aab\n\nbab\rab\xD800"
                                            u"ab\u0085cab");
    const TextBlocks blocks(text);
    const char16_t* patterns[] = {u"ab", u"x*", u"(?<=a)b", u"\\bab", u"(?m)^a|b$", u"a.?b", u"(?i)AB\\b",
        u"(a)b(?=\\w)", u"b\\K.", u"c?", u"\\w+"};
    for (const char16_t* pattern : patterns) {
        const FindQuery query = regex(QString::fromUtf16(pattern), true);
        ASSERT_TRUE(staysWithinLines(query.query)) << query.query.toStdString();
        for (qsizetype window : {1, 2, 3, 7, 64}) {
            for (qsizetype at = 0; at <= text.size(); ++at) {
                const FindOutcome whole = findNext(text, {at, 0}, query);
                const FindOutcome lines = detail::findNextInLineWindows(blocks, {at, 0}, query, window);
                EXPECT_EQ(lines.result, whole.result)
                    << query.query.toStdString() << " window " << window << " at " << at;
                EXPECT_EQ(lines.range, whole.range)
                    << query.query.toStdString() << " window " << window << " at " << at;
            }
        }
    }
}

TEST(ReplaceAllTest, ReplacingByLinesMakesWhatOneReplaceAllMakes)
{
    // The same awkward text: runs of every length end inside CR LF pairs,
    // surrogate pairs and next to a lone surrogate; empty matches meet the
    // runs' edges, look-behinds and \K their first line.
    const QString text = QString::fromUtf16(u"ab\r\nxab\U0001F600ab\r\n\r\nAB x\u2028ab aab\n\nbab\rab\xD800"
                                            u"ab\u0085cab");
    const TextBlocks blocks(text);
    const FindQuery queries[] = {literal("ab", true), literal("AB"), literal("a.b"), regex("ab", true),
        regex("x*", true), regex("(?<=a)b", true), regex("\\bab", true), regex("(?m)^a|b$", true),
        regex("(a)(b)(?=\\w)", true), regex("b\\K.", true), regex("(?i)AB\\b", true), regex("\\w+", true)};
    for (const FindQuery& query : queries) {
        const QString replacement = query.isRegex ? QStringLiteral("<$1|\\$>") : QStringLiteral("$1");
        const ReplaceAllOutcome whole = replaceAll(text, query, replacement);
        for (qsizetype window : {1, 2, 3, 7, 64}) {
            QList<FindReplaceEdit> edits;
            QString made;
            qsizetype next = 0;
            const std::optional<FindResult> result = replaceAllInLineWindows(blocks, query, replacement,
                window, [&](qsizetype start, QStringView units, const QList<FindReplaceEdit>& found) {
                    EXPECT_EQ(start, next); // the runs cover the text in order, once
                    next = start + units.size();
                    edits.append(found);
                    made += units.toString();
                });
            ASSERT_TRUE(result) << query.query.toStdString();
            EXPECT_EQ(*result, whole.result) << query.query.toStdString() << " window " << window;
            EXPECT_EQ(edits, whole.edits) << query.query.toStdString() << " window " << window;
            EXPECT_EQ(made, text);
        }
    }
}

TEST(ReplaceAllTest, ReplacingByLinesRefusesMatchesThatMaySpanLines)
{
    const TextBlocks text(QStringLiteral("a\nb"));
    int taken = 0;
    const auto take = [&](qsizetype, QStringView, const QList<FindReplaceEdit>&) { ++taken; };
    EXPECT_EQ(replaceAllInLineWindows(text, regex("a\\sb"), "c", 64, take), std::nullopt);
    EXPECT_EQ(replaceAllInLineWindows(text, literal("a\nb"), "c", 64, take), std::nullopt);
    EXPECT_EQ(taken, 0);
}

TEST(FindNextTest, ACancelledSearchGivesUpWithoutAnAnswer)
{
    // Long enough for every kind of query to be read a window at a time.
    QString plain(5 << 20, QLatin1Char('.'));
    plain.replace(4 << 20, 6, QStringLiteral("needle"));
    const TextBlocks text(plain);
    const std::atomic<bool> cancelled {true};
    for (const FindQuery& query :
        {literal("needle", true), literal("NEEDLE"), regex("ne+dle"), regex("ne+\\s*dle")}) {
        EXPECT_EQ(findNext(text, {}, query).range, (TextRange {4 << 20, 6})) << query.query.toStdString();
        EXPECT_EQ(findNext(text, {}, query, &cancelled).result, FindResult::noMatch)
            << query.query.toStdString();
    }
}
