// Selected columns and text, selections following the scroll-back, word runs
// and link columns.
#include "terminal/TerminalGridSelection.h"

#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace terminaltest;

namespace
{

TerminalGridSelection selection(int startLine, int startColumn, int endLine, int endColumn)
{
    return {{startLine, startColumn}, {endLine, endColumn}};
}

TerminalRow rowOf(const std::u32string& text)
{
    TerminalRow row;
    for (char32_t c : text)
        row.push_back({c, TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), {}});
    return row;
}

} // namespace

TEST(TerminalGridSelection, SelectedColumnsOfEachLine)
{
    using Range = std::optional<std::pair<int, int>>;
    const auto s = selection(2, 5, 4, 3);
    const struct {
        int line;
        int count;
        Range columns;
    } cases[] = {
        {1, 10, std::nullopt},
        {2, 10, std::pair {5, 9}},
        {3, 10, std::pair {0, 9}},
        {4, 10, std::pair {0, 3}},
        {5, 10, std::nullopt},
        {2, 0, std::nullopt},
        // A start beyond a short line's cells is clamped to its last cell.
        {2, 4, std::pair {3, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selectedColumns(s, c.line, c.count), c.columns) << c.line << "/" << c.count;
    EXPECT_EQ(selectedColumns(std::nullopt, 2, 10), Range());
    EXPECT_EQ(selectedColumns(selection(1, 6, 1, 5), 1, 10), Range()) << "end before start on one line";
    EXPECT_EQ(TerminalGridSelection::between({3, 1}, {1, 7}), selection(1, 7, 3, 1));
    EXPECT_EQ(TerminalGridSelection::between({1, 7}, {1, 2}), selection(1, 2, 1, 7));
}

TEST(TerminalGridSelection, TextJoinsWrappedRowsAndDropsTrailingBlanks)
{
    TerminalEmulator terminal(10, 5);
    feed(terminal, "abcdefghijKLM\r\nx  y   \r\n\r\nlast");
    EXPECT_EQ(selectedText(terminal, selection(0, 0, 2, 9)), QString("abcdefghijKLM\nx  y"));
    // Blanks inside a row are kept, the row's trailing blanks are not, even
    // when the selection ends among them.
    EXPECT_EQ(selectedText(terminal, selection(2, 0, 2, 2)), QString("x  "));
    EXPECT_EQ(selectedText(terminal, selection(2, 0, 2, 5)), QString("x  y"));
    EXPECT_EQ(selectedText(terminal, selection(1, 0, 2, 5)), QString("KLM\nx  y"));
    // An empty row in the middle gives an empty line.
    EXPECT_EQ(selectedText(terminal, selection(2, 0, 4, 9)), QString("x  y\n\nlast"));
    // A whole blank row copies nothing.
    EXPECT_EQ(selectedText(terminal, selection(3, 0, 3, 9)), std::nullopt);
    EXPECT_EQ(selectedText(terminal, selection(9, 0, 9, 3)), std::nullopt);
    // An end past the last line stops at it.
    EXPECT_EQ(selectedText(terminal, selection(4, 0, 40, 9)), QString("last"));
}

TEST(TerminalGridSelection, WideAndJoinedCharactersAreCopiedOnce)
{
    TerminalEmulator terminal(12, 3);
    feed(terminal, "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81x \xf0\x9f\x98\x80!");
    const QString row = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81x \xf0\x9f\x98\x80!");
    EXPECT_EQ(selectedText(terminal, selection(0, 0, 0, 11)), row);
    // Starting or ending on either half takes the whole character.
    EXPECT_EQ(selectedText(terminal, selection(0, 1, 0, 2)), QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87"));
    EXPECT_EQ(terminalRowText(terminal.screenRow(0)), row + " ");

    // A double click on either half of a CJK word selects the word.
    using Range = std::optional<std::pair<int, int>>;
    EXPECT_EQ(wordColumnsAt(terminal.screenRow(0), 1, U"-./_"), Range(std::pair {0, 3}));
    EXPECT_EQ(wordColumnsAt(terminal.screenRow(0), 3, U"-./_"), Range(std::pair {0, 3}));
    EXPECT_EQ(wordColumnsAt(terminal.screenRow(0), 6, U"-./_"), Range(std::pair {5, 6}));
}

TEST(TerminalGridSelection, ASelectionTakesCharactersSpreadOverSeveralCellsWhole)
{
    // Cells: A, a flag's two regional indicators (1, 2), B, a thumb (4, 5)
    // and its skin tone (6, 7), C, then A, a family joined into one wide
    // cell (10, 11), B, a rainbow flag joined into one cell (13), C.
    TerminalEmulator terminal(20, 2);
    feed(terminal,
        "A\xf0\x9f\x87\xba\xf0\x9f\x87\xb8"
        "B\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"
        "CA\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"
        "B\xf0\x9f\x8f\xb3\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x8c\x88"
        "C");
    const struct {
        int from, to;
        int widenedFrom, widenedTo;
    } cases[] = {
        {2, 2, 1, 2}, // the second indicator
        {1, 1, 1, 2}, // the first
        {6, 8, 4, 8}, // from the skin tone
        {3, 4, 3, 7}, // to the thumb's left half
        {5, 5, 4, 7}, // the thumb's right half
        {0, 0, 0, 0}, {10, 13, 10, 13}, {11, 15, 10, 15}, // a wide cell's right half
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectionOverWholeCharacters(terminal, selection(0, c.from, 0, c.to)),
            selection(0, c.widenedFrom, 0, c.widenedTo))
            << c.from << "-" << c.to;
    }
    EXPECT_EQ(selectedText(terminal, selectionOverWholeCharacters(terminal, selection(0, 2, 0, 6))),
        QString::fromUtf8("\xf0\x9f\x87\xba\xf0\x9f\x87\xb8"
                          "B\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"));
    // Lines outside the terminal are left alone.
    EXPECT_EQ(selectionOverWholeCharacters(terminal, selection(0, 2, 9, 3)), selection(0, 1, 9, 3));
}

TEST(TerminalGridSelection, FollowsTextWhenScrollbackDropsLines)
{
    const auto s = selection(10, 4, 12, 6);
    EXPECT_EQ(selectionAfterDroppedLines(s, 0), s);
    EXPECT_EQ(selectionAfterDroppedLines(s, 3), selection(7, 4, 9, 6));
    EXPECT_EQ(selectionAfterDroppedLines(s, 11), selection(0, 0, 1, 6));
    EXPECT_EQ(selectionAfterDroppedLines(s, 12), selection(0, 0, 0, 6));
    EXPECT_EQ(selectionAfterDroppedLines(s, 13), std::nullopt);
}

TEST(TerminalGridSelection, WordRuns)
{
    using Range = std::optional<std::pair<int, int>>;
    const TerminalRow path = rowOf(U"ls /usr/local/bin-old now");
    EXPECT_EQ(wordColumnsAt(path, 10, U"-./_"), Range(std::pair {3, 20}));
    EXPECT_EQ(wordColumnsAt(path, 2, U"-./_"), Range());
    EXPECT_EQ(wordColumnsAt(path, 99, U"-./_"), Range());
    EXPECT_EQ(wordColumnsAt(path, 0, U"-./_"), Range(std::pair {0, 1}));

    const TerminalRow dotted = rowOf(U"a.b é9");
    EXPECT_EQ(wordColumnsAt(dotted, 0, U"_"), Range(std::pair {0, 0}));
    EXPECT_EQ(wordColumnsAt(dotted, 2, U"_"), Range(std::pair {2, 2}));
    EXPECT_EQ(wordColumnsAt(dotted, 4, U"_"), Range(std::pair {4, 5})) << "letters and digits of any script";
}

TEST(TerminalGridSelection, LinkCacheSearchesAgainOnlyWhenALinesRowsChange)
{
    // An address wrapped over rows 0-2, a plain row 3.
    TerminalEmulator terminal(28, 4);
    terminal.setScrollbackLimit(10);
    feed(terminal, "go https://example.com/a/very/long/path/to/some/file/n.txt now\r\nplain");
    TerminalLinkCache cache;
    const auto expectFresh = [&](const std::string& when) {
        for (int line = 0; line < terminal.lineCount(); ++line) {
            std::vector<uint8_t> fresh;
            markLinkColumns(terminal, line, fresh);
            EXPECT_EQ(cache.marks(terminal, line), fresh) << when << ", line " << line;
        }
    };
    expectFresh("first look");
    EXPECT_EQ(cache.searches(), 3) << "the three rows of the address; the plain row needs none";
    expectFresh("unchanged");
    EXPECT_EQ(cache.searches(), 3);

    const struct {
        const char* output;
        int searches; // searched again since the step before
    } steps[] = {
        {"\x1b[4;1Hother text", 0}, // a row of no logical line with an address
        {"\x1b[3;3H?", 3}, // inside the address's last row: all three rows change
        // The middle row stops wrapping: the address is cut, and the last
        // row, alone now, holds no "://".
        {"\x1b[2;28H\x1b[K", 2},
        {"\r\n\n\n", 0}, // the rows scroll into the scroll-back: same lines, same text
    };
    int searches = cache.searches();
    for (const auto& step : steps) {
        feed(terminal, step.output);
        expectFresh(step.output);
        EXPECT_EQ(cache.searches() - searches, step.searches) << step.output;
        searches = cache.searches();
    }
    // Dropping lines from the front renumbers every line; the rows that
    // remain whole keep their marks.
    terminal.setScrollbackLimit(2);
    expectFresh("dropped");
}

TEST(TerminalGridSelection, LinkColumnsFollowTheLogicalLine)
{
    const auto marked = [](const TerminalEmulator& terminal, int line) {
        std::vector<uint8_t> marks;
        markLinkColumns(terminal, line, marks);
        std::string shown;
        for (uint8_t mark : marks)
            shown += mark ? 'L' : '.';
        return shown;
    };
    const struct {
        const char* output;
        std::vector<std::string> rows; // the marks of the first rows
    } cases[] = {
        {"see https://a.example/x). ok", {"....LLLLLLLLLLLLLLLLLLL....."}},
        {"no links here", {"............................"}},
        {"http://x", {"............................"}}, // too short to be a link
        // Wide and non-BMP characters before the address do not shift it.
        {"\xf0\x9f\x98\x80 https://a.example/x", {"...LLLLLLLLLLLLLLLLLLL......"}},
        {"\xe4\xb8\xad\xe6\x96\x87 https://a.example/x", {".....LLLLLLLLLLLLLLLLLLL...."}},
        // An address wrapped over three rows is a link on each of them.
        {"go https://example.com/a/very/long/path/to/some/file/n.txt now",
            {"...LLLLLLLLLLLLLLLLLLLLLLLLL", "LLLLLLLLLLLLLLLLLLLLLLLLLLLL", "LL........"}},
        // The scheme split by the wrap still counts.
        {"aaaaaaaaaaaaaaaaaaaaaaahttps://ex.com/x",
            {".......................LLLLL", "LLLLLLLLLLL................."}},
    };
    for (const auto& c : cases) {
        TerminalEmulator terminal(28, 4);
        feed(terminal, c.output);
        for (size_t row = 0; row < c.rows.size(); ++row)
            EXPECT_EQ(marked(terminal, int(row)).substr(0, c.rows[row].size()), c.rows[row])
                << c.output << " row " << row;
    }

    TerminalEmulator terminal(28, 4);
    feed(terminal, "go https://example.com/a/very/long/path/to/some/file/n.txt now");
    const QUrl whole("https://example.com/a/very/long/path/to/some/file/n.txt");
    EXPECT_EQ(terminalLinkAt(terminal, {0, 5}), whole);
    EXPECT_EQ(terminalLinkAt(terminal, {2, 1}), whole) << "clicked on the last row of the address";
    EXPECT_EQ(terminalLinkAt(terminal, {2, 7}), std::nullopt);
}
