// Reading search-results tabs: where a line leads and how quoted lines are coloured.
#include "editor/SearchResults.h"

#include "highlighting/ColorSink.h"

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

// Colours every quoted span ('...'), running on to the snippet's end when
// the quote is left open, the way a real scanner treats an open string.
void quoteHighlighter(const QString& snippet, const QString& language, ColorSink& sink)
{
    const QColor color = language == "python" ? QColor(Qt::red) : QColor(Qt::blue);
    qsizetype open = -1;
    for (qsizetype i = 0; i < snippet.size(); ++i) {
        if (snippet[i] != QLatin1Char('\''))
            continue;
        if (open < 0) {
            open = i;
        } else {
            sink.setForegroundColor({open, i + 1 - open}, color);
            open = -1;
        }
    }
    if (open >= 0)
        sink.setForegroundColor({open, snippet.size() - open}, color);
}

QString languageFor(const QString& path)
{
    return path.endsWith(".py") ? "python" : "text";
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
            searchResultLocationAt(kResults, lineStart(kResults, c.line) + (c.line == 2 ? 0 : 2)), c.expected)
            << c.line;
    EXPECT_EQ(searchResultLocationAt(kResults, kResults.size() + 1), std::nullopt);
    EXPECT_EQ(searchResultLocationAt(u"", 0), std::nullopt);
    // The very end of the text counts as its last line.
    EXPECT_EQ(searchResultLocationAt(u"/x.py:1:", 8), (SearchResultLocation {"/x.py", 1}));
}

TEST(SearchResultsTest, GroupsCollectCodePortions)
{
    const QList<SearchResultGroup> groups = searchResultGroups(kResults);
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
    const QList<SearchResultColorSpan> spans = searchResultColors(kResults, languageFor, quoteHighlighter);
    // The open string of block 1 runs over its own quoted lines only; the
    // plain-text block gets nothing; the relative block belongs to no group.
    const qsizetype open = kResults.indexOf("'open");
    const qsizetype line12 = kResults.indexOf("needle = 1");
    const QList<SearchResultColorSpan> expected {
        {{open, 5}, Qt::red},
        {{line12, 10}, Qt::red},
    };
    EXPECT_EQ(spans, expected);
    for (const SearchResultColorSpan& span : spans)
        EXPECT_FALSE(kResults.mid(span.range.location, span.range.length).contains('\n'));
}
