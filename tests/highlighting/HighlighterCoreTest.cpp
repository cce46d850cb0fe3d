// The highlighter's entry points: reset, scan window and clamp range, plain
// text links, colour runs, dispatch by id and use from several threads.
#include "HighlightTestSupport.h"

#include "highlighting/HighlighterTables.h"
#include "highlighting/LexicalHighlighter.h"
#include "highlighting/scanners/ScannerRegistry.h"

#include <QtConcurrent>

using namespace hltest;

namespace
{

LanguageMode jsonMode()
{
    return makeMode("json", {"true", "false", "null"});
}

} // namespace

TEST(HighlighterCore, WholePassResetsEverythingThenColours)
{
    const QString text = "{\"a\": 1} x";
    const RecordingSink sink = highlightText(jsonMode(), text);
    EXPECT_TRUE(hasColors(sink, text,
        {{"{", Syntax::Punctuation}, {"\"a\"", Syntax::PropertyName}, {" ", Syntax::Foreground},
            {"1", Syntax::Number}, {"x", Syntax::Foreground}}));
}

TEST(HighlighterCore, EmptyTextAndMissedClampChangeNothing)
{
    const RecordingSink empty = highlightText(jsonMode(), QString());
    EXPECT_EQ(empty.length(), 0);

    const QString text = "[1, 2]";
    for (const TextRange clamp : {TextRange {6, 4}, TextRange {40, 2}, TextRange {2, 0}}) {
        const RecordingSink sink = highlightText(jsonMode(), text, clamp);
        EXPECT_TRUE(hasColors(sink, text, {{TextRange {0, text.size()}, Syntax::None}}))
            << clamp.location << "+" << clamp.length;
    }
}

TEST(HighlighterCore, ClampLimitsResetAndColoursAndCutsStraddlingTokens)
{
    const QString text = "[\"abcdef\", 12345]";
    // The string token spans 1..9; the clamp starts in its middle and ends
    // inside the number.
    const RecordingSink sink = highlightText(jsonMode(), text, TextRange {4, 9});
    EXPECT_TRUE(hasColors(sink, text,
        {{TextRange {0, 4}, Syntax::None}, {TextRange {4, 5}, Syntax::String}, {",", Syntax::Punctuation},
            {" ", Syntax::Foreground}, {"12", Syntax::Number}, {"345]", Syntax::None}}));
}

TEST(HighlighterCore, ScanWindowShiftsPositionsAndLeavesTheRestInForeground)
{
    const QString text = "[1]\n[\"ab\", 2]\n[3]";
    const qsizetype secondLine = text.indexOf(u'\n') + 1;
    const TextRange window {secondLine, 9};
    // No clamp: the whole text is reset, only the window recoloured.
    RecordingSink sink = highlightText(jsonMode(), text, std::nullopt, window);
    EXPECT_TRUE(hasColors(sink, text,
        {{"[1]", Syntax::Foreground}, {"\"ab\"", Syntax::String}, {"2", Syntax::Number},
            {"[3]", Syntax::Foreground}}));

    // A clamp reaching past the window: the part outside it is reset only.
    sink = highlightText(jsonMode(), text, TextRange {secondLine, text.size() - secondLine}, window);
    EXPECT_TRUE(hasColors(
        sink, text, {{"[1]", Syntax::None}, {"\"ab\"", Syntax::String}, {"[3]", Syntax::Foreground}}));
}

TEST(HighlighterCore, ScanWindowCoveringTheTextActsAsNone)
{
    const QString text = "[\"a\", true]";
    for (const TextRange window : {TextRange {0, text.size()}, TextRange {-5, 100}}) {
        const RecordingSink sink = highlightText(jsonMode(), text, std::nullopt, window);
        EXPECT_TRUE(hasColors(sink, text, {{"\"a\"", Syntax::String}, {"true", Syntax::Constant}}));
    }
}

TEST(HighlighterCore, WindowStartingInsideATokenScansFromItsFirstUnit)
{
    // The window starts inside the string: its closing quote opens a new,
    // unterminated string that runs to the window's line end.
    const QString text = "[\"abc\", 1]";
    const RecordingSink sink = highlightText(jsonMode(), text, std::nullopt, TextRange {3, 7});
    EXPECT_TRUE(hasColors(sink, text, {{"[\"a", Syntax::Foreground}, {TextRange {5, 5}, Syntax::String}}));
}

TEST(HighlighterCore, PlainTextUnderlinesLinksAndClearsOldUnderlines)
{
    const QString text = "see https://example.org/x. and http://a.b/c";
    const RecordingSink sink = highlightText(LanguageMode::plainText(), text);
    EXPECT_TRUE(hasColors(sink, text,
        {{"see ", Syntax::Foreground}, {"https://example.org/x", Syntax::Link},
            {". and ", Syntax::Foreground}, {"http://a.b/c", Syntax::Link}}));
    EXPECT_EQ(sink.underlineAt(4), 1);
    EXPECT_EQ(sink.underlineAt(text.indexOf(u'.', 20)), 0); // trimmed point: underline removed
    EXPECT_EQ(sink.underlineAt(0), 0);

    // A clamped pass touches underlines only inside the clamp; a link that
    // straddles it is coloured and underlined on the inside part.
    const RecordingSink clamped = highlightText(LanguageMode::plainText(), text, TextRange {0, 10});
    EXPECT_EQ(clamped.underlineAt(9), 1);
    EXPECT_EQ(clamped.underlineAt(10), -1);
    EXPECT_TRUE(
        hasColors(clamped, text, {{TextRange {4, 6}, Syntax::Link}, {TextRange {10, 5}, Syntax::None}}));
}

TEST(HighlighterCore, ColorSpansGiveRunsWithoutReset)
{
    LexicalHighlighter highlighter(distinctTheme(), jsonMode());
    EXPECT_TRUE(highlighter.colorSpans(QString()).isEmpty());
    const QList<ColorSpan> spans = highlighter.colorSpans("[12, x]");
    const QList<ColorSpan> expected {{{0, 1}, colorOf(Syntax::Punctuation)},
        {{1, 2}, colorOf(Syntax::Number)}, {{3, 1}, colorOf(Syntax::Punctuation)},
        {{6, 1}, colorOf(Syntax::Punctuation)}};
    EXPECT_EQ(spans, expected);

    LexicalHighlighter plain(distinctTheme(), LanguageMode::plainText());
    EXPECT_TRUE(plain.colorSpans(QString()).isEmpty());
    EXPECT_EQ(plain.colorSpans("go to http://example.com now"),
        (QList<ColorSpan> {{{6, 18}, colorOf(Syntax::Link)}}));
}

TEST(HighlighterCore, DispatchComparesIdsExactly)
{
    const QString text = "# note\n[1]";
    // "cson" has a scanner: "#" starts a comment. "CSON" does not: the mode
    // colouring (no comment markers here) leaves "#" uncoloured.
    LanguageMode cson = makeMode("cson");
    EXPECT_TRUE(hasColors(highlightText(cson, text), text, {{"# note", Syntax::Comment}}));
    cson.id = "CSON";
    cson.punctuation.clear();
    EXPECT_TRUE(
        hasColors(highlightText(cson, text), text, {{"# note", Syntax::Foreground}, {"1", Syntax::Number}}));
}

TEST(HighlighterCore, RegistryKnowsScannersByExactId)
{
    EXPECT_NE(scannerForLanguage(u"json"), nullptr);
    EXPECT_NE(scannerForLanguage(u"cson"), nullptr);
    EXPECT_EQ(scannerForLanguage(u"Json"), nullptr);
    EXPECT_EQ(scannerForLanguage(u"text"), nullptr);
    EXPECT_EQ(scannerForLanguage(u"lisp"), nullptr);
}

TEST(HighlighterCore, OneHighlighterServesConcurrentPasses)
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("{\"key%1\": [%1, true, \"v\"]},\n").arg(i);
    const LexicalHighlighter highlighter(distinctTheme(), jsonMode());
    const QList<ColorSpan> expected = highlighter.colorSpans(text);
    ASSERT_FALSE(expected.isEmpty());
    QList<int> runs(8);
    const QList<QList<ColorSpan>> results
        = QtConcurrent::blockingMapped(runs, [&](int) { return highlighter.colorSpans(text); });
    for (const QList<ColorSpan>& result : results)
        EXPECT_EQ(result, expected);
}

TEST(HighlighterCore, TablesHoldTheirListsInOrder)
{
    const HighlighterTables& tables = HighlighterTables::shared();
    EXPECT_EQ(tables.cppBuiltinKeywords.size(), 98);
    EXPECT_EQ(tables.cppFunctionLikeKeywords.size(), 17);
    EXPECT_EQ(tables.cppOperatorSymbols.operators().size(), 43u);
    EXPECT_EQ(tables.javascriptOperatorSymbols.operators().size(), 49u);
    EXPECT_EQ(tables.yamlConstants.size(), 7);
    // The first matching entry wins, and operators never run past the text.
    EXPECT_EQ(matchCppOperator(u"a->*b", 1), u"->*");
    EXPECT_EQ(matchCppOperator(u"<=>", 0), u"<=");
    EXPECT_EQ(matchJavaScriptOperator(u"x>>>=1", 1), u">>>=");
    EXPECT_EQ(matchJavaScriptOperator(u"a?", 1), u"?");
    EXPECT_TRUE(matchCppOperator(u"a@", 1).isEmpty());
    EXPECT_TRUE(matchShellOperator(u";", 5).isEmpty());
}

TEST(HighlighterCore, ColorSpansOfLongTextsWithARunPerUnit)
{
    // "[1,1,...]" gives a run for every unit: far more runs than the first
    // reservation and several mapping steps. The mode passes colour the
    // strings first; the comment before them then goes back and switches to
    // per-unit colours after all those runs.
    QString digits = "[";
    QString strings = "; note\n";
    for (int i = 0; i < 60000; ++i) {
        digits += "1,";
        strings += "\"1\",";
    }
    digits += "1]";
    LanguageMode listMode = makeMode("lisp");
    listMode.lineComments = {";"};
    listMode.stringDelimiters = {"\""};
    listMode.punctuation = {","};
    for (const auto& [mode, text] : {std::pair {jsonMode(), digits}, std::pair {listMode, strings}}) {
        const LexicalHighlighter highlighter(distinctTheme(), mode);
        RecordingSink recorded(text.size());
        highlighter.runLanguageScanner(text, recorded);
        const QList<ColorSpan> spans = highlighter.colorSpans(text);
        EXPECT_GT(spans.size(), text.size() / 3) << mode.id.toStdString();
        qsizetype covered = 0;
        for (const ColorSpan& span : spans) {
            ASSERT_GE(span.range.location, covered) << mode.id.toStdString();
            for (qsizetype i = covered; i < span.range.location; ++i)
                ASSERT_EQ(recorded.syntaxAt(i), Syntax::None) << mode.id.toStdString() << " at " << i;
            for (qsizetype i = span.range.location; i < span.range.end(); ++i)
                ASSERT_EQ(recorded.syntaxAt(i), syntaxOf(span.color)) << mode.id.toStdString() << " at " << i;
            covered = span.range.end();
        }
        for (qsizetype i = covered; i < text.size(); ++i)
            ASSERT_EQ(recorded.syntaxAt(i), Syntax::None) << mode.id.toStdString() << " at " << i;
    }
}

TEST(HighlighterCore, ColorSpansAgreeWithAPerUnitRecording)
{
    // In-order writes (a scanner) and overlapping ones (the mode passes)
    // must both come out as the last colour written to each unit.
    LanguageMode listMode = makeMode("lisp", {"if", "let"});
    listMode.lineComments = {";"};
    listMode.stringDelimiters = {"\"", "'"};
    const QString text = "(let x \"if 2\") ; if 3\n'a' if -4 {\"k\": [1, true]}";
    for (const LanguageMode& mode : {jsonMode(), makeMode("cson", {"true"}), listMode}) {
        const LexicalHighlighter highlighter(distinctTheme(), mode);
        RecordingSink recorded(text.size());
        highlighter.runLanguageScanner(text, recorded);
        QList<Syntax> fromSpans(text.size(), Syntax::None);
        for (const ColorSpan& span : highlighter.colorSpans(text)) {
            for (qsizetype i = span.range.location; i < span.range.end(); ++i)
                fromSpans[i] = syntaxOf(span.color);
        }
        for (qsizetype i = 0; i < text.size(); ++i)
            EXPECT_EQ(fromSpans[i], recorded.syntaxAt(i)) << mode.id.toStdString() << " at " << i;
    }
}
