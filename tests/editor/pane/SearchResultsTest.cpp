// Reading search-results tabs: where a line leads and how quoted lines are coloured.
#include "editor/pane/SearchResults.h"

#include "highlighting/LexicalHighlighter.h"

#include <gtest/gtest.h>

using namespace searchresults;

namespace
{

// Two blocks of a Python file, one of a plain-text file, one whose header is
// not absolute (so not a header at all).
const QString kResults = QStringLiteral("=== 3 matches in 2 files for \"needle\"\n" // line 0
                                        "=== Location: /src\n"
                                        "\n"
                                        "/src/a.py:12:\n" // header of block 1
                                        "     10: x = 'open\n"
                                        "     11: \n"
                                        ">    12: needle = 1\n"
                                        "\n"
                                        "/src/notes.txt:3:\n"
                                        ">     3: a needle 'here'\n"
                                        "\n"
                                        "/src/a.py:40:\n"
                                        ">    40: needle()\r\n"
                                        "\n"
                                        "rel/b.py:7:\n"
                                        ">     7: needle\n");

qsizetype lineStart(const QString& text, int line)
{
    qsizetype position = 0;
    for (int i = 0; i < line; ++i)
        position = text.indexOf(QLatin1Char('\n'), position) + 1;
    return position;
}

LanguageMode languageFor(const QString& path)
{
    if (!path.endsWith(".py"))
        return LanguageMode::plainText();
    LanguageMode python;
    python.id = "python";
    python.name = "Python";
    python.keywords = {"def", "import"};
    python.lineComments = {"#"};
    python.stringDelimiters = {"'", "\""};
    return python;
}

} // namespace

TEST(SearchResultsTest, LineParsers)
{
    EXPECT_EQ(parseSearchResultHeader(u"/src/a.py:12:"), (SearchResultLocation {"/src/a.py", 12}));
    EXPECT_EQ(parseSearchResultHeader(u"/a:b.py:3:"), (SearchResultLocation {"/a:b.py", 3}));
    EXPECT_EQ(parseSearchResultHeader(u"src/a.py:12:"), std::nullopt);
    EXPECT_EQ(parseSearchResultHeader(u"/src/a.py:12: more"), std::nullopt);
    EXPECT_EQ(parseSearchResultHeader(u"/src/a.py:99999999999:"), std::nullopt);
    EXPECT_EQ(parseSearchResultLineNumber(u">    12: x"), 12);
    EXPECT_EQ(parseSearchResultLineNumber(u"     10: "), 10);
    EXPECT_EQ(parseSearchResultLineNumber(u"=== 3 matches"), std::nullopt);
    EXPECT_EQ(trimmingTrailingLineBreaks(u"abc\r\n\n\r"), u"abc");
}

TEST(SearchResultsTest, ClickTargets)
{
    const struct {
        int line;
        std::optional<SearchResultLocation> expected;
    } cases[] = {
        {0, std::nullopt}, // summary line
        {2, std::nullopt}, // empty line
        {3, SearchResultLocation {"/src/a.py", 12}}, // header: the match's line
        {4, SearchResultLocation {"/src/a.py", 10}}, // context line: its own line
        {6, SearchResultLocation {"/src/a.py", 12}},
        {12, SearchResultLocation {"/src/a.py", 40}}, // CRLF-ended line
        {15, std::nullopt}, // below a relative "header"
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            searchResultLocationAt(TextBlocks(kResults), lineStart(kResults, c.line) + (c.line == 2 ? 0 : 2)),
            c.expected)
            << c.line;
    EXPECT_EQ(searchResultLocationAt(TextBlocks(kResults), kResults.size() + 1), std::nullopt);
    EXPECT_EQ(searchResultLocationAt(TextBlocks(), 0), std::nullopt);
    // The very end of the text counts as its last line.
    EXPECT_EQ(searchResultLocationAt(TextBlocks(QStringLiteral("/x.py:1:")), 8),
        (SearchResultLocation {"/x.py", 1}));
}

TEST(SearchResultsTest, GroupsCollectCodePortions)
{
    const QList<SearchResultGroup> groups = searchResultGroups(TextBlocks(kResults));
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].path, "/src/a.py");
    ASSERT_EQ(groups[0].codePortions.size(), 3);
    EXPECT_EQ(
        kResults.mid(groups[0].codePortions[0].location, groups[0].codePortions[0].length), "x = 'open");
    EXPECT_EQ(groups[0].codePortions[1].length, 0); // an empty quoted line
    EXPECT_EQ(groups[1].path, "/src/notes.txt");
    EXPECT_EQ(groups[2].path, "/src/a.py");
    EXPECT_EQ(kResults.mid(groups[2].codePortions[0].location, groups[2].codePortions[0].length), "needle()");
}

TEST(SearchResultsTest, ColoursQuotedLinesInTheirFilesLanguage)
{
    const EditorTheme theme;
    const QList<ColorSpan> spans = searchResultColors(TextBlocks(kResults), theme, languageFor);
    ASSERT_FALSE(spans.isEmpty());
    // Block 1 is coloured exactly as Python colours its three quoted lines
    // joined: the string left open on line 10 stays inside the block.
    LexicalHighlighter python(theme, languageFor("/a.py"));
    const QList<ColorSpan> snippetSpans = python.colorSpans(QStringLiteral("x = 'open\n\nneedle = 1"));
    const qsizetype line10 = kResults.indexOf("x = 'open");
    const qsizetype line12 = kResults.indexOf("needle = 1");
    const auto colourAt = [&](qsizetype position) {
        QColor colour;
        for (const ColorSpan& span : spans) {
            if (span.range.contains(position))
                colour = span.color;
        }
        return colour;
    };
    const auto snippetColourAt = [&](qsizetype position) {
        QColor colour;
        for (const ColorSpan& span : snippetSpans) {
            if (span.range.contains(position))
                colour = span.color;
        }
        return colour;
    };
    EXPECT_EQ(colourAt(line10 + 4), theme.string);
    for (qsizetype i = 0; i < 9; ++i)
        EXPECT_EQ(colourAt(line10 + i), snippetColourAt(i)) << i;
    for (qsizetype i = 0; i < 10; ++i)
        EXPECT_EQ(colourAt(line12 + i), snippetColourAt(11 + i)) << i;
    // No colour reaches line breaks, markers, headers, the plain-text block or
    // the block under a relative path.
    const qsizetype notes = kResults.indexOf("/src/notes.txt");
    const qsizetype relative = kResults.indexOf("rel/b.py");
    for (const ColorSpan& span : spans) {
        const QString covered = kResults.mid(span.range.location, span.range.length);
        EXPECT_FALSE(covered.contains('\n') || covered.contains('\r')) << covered.toStdString();
        EXPECT_FALSE(span.range.location >= notes && span.range.location < notes + 40);
        EXPECT_LT(span.range.location, relative);
    }
}
