// The shared recognisers, the scan loop's forward progress and the bounded
// look-ahead of "<" groups.
#include "HighlightTestSupport.h"

#include "highlighting/AngleGroupCache.h"
#include "highlighting/ScanContext.h"
#include "highlighting/ScannerBlocks.h"
#include "highlighting/scanners/JavaScriptScanner.h"

#include <QRandomGenerator>

using namespace scan;

namespace
{

// The end a recogniser gives at the first unit of `text`, -1 for none.
qsizetype endOf(std::optional<qsizetype> end)
{
    return end ? *end : -1;
}

} // namespace

TEST(ScannerBlocks, LineRecognisers)
{
    EXPECT_EQ(lineEnd(u"ab\ncd", 2), 2);
    EXPECT_EQ(lineEnd(u"ab\rcd", 0), 2);
    EXPECT_EQ(lineEnd(u"abc", 1), 3);

    EXPECT_EQ(lineEndWithContinuations(u"#a \\\nb\nc", 0), 6);
    EXPECT_EQ(lineEndWithContinuations(u"#a \\\r\nb", 0), 5); // stops at the LF of CR LF
    EXPECT_EQ(lineEndWithContinuations(u"#a\\", 0), 3);
    EXPECT_EQ(lineEndWithContinuations(u"#a\\\n", 0), 3);
    EXPECT_EQ(lineEndWithContinuations(u"ab", 5), 5);

    EXPECT_TRUE(isAtLineStart(u"x\n  \t#", 5));
    EXPECT_TRUE(isAtLineStart(u"  #", 2));
    EXPECT_FALSE(isAtLineStart(u"a #", 2));
    EXPECT_TRUE(isSlashPair(u"a/*", 1, u'*'));
    EXPECT_FALSE(isSlashPair(u"a/", 1, u'*'));
}

TEST(ScannerBlocks, CommentsAndBlanks)
{
    EXPECT_EQ(blockCommentEnd(u"/*/ x */y", 0), 8);
    EXPECT_EQ(blockCommentEnd(u"/* open", 0), 7);
    EXPECT_EQ(nestedBlockCommentEnd(u"/* a /* b */ c */d", 0), 17);
    EXPECT_EQ(nestedBlockCommentEnd(u"/* a /* b */", 0), 12);
    EXPECT_EQ(endOf(skipBlanks(u"a \t\r\n b", 1)), 6);
    EXPECT_EQ(endOf(skipBlanks(u"a  ", 1)), -1);
}

TEST(ScannerBlocks, QuotedStrings)
{
    EXPECT_EQ(quotedStringEnd(u"'a\\'b'c", 0), 6);
    EXPECT_EQ(quotedStringEnd(u"\"ab\ncd\"", 0), 3); // ends before the LF
    EXPECT_EQ(quotedStringEnd(u"\"ab\\", 0), 4); // a trailing backslash stays inside
    // The body starts after the opening triple quote; a longer run of
    // quotes closes at its third.
    EXPECT_EQ(tripleQuotedStringEnd(u"'''a''''b", 3, u'\''), 7);
    EXPECT_EQ(tripleQuotedStringEnd(u"\"\"\"a\"\"b\n\"", 3, u'"'), 9);
    EXPECT_EQ(tripleQuotedStringEnd(u"\"\"\"", 3, u'"'), 3);
}

TEST(ScannerBlocks, Numbers)
{
    const struct {
        const char16_t* text;
        qsizetype end;
    } cases[] = {
        {u"0x1F_ff'0 ", 9},
        {u"0b10_1 ", 6},
        {u"0o17 ", 4},
        {u"1_000.5e-3f ", 11},
        {u"1. ", 2},
        {u".5 ", 2},
        {u"1..2", 2},
        {u"0", 1},
        {u"12abc+", 5},
        {u"3E+ ", 3},
        {u"0x", 2},
        {u"1.2.3", 3},
        {u"7'8 ", 3},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(numberEnd(testCase.text, 0), testCase.end)
            << QString::fromUtf16(testCase.text).toStdString();
    EXPECT_TRUE(numberStartsAt(u".5", 0));
    EXPECT_FALSE(numberStartsAt(u".x", 0));
    EXPECT_EQ(exponentDigitsEnd(u"e-12x", 1), 4);
    EXPECT_EQ(numberSuffixEnd(u"u'l_8+", 0), 5);
}

TEST(ScannerBlocks, CppLiterals)
{
    const struct {
        const char16_t* text;
        qsizetype end;
    } cases[] = {
        {u"\"a\\\"b\" x", 6},
        {u"'\\'' x", 4},
        {u"\"open\nx", 5},
        {u"\"a\rb\" x", 5},
        {u"u8\"x\" y", 5},
        {u"L'x' y", 4},
        {u"U\"x\"", 4},
        {u"R\"(a)\" x", 6},
        {u"R\"d(a)\"b)d\" x", 11},
        {u"LR\"(x)\"", 7},
        {u"u8R\"(x)\"", 8},
        {u"R\"(open", 7},
        {u"R\"x\ny(z)x\"", -1},
        {u"R\"12345678901234567(x)12345678901234567\"", -1},
        {u"u8x", -1},
        {u"Lx", -1},
        {u"x", -1},
        {u"\"\\", 2},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(endOf(cppStringLiteralEnd(testCase.text, 0)), testCase.end)
            << QString::fromUtf16(testCase.text).toStdString();
    }
}

TEST(ScannerBlocks, RegexLiterals)
{
    const struct {
        const char16_t* text;
        qsizetype end;
    } cases[] = {
        {u"/ab+/gi.x", 7},
        {u"/[/]x/ y", 6},
        {u"/a\\/b/ ", 6},
        {u"/\\\\/", 4},
        {u"/[]/", -1},
        {u"/ab\n/", -1},
        {u"//x", -1},
        {u"/*x*/", -1},
        {u"/ab", -1},
        {u"/", -1},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(endOf(regexLiteralEnd(testCase.text, 0)), testCase.end)
            << QString::fromUtf16(testCase.text).toStdString();
    }
}

TEST(ScannerBlocks, WordTests)
{
    EXPECT_EQ(identifierEnd(u"a_1$b", 0), 3);
    EXPECT_EQ(javaScriptIdentifierEnd(u"a_1$b-", 0), 5);
    EXPECT_EQ(atNameEnd(u"@a.b_c(", 0), 6);
    EXPECT_EQ(atNameEnd(u"@1", 0), 1);
    EXPECT_EQ(atNameEnd(u"@ x", 0), 1);
    for (const char16_t* macro : {u"FOO", u"A_B", u"X86_64", u"A_"})
        EXPECT_TRUE(looksLikeMacroName(macro)) << QString::fromUtf16(macro).toStdString();
    for (const char16_t* other : {u"AB", u"A1", u"Foo", u"__", u"A", u"FOo", u"123"})
        EXPECT_FALSE(looksLikeMacroName(other)) << QString::fromUtf16(other).toStdString();
    EXPECT_TRUE(isCapitalisedWord(u"Foo"));
    EXPECT_TRUE(isCapitalisedWord(u"\u00C9t\u00E9"));
    EXPECT_FALSE(isCapitalisedWord(u"FOO"));
    EXPECT_FALSE(isCapitalisedWord(u"foo"));
}

TEST(ScannerBlocks, AngleGroups)
{
    const struct {
        const char16_t* text;
        qsizetype end;
    } cases[] = {
        {u"<a<b>>(x)", 6},
        {u"<a> b", 3},
        {u"<a // >\n>", 9},
        {u"<a /* > */ >", 12},
        {u"<'>' \">\" >x", 10},
        {u"< a", -1},
        {u"<a<b>", -1},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(endOf(angleGroupEnd(testCase.text, 0)), testCase.end)
            << QString::fromUtf16(testCase.text).toStdString();
    }
    // The look-ahead is bounded: a group closing after the window is none.
    const QString far = "<" + QString(kAngleGroupLookahead, u'x') + ">";
    EXPECT_EQ(endOf(angleGroupEnd(far, 0)), -1);
    const QString near = "<" + QString(kAngleGroupLookahead - 2, u'x') + ">";
    EXPECT_EQ(endOf(angleGroupEnd(near, 0)), near.size());
}

TEST(ScannerBlocks, AngleGroupCacheAgreesWithAFreshWalk)
{
    // Random texts of the units the walk cares about, literal prefixes (u8,
    // L, R"(...)") and plain letters among them; every "<" is asked in text
    // order (as a scanner does) and at random (as nothing does, but the
    // answers must not depend on the order).
    const char16_t alphabet[] = u"<<<>>>ab /*\"'\nuULR8()abcdefgh";
    QRandomGenerator random(7);
    for (int round = 0; round < 40; ++round) {
        QString text;
        const int length = 200 + random.bounded(3000);
        for (int i = 0; i < length; ++i)
            text += QChar(alphabet[random.bounded(int(std::size(alphabet)) - 1)]);
        AngleGroupCache inOrder;
        AngleGroupCache shuffled;
        QList<qsizetype> opens;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'<') {
                opens.append(i);
                ASSERT_EQ(endOf(inOrder.find(text, i)), endOf(angleGroupEnd(text, i)))
                    << round << " at " << i;
            }
        }
        for (int n = 0; n < 50 && !opens.isEmpty(); ++n) {
            const qsizetype i = opens[random.bounded(int(opens.size()))];
            ASSERT_EQ(endOf(shuffled.find(text, i)), endOf(angleGroupEnd(text, i))) << round << " at " << i;
        }
    }
}

TEST(ScannerBlocks, ManyUnclosedAngleBracketsStayLinear)
{
    // Each "<" asked in turn, as a scanner does; the cache answers them all
    // from one walk (bench/highlighter.cpp times it).
    QString text;
    for (int i = 0; i < 400000; ++i)
        text += QStringLiteral("a<");
    AngleGroupCache cache;
    qsizetype found = 0;
    for (qsizetype i = 1; i < text.size(); i += 2)
        found += cache.find(text, i).has_value();
    EXPECT_EQ(found, 0);
}

namespace
{

// A sink that ignores what it gets.
class NullSink : public ColorSink
{
public:
    void setForegroundColor(TextRange, const QColor&) override { }
    void setLinkUnderline(TextRange, bool) override { }
};

} // namespace

TEST(ScannerBlocks, ScanLoopAlwaysMovesForward)
{
    NullSink sink;
    const LexicalHighlighter highlighter(hltest::distinctTheme(), hltest::makeMode("x"));
    const QString text = "abcdef";
    ScanContext context(highlighter, text, sink);
    QList<qsizetype> visited;
    // Rules that answer the position itself, or even go back, must not stall.
    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        visited.append(position);
        return position % 2 == 0 ? position : position - 1;
    });
    EXPECT_EQ(visited, (QList<qsizetype> {0, 1, 2, 3, 4, 5}));
}

TEST(ScannerBlocks, ColorTokenMapsAndClampsAndIgnoresEmptyTokens)
{
    hltest::RecordingSink sink(20);
    const LexicalHighlighter highlighter(hltest::distinctTheme(), hltest::makeMode("x"));
    const QString text = "0123456789";
    ScanContext context(highlighter, text, sink, 5, TextRange {8, 4});
    context.colorToken(0, 10, hltest::colorOf(hltest::Syntax::Keyword)); // 5..15, clamped to 8..12
    context.colorToken(4, 4, hltest::colorOf(hltest::Syntax::String));
    context.colorToken(6, 2, hltest::colorOf(hltest::Syntax::String));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(sink.syntaxAt(i) == hltest::Syntax::None, i < 8 || i >= 12) << i;
}

TEST(ScannerBlocks, NextSignificantCharacterLooksPastTemplateArguments)
{
    NullSink sink;
    const LexicalHighlighter highlighter(hltest::distinctTheme(), hltest::makeMode("x"));
    const QString text = "f <int, map<a, b>> (x); g < h; k<>";
    ScanContext context(highlighter, text, sink);
    EXPECT_EQ(context.nextSignificantCharacter(1), u'(');
    EXPECT_EQ(context.nextSignificantCharacter(text.indexOf(u'g') + 1), u'<');
    EXPECT_EQ(context.nextSignificantCharacter(text.size() - 2), u'<'); // "<>" then nothing
    EXPECT_EQ(context.nextSignificantCharacter(text.size()), 0);
    EXPECT_TRUE(context.isCall(u"f", u'('));
    EXPECT_FALSE(context.isCall(u"sizeof", u'('));
    EXPECT_FALSE(context.isCall(u"f", u'<'));
}

TEST(ScannerBlocks, WordSetsAndLowercaseWords)
{
    const QString longWord = QString(70, u'k');
    const WordSet set(QStringList {"if", "int", "", longWord, "\u00E9t\u00E9"});
    EXPECT_EQ(set.size(), 5);
    for (const QString& word : {QString("if"), QString("int"), QString(), longWord, QString("\u00E9t\u00E9")})
        EXPECT_TRUE(set.contains(word)) << word.toStdString();
    for (const QString& word : {QString("i"), QString("in"), QString("IF"), QString(71, u'k'),
             QString("ints"), QString("kit"), QString("\u00E9tx"), QString("\u00C9t\u00E9")})
        EXPECT_FALSE(set.contains(word)) << word.toStdString();
    EXPECT_FALSE(WordSet().contains(u"if"));
    const WordSet copy = set; // views must point into the copy's own strings
    EXPECT_TRUE(copy.contains(u"int"));

    const QStringView plain = u"already_lower1";
    EXPECT_EQ(LowercaseWord(plain).view().data(), plain.data());
    EXPECT_EQ(LowercaseWord(u"MiXeD_1").view(), u"mixed_1");
    EXPECT_EQ(LowercaseWord(u"\u00C9T\u00C9").view(), u"\u00E9t\u00E9");
    const QString longUpper = QString(70, u'K');
    EXPECT_EQ(LowercaseWord(longUpper).view(), longWord);
}

TEST(ScannerBlocks, WordClassesGiveEverySetHoldingAWord)
{
    // Words in one set, in two, none; a long word, one starting beyond
    // ASCII, the empty word (never entered), and a set given twice.
    const QString longWord = QString(70, u'k');
    const WordSet keywords(QStringList {"if", "int", "", longWord, "\u00E9t\u00E9"});
    const WordSet types(QStringList {"int", "string"});
    WordClasses classes;
    classes.add(keywords, 1);
    classes.add(types, 2);
    classes.add(types, 4);
    classes.build();
    const std::pair<QString, quint32> cases[] = {{"if", 1}, {"int", 7}, {"string", 6}, {longWord, 1},
        {"\u00E9t\u00E9", 1}, {"", 0}, {"i", 0}, {"ints", 0}, {"IF", 0}, {QString(71, u'k'), 0},
        {"\u00E9tx", 0}, {"strinG", 0}};
    for (const auto& [word, bits] : cases)
        EXPECT_EQ(classes.of(word), bits) << word.toStdString();
    WordClasses empty;
    empty.build();
    EXPECT_EQ(empty.of(u"if"), 0u);
}

TEST(ScannerBlocks, StringAndCommentEndsAtEveryOffsetOfALongBody)
{
    // Strings and comments are searched eight units at a time: the end must
    // be found wherever it falls in a block, after a body of plain, non-ASCII
    // and escaped units, and a body running to the end of the text must
    // reach it.
    const QString filler = QStringLiteral("ab\u00E9\u4E2D\\\"cd xy"); // holds an escaped quote
    for (int bodyLength = 0; bodyLength < 40; ++bodyLength) {
        QString body;
        while (body.size() < bodyLength)
            body += filler.at(body.size() % filler.size());
        if (body.endsWith(u'\\'))
            body.chop(1); // a backslash would escape the end under test
        SCOPED_TRACE(body.toStdString());
        const qsizetype n = body.size();
        // `before`, the body, then `after`.
        const auto around = [&body](QStringView before, QStringView after) {
            return before.toString() + body + after.toString();
        };

        EXPECT_EQ(quotedStringEnd(around(u"\"", u"\"rest"), 0), n + 2);
        EXPECT_EQ(quotedStringEnd(around(u"\"", u"\nrest\""), 0), n + 1);
        EXPECT_EQ(quotedStringEnd(around(u"\"", u""), 0), n + 1);
        EXPECT_EQ(endOf(cppStringLiteralEnd(around(u"u8\"", u"\"x"), 0)), n + 4);
        EXPECT_EQ(endOf(cppStringLiteralEnd(around(u"\"", u"\nx\""), 0)), n + 1);
        EXPECT_EQ(endOf(cppStringLiteralEnd(around(u"\"", u""), 0)), n + 1);
        EXPECT_EQ(endOf(javaScriptStringEnd(around(u"`", u"\n`x"), 0)), n + 3); // over the line break
        EXPECT_EQ(endOf(javaScriptStringEnd(around(u"`", u""), 0)), n + 1);
        EXPECT_EQ(endOf(javaScriptStringEnd(around(u"`\\`", u"`"), 0)), n + 4);

        EXPECT_EQ(lineEnd(around(u"//", u"\r\n"), 0), n + 2);
        EXPECT_EQ(lineEnd(around(u"//", u""), 0), n + 2);
        EXPECT_EQ(blockCommentEnd(around(u"/*", u"**/x"), 0), n + 5);
        EXPECT_EQ(blockCommentEnd(around(u"/*", u"* /"), 0), n + 5);
        EXPECT_EQ(blockCommentEnd(around(u"/*", u"*"), 0), n + 3);
    }
}

TEST(ScannerBlocks, BlankRunsOfEveryLength)
{
    // Blanks are passed eight units at a time: a run of any length ends at
    // the first unit that is no blank (a non-ASCII one too), or at the text's
    // end.
    const QString blanks = QStringLiteral(" \t \r\n  ");
    for (int n = 1; n < 40; ++n) {
        QString run;
        while (run.size() < n)
            run += blanks.at(run.size() % blanks.size());
        SCOPED_TRACE(n);
        const QString text = u'x' + run + QStringLiteral("\u00A0y");
        EXPECT_EQ(blankRunEnd(text, 1), n + 1);
        EXPECT_EQ(endOf(skipBlanks(text, 1)), n + 1);
        EXPECT_EQ(endOf(skipBlanks(text, 0)), 0);
        const QString tail = u'x' + run;
        EXPECT_EQ(blankRunEnd(tail, 1), n + 1);
        EXPECT_EQ(endOf(skipBlanks(tail, 1)), -1);
    }
}
