// The screen model: creation, line reading, the scroll-back with its limit
// and dropped-line count, and resizing (the main screen's lines re-wrapped
// at a new width).
#include "TerminalTestSupport.h"
#include "terminal/ScrollbackBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace terminaltest;
using Lines = std::vector<std::string>;

TEST(TerminalScreenModel, CreationClampsSizeAndSetsTabStopsEveryEightColumns)
{
    // A zero width and a one-row height are both raised to two. Tab stops fall at multiples of
    // eight below the width, so a two-column screen has none and 80 columns give 8 through 72,
    // never 0 or 80.
    TerminalEmulator tiny(0, 1);
    EXPECT_EQ(tiny.columns(), 2);
    EXPECT_EQ(tiny.rows(), 2);
    EXPECT_TRUE(tiny.tabStops().empty());

    TerminalEmulator terminal(80, 24);
    EXPECT_EQ(terminal.tabStops(), (std::vector<int> {8, 16, 24, 32, 40, 48, 56, 64, 72}));
    // The scroll region starts as the whole screen, ending at row 23 of 24. With an empty
    // scroll-back, lineCount equals the row count.
    EXPECT_EQ(terminal.scrollBottom(), 23);
    EXPECT_EQ(terminal.scrollbackLimit(), 10000);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(terminal.autowrap());
    EXPECT_EQ(terminal.lineCount(), 24);
    EXPECT_EQ(terminal.screenRow(0), TerminalRow(80, TerminalCell::blank()));
}

TEST(TerminalScreenModel, LineNumberingPutsScrollbackFirstAndGivesBlankRowsOutOfRange)
{
    TerminalEmulator terminal(10, 3);
    // Five lines on three rows push 1 and 2 into the scroll-back. Line indexes 0 and 1 are then
    // the scroll-back, and 2 to 4 are the screen.
    feed(terminal, numberedLines(1, 5));
    EXPECT_EQ(terminal.lineCount(), 5);
    EXPECT_EQ(rowText(terminal.lineCells(0)), "1");
    EXPECT_EQ(rowText(terminal.lineCells(2)), "3");
    EXPECT_EQ(rowText(terminal.lineCells(4)), "5");
    // Indexes below zero, or at lineCount and beyond, return a blank row of the screen width that
    // is not wrapped, instead of failing.
    for (int index : {-1, 5, 1000}) {
        EXPECT_EQ(terminal.lineCells(index), TerminalRow(10, TerminalCell::blank())) << index;
        EXPECT_FALSE(terminal.lineWrapped(index));
    }

    // On the alternate screen the document is only its rows: the scroll-back is left out of
    // lineCount and lineCells.
    feed(terminal, "\x1b[?1049h");
    EXPECT_EQ(terminal.lineCount(), 3);
    EXPECT_EQ(rowText(terminal.lineCells(0)), "");
    EXPECT_EQ(terminal.lineCells(3), TerminalRow(10, TerminalCell::blank()));
}

TEST(TerminalScreenModel, ScrollbackLimitKeepsNewestLinesAndCountsDropped)
{
    TerminalEmulator terminal(10, 2);
    terminal.setScrollbackLimit(3);
    feed(terminal, numberedLines(1, 7)); // lines 1-5 scroll off the top
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"3", "4", "5"}));
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 2);

    int updates = 0;
    terminal.onUpdate = [&] { ++updates; };
    terminal.setScrollbackLimit(5); // raising drops nothing and is silent
    EXPECT_EQ(updates, 0);
    // Lowering the limit to zero drops the three kept lines, giving 2 + 3 = 5 dropped, and sends
    // one update.
    terminal.setScrollbackLimit(0);
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 5);
    EXPECT_EQ(updates, 1);

    feed(terminal, "\r\n8\r\n9");
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 7);
    EXPECT_EQ(screenLines(terminal), (Lines {"8", "9"}));
}

TEST(TerminalScreenModel, ScrollbackKeepsOrderAcrossRingWrapAndLimitChanges)
{
    TerminalEmulator terminal(10, 2);
    terminal.setScrollbackLimit(4);
    feed(terminal, numberedLines(1, 12)); // ring wrapped twice
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"7", "8", "9", "10"}));
    terminal.setScrollbackLimit(6);
    feed(terminal, "\r\n13\r\n14\r\n15");
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"8", "9", "10", "11", "12", "13"}));
    terminal.setScrollbackLimit(2);
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"12", "13"}));
    feed(terminal, "\r\n16");
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"13", "14"}));
    // The dropped total is 6 + 1 + 4 + 1 = 12.
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 12);
}

// The scroll-back against a plain deque under random appends of lines and
// of blank lines (one at a time and in runs of any length), removals from
// the back and limit changes. The model holds a line's character, or minus
// one less than a blank line's palette background.
TEST(TerminalScreenModel, ScrollbackRingMatchesSimpleModel)
{
    // A fixed seed keeps the 20000 steps the same on every run, so a failing step number can be
    // replayed.
    std::mt19937 random(7);
    ScrollbackBuffer ring(5);
    std::deque<int> model;
    int limit = 5;
    int next = 0;
    // lineOf gives a one-cell line holding the character with code value. valueOf reads a blank
    // line as -1 or -2 from its palette background, which no character value reaches, so blank and
    // text lines never compare equal.
    auto lineOf = [](int value) {
        return TerminalLine {TerminalRow(1, TerminalCell {char32_t(value), {}, {}, {}}), false};
    };
    auto valueOf = [](const TerminalLine& line) {
        return line.blank ? -1 - int(line.blankBackground.paletteIndex()) : int(line.cells[0].character);
    };
    // trim applies the limit to the model from the front and returns how many lines it removed.
    // That number is compared with the ring's own drop count.
    const auto trim = [&] {
        int64_t dropped = 0;
        while (int(model.size()) > limit) {
            model.pop_front();
            ++dropped;
        }
        return dropped;
    };
    for (int step = 0; step < 20000; ++step) {
        // Of the 24 values, 0 to 3 append a blank line on palette 0 or 1, and 4 to 14 append a
        // numbered line. 15 to 17 append a run of blank lines, 18 to 20 take the newest line, and
        // 21 to 23 set a new limit from 0 to 8.
        const int action = int(random() % 24);
        if (action < 15) {
            TerminalLine line = lineOf(next);
            if (action < 4)
                line = TerminalLine {{}, false, true, TerminalColor::palette(uint8_t(action % 2))};
            model.push_back(valueOf(line));
            // Only text lines take a number, so text values stay increasing and distinct.
            if (!line.blank)
                ++next;
            const int dropped = ring.append(line);
            ASSERT_EQ(dropped, trim());
        } else if (action < 18) {
            const uint8_t background = uint8_t(random() % 2);
            // Runs are mostly 0 to 3 lines long, but one time in four they reach up to 99999, to
            // test counts far beyond the limit.
            const int64_t count = random() % 4 == 0 ? int64_t(random() % 100000) : int64_t(random() % 4);
            // The model pushes at most limit + 1 lines of the run, since any more would be dropped
            // anyway. beyond holds the remainder, so the expected drop count is the trimmed lines
            // plus beyond. For limit 5 and count 100: 6 lines are pushed, at least 1 is trimmed
            // and 94 are beyond.
            for (int64_t i = 0; i < std::min<int64_t>(count, limit + 1); ++i)
                model.push_back(-1 - background);
            const int64_t beyond = count - std::min<int64_t>(count, limit + 1);
            ASSERT_EQ(ring.appendBlankLines(TerminalColor::palette(background), count), trim() + beyond);
        } else if (action < 21) {
            // takeLast is only called on a non-empty buffer, and it must return the newest line.
            if (!model.empty()) {
                ASSERT_EQ(valueOf(ring.takeLast()), model.back());
                model.pop_back();
            }
        } else {
            // setLimit must drop the oldest lines past the new limit and return how many it
            // dropped.
            limit = int(random() % 9);
            int expectedDropped = 0;
            while (int(model.size()) > limit) {
                model.pop_front();
                ++expectedDropped;
            }
            ASSERT_EQ(ring.setLimit(limit), expectedDropped);
        }
        // After every step, the ring must hold the same lines as the model, oldest first.
        ASSERT_EQ(ring.count(), int(model.size()));
        for (int i = 0; i < ring.count(); ++i)
            ASSERT_EQ(valueOf(ring.at(i)), model[size_t(i)]) << "step " << step;
    }
}

// Scrolling inside a region (rows 2 to 4 here) moves only that region. The a leaves the region's
// top and is lost, and nothing reaches the scroll-back.
TEST(TerminalScreenModel, OnlyFullMainScreenScrollFeedsScrollback)
{
    TerminalEmulator region(10, 4);
    feed(region, "\x1b[2;4r\x1b[4;1Ha\r\nb\r\nc\r\n");
    EXPECT_EQ(region.scrollbackCount(), 0);
    EXPECT_EQ(screenLines(region), (Lines {"", "b", "c", ""}));

    // On the alternate screen, lines scrolled off the top are neither kept nor counted as dropped.
    TerminalEmulator alternate(10, 2);
    feed(alternate, "\x1b[?1049h1\r\n2\r\n3\r\n4");
    EXPECT_EQ(alternate.scrollbackCount(), 0);
    EXPECT_EQ(alternate.droppedScrollbackLineCount(), 0);
}

TEST(TerminalScreenModel, ClearScrollbackNotifiesOnlyWhenSomethingWasCleared)
{
    TerminalEmulator terminal(10, 2);
    int updates = 0;
    terminal.onUpdate = [&] { ++updates; };
    // Clearing an empty scroll-back sends no update. After four lines on two rows the scroll-back
    // holds two, and clearing them sends one update and also resets the dropped count.
    terminal.clearScrollback();
    EXPECT_EQ(updates, 0);
    feed(terminal, numberedLines(1, 4));
    updates = 0;
    terminal.clearScrollback();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 0);
}

TEST(TerminalScreenModel, ResizeToSameSizeDoesNothingAndTinySizesClampToTwo)
{
    // Resizing to the current size sends no update. A 1 by 1 request is clamped to 2 by 2 and
    // sends one.
    TerminalEmulator terminal(80, 24);
    int updates = 0;
    terminal.onUpdate = [&] { ++updates; };
    terminal.resize(80, 24);
    EXPECT_EQ(updates, 0);
    terminal.resize(1, 1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(terminal.columns(), 2);
    EXPECT_EQ(terminal.rows(), 2);
}

namespace
{

// Every line of the main screen's document (scroll-back, then screen rows)
// with a "+" after each row that wraps into the next; empty rows at the
// bottom left out.
Lines documentRows(const TerminalEmulator& terminal)
{
    // Rows are read through lineCells, so on the alternate screen this gives only that screen's
    // rows.
    Lines rows;
    for (int i = 0; i < terminal.lineCount(); ++i)
        rows.push_back(rowText(terminal.lineCells(i)) + (terminal.lineWrapped(i) ? "+" : ""));
    // Trailing empty rows are removed so that unused screen rows below the text stay out of the
    // comparison. An empty row that wraps reads as + and is kept.
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

} // namespace

TEST(TerminalScreenModel, WidthChangeRewrapsLinesInsteadOfCuttingThem)
{
    // rows is the expected result of documentRows, with + marking a row that wraps.
    struct Case {
        const char* name;
        int columns;
        std::string output;
        int newColumns;
        Lines rows;
    };
    // Worked example: at width 10, nine letters and a wide character leave one column, too few for
    // two, so the character wraps to a second row. At width 5 the letters split 5 and 4, and the
    // character again needs the next row. At width 11 it fits beside them and the padding goes.
    const Case cases[] = {
        {"short line stays", 10, "abc\r\nxyz", 4, {"abc", "xyz"}},
        {"long line narrows", 10, "abcdefghijkl", 4, {"abcd+", "efgh+", "ijkl"}},
        {"wrapped line widens into one", 10, "abcdefghijkl\r\nnext", 20, {"abcdefghijkl", "next"}},
        {"text filling its last row leaves no empty row", 10, "abcdefghijkl", 6, {"abcdef+", "ghijkl"}},
        {"full-width line keeps its wrap", 4, "abcdefgh", 2, {"ab+", "cd+", "ef+", "gh"}},
        {"unwrapped rows never join", 6, "abcdef\r\nghi", 12, {"abcdef", "ghi"}},
        {"wide character moves to the next row", 10, "abcdefghi\xe4\xb8\xad", 5,
            {"abcde+", "fghi+", "\xe4\xb8\xad"}},
        {"padding before a wrapped wide character goes", 10, "abcdefghi\xe4\xb8\xad", 11,
            {"abcdefghi\xe4\xb8\xad"}},
        {"wide characters at every edge", 3, "\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", 4,
            {"\xe4\xb8\xad\xe6\x96\x87+", "\xe5\xad\x97"}},
    };
    // Each case prints its output at one width on six rows, changes only the width and compares
    // the document rows.
    for (const Case& c : cases) {
        TerminalEmulator terminal(c.columns, 6);
        feed(terminal, c.output);
        terminal.resize(c.newColumns, 6);
        EXPECT_EQ(documentRows(terminal), c.rows) << c.name;
    }
}

TEST(TerminalScreenModel, NarrowingAndWideningAgainLosesNoText)
{
    TerminalEmulator terminal(80, 3);
    std::string output;
    for (int i = 0; i < 12; ++i)
        output += std::to_string(i) + ":" + std::string(size_t(10 + 9 * i), char('a' + i)) + "\r\n";
    // The unterminated prompt leaves the cursor after "$ ", at column 2 of the last row.
    output += "$ ";
    feed(terminal, output);
    const Lines before = documentRows(terminal);
    const QString history = terminal.serializeHistory(1000);
    // Three rows against more than twelve lines guarantee a scroll-back, so the re-wrap is
    // exercised across it as well.
    ASSERT_GT(terminal.scrollbackCount(), 5);
    // Width 2 cuts every line into two-character rows, and width 150 lets every line fit whole.
    // Returning to 80 must restore the document and cursor exactly.
    for (int width : {7, 33, 2, 150, 80}) {
        terminal.resize(width, 3);
        // Saved history keeps whole lines at every width.
        EXPECT_EQ(terminal.serializeHistory(1000), history) << width;
    }
    EXPECT_EQ(documentRows(terminal), before);
    EXPECT_EQ(screenLines(terminal).back(), "$");
    EXPECT_EQ(terminal.cursorX(), 2);
    EXPECT_EQ(terminal.cursorY(), 2);
}

TEST(TerminalScreenModel, CursorStaysOnItsCharacterAcrossWidths)
{
    TerminalEmulator terminal(20, 4);
    // CUP 2;7 puts the cursor on row 1, column 6.
    feed(terminal, "top\r\nhello world, again\x1b[2;7H"); // on the "w"
    ASSERT_EQ(cellAt(terminal, terminal.cursorX(), terminal.cursorY()).character, U'w');
    for (int width : {4, 5, 11, 3, 40, 20}) {
        terminal.resize(width, 4);
        // The cursor's line in the document is the scroll-back count plus its screen row. This
        // stays valid as narrowing sends rows into the scroll-back.
        const int line = terminal.scrollbackCount() + terminal.cursorY();
        EXPECT_EQ(terminal.lineCells(line)[size_t(terminal.cursorX())].character, U'w') << width;
    }
    EXPECT_EQ(terminal.cursorX(), 6);
    EXPECT_EQ(terminal.cursorY(), 1);

    // Past the end of its line's text the cursor keeps its column's place.
    TerminalEmulator prompt(10, 3);
    // CHA 8 puts the cursor at column 7, past "$ ". At width 4 that column lands on the second row
    // at 7 - 4 = 3, and the first row is marked wrapped so the two rows remain one line. Widening
    // joins them and returns the cursor to column 7.
    feed(prompt, "$ \x1b[8G");
    prompt.resize(4, 3);
    EXPECT_EQ(documentRows(prompt), (Lines {"$+"}));
    EXPECT_EQ(prompt.cursorY(), 1);
    EXPECT_EQ(prompt.cursorX(), 3);
    prompt.resize(10, 3);
    EXPECT_EQ(prompt.cursorY(), 0);
    EXPECT_EQ(prompt.cursorX(), 7);
}

TEST(TerminalScreenModel, ScreenAfterWidthChangeKeepsTextAtItsPlace)
{
    // A screen with room below its text keeps its first line at the top.
    TerminalEmulator cleared(10, 5);
    // 2J clears the screen without moving lines into the scroll-back, which the assert checks. The
    // 12 characters then wrap at width 10, starting from the home row.
    feed(cleared, numberedLines(1, 4) + "\x1b[2J\x1b[H$ abcdefghij");
    ASSERT_EQ(cleared.scrollbackCount(), 0);
    // At width 6 the 12 characters fill two rows exactly. The cursor therefore stays in column 5
    // of row 1 instead of moving to an empty third row.
    cleared.resize(6, 5);
    EXPECT_EQ(screenLines(cleared), (Lines {"$ abcd", "efghij", "", "", ""}));
    // The text fills its row: the cursor waits in the last column to wrap.
    EXPECT_EQ(cleared.cursorY(), 1);
    EXPECT_EQ(cleared.cursorX(), 5);
    EXPECT_TRUE(cleared.pendingWrap());
    feed(cleared, "k");
    EXPECT_EQ(screenLines(cleared), (Lines {"$ abcd", "efghij", "k", "", ""}));

    // A full screen keeps its text against the bottom, and widening takes
    // lines back from the scroll-back.
    TerminalEmulator full(6, 3);
    // At width 6 the 12 letters take two rows. With three more lines on three rows, both of those
    // rows go to the scroll-back as one wrapped line.
    feed(full, "abcdefghijkl\r\n1\r\n2\r\n3");
    ASSERT_EQ(scrollbackLines(full), (Lines {"abcdef", "ghijkl"}));
    // Widening rejoins the scroll-back rows into one line while the screen keeps 1, 2 and 3.
    // Narrowing to three cuts that line into four rows, and the cursor after 3 stays at row 2,
    // column 1.
    full.resize(12, 3);
    EXPECT_EQ(screenLines(full), (Lines {"1", "2", "3"}));
    EXPECT_EQ(scrollbackLines(full), (Lines {"abcdefghijkl"}));
    full.resize(3, 3);
    EXPECT_EQ(screenLines(full), (Lines {"1", "2", "3"}));
    EXPECT_EQ(scrollbackLines(full), (Lines {"abc", "def", "ghi", "jkl"}));
    EXPECT_EQ(full.cursorY(), 2);
    EXPECT_EQ(full.cursorX(), 1);

    // Re-wrapping past the limit drops the oldest rows and counts them.
    TerminalEmulator limited(6, 2);
    limited.setScrollbackLimit(2);
    feed(limited, "abcdef\r\n1\r\n2");
    // At width 2 the scroll-back line abcdef becomes three rows, one more than the limit of two.
    // So ab is dropped and counted.
    limited.resize(2, 2);
    EXPECT_EQ(scrollbackLines(limited), (Lines {"cd", "ef"}));
    EXPECT_EQ(limited.droppedScrollbackLineCount(), 1);
}

TEST(TerminalScreenModel, AlternateScreenIsCutWhileTheMainScreenRewraps)
{
    TerminalEmulator terminal(10, 3);
    // The main screen holds a full row when the alternate screen is entered. The alternate row is
    // cut to five on narrowing and not restored on widening, while the main line is re-wrapped and
    // comes back whole.
    feed(terminal, "abcdefghij\x1b[?1049h\x1b[HABCDEFGHIJ");
    terminal.resize(5, 3);
    EXPECT_EQ(screenLines(terminal), (Lines {"ABCDE", "", ""}));
    terminal.resize(10, 3);
    EXPECT_EQ(screenLines(terminal), (Lines {"ABCDE", "", ""}));
    feed(terminal, "\x1b[?1049l");
    EXPECT_EQ(documentRows(terminal), (Lines {"abcdefghij"}));
}

TEST(TerminalScreenModel, NewColumnsOfErasedRowsTakeTheDefaultBackground)
{
    const TerminalColor blue = TerminalColor::palette(4);
    // Erased on blue: a screen row, a row pushed into the scroll-back by a
    // shrink, and a row of the alternate screen.
    TerminalEmulator terminal(6, 3);
    // Row 0 is erased on blue (44) and then gets x in default colours, and row 2 is erased on
    // blue. Shrinking to two rows moves row 0 into the scroll-back.
    feed(terminal, "\x1b[44m\x1b[2K\x1b[0mx\r\n\r\n\x1b[44m\x1b[2K\x1b[0m");
    terminal.resize(6, 2);
    ASSERT_EQ(terminal.scrollbackCount(), 1);
    terminal.resize(9, 2);
    for (int line : {0, 2}) {
        const TerminalRow& cells = terminal.lineCells(line);
        ASSERT_EQ(cells.size(), 9u);
        EXPECT_EQ(cells[5].background, blue) << line;
        EXPECT_EQ(cells[6].background, TerminalColor::defaultBackground()) << line;
        EXPECT_EQ(cells[8].background, TerminalColor::defaultBackground()) << line;
    }
    // Narrowing keeps a coloured row one row, coloured to its end.
    terminal.resize(4, 2);
    EXPECT_EQ(documentRows(terminal), (Lines {"x"}));
    EXPECT_EQ(terminal.screenRow(1)[3].background, blue);

    TerminalEmulator alternate(6, 2);
    // 2J on blue in the alternate screen colours all its cells. Widening adds default-coloured
    // columns after column 5.
    feed(alternate, "\x1b[?1049h\x1b[44m\x1b[2J");
    alternate.resize(8, 2);
    EXPECT_EQ(alternate.screenRow(0)[5].background, blue);
    EXPECT_EQ(alternate.screenRow(0)[6].background, TerminalColor::defaultBackground());
}

TEST(TerminalScreenModel, ShrinkingRowsRemovesEmptyRowsBelowCursorFirst)
{
    auto makeTerminal = [] {
        auto terminal = std::make_unique<TerminalEmulator>(10, 24);
        feed(*terminal, numberedLines(0, 5)); // cursor on row 5, rows 6-23 empty
        return terminal;
    };
    auto terminal = makeTerminal();
    // Going from 24 to 10 rows removes 14 of the empty rows below the cursor. Nothing reaches the
    // scroll-back, and the cursor keeps row 5.
    terminal->resize(10, 10);
    EXPECT_EQ(terminal->scrollbackCount(), 0);
    EXPECT_EQ(terminal->cursorY(), 5);
    EXPECT_EQ(screenLines(*terminal)[5], "5");

    terminal = makeTerminal();
    // Going to 5 rows needs 19 rows removed. The 18 empty rows go first, then row 0 moves to the
    // scroll-back and the cursor moves up to row 4.
    terminal->resize(10, 5);
    EXPECT_EQ(scrollbackLines(*terminal), (Lines {"0"}));
    EXPECT_EQ(terminal->cursorY(), 4);
    EXPECT_EQ(screenLines(*terminal), (Lines {"1", "2", "3", "4", "5"}));

    // With the cursor on the last row the top rows go and the cursor follows.
    TerminalEmulator full(10, 4);
    // Four lines fill four rows with the cursor on the last one, so both removed rows come from
    // the top.
    feed(full, numberedLines(1, 4));
    full.resize(10, 2);
    EXPECT_EQ(scrollbackLines(full), (Lines {"1", "2"}));
    EXPECT_EQ(screenLines(full), (Lines {"3", "4"}));
    EXPECT_EQ(full.cursorY(), 1);
}

TEST(TerminalScreenModel, ShrinkingKeepsColouredBlankRows)
{
    TerminalEmulator terminal(10, 4);
    // This writes top on row 0, erases row 3 on blue, then homes the cursor to row 0.
    feed(terminal, "top\x1b[4;1H\x1b[44m\x1b[K\x1b[0m\x1b[1;1H");
    // Rows 1 and 2 are empty, yet the top row is the one that goes rather than an empty row. The
    // blue row ends up at row 2.
    terminal.resize(10, 3);
    // The last row has a coloured background, so the top row moves out instead.
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"top"}));
    EXPECT_EQ(cellAt(terminal, 0, 2).background, TerminalColor::palette(4));
}

TEST(TerminalScreenModel, GrowingBringsBackNewestScrollbackLines)
{
    TerminalEmulator terminal(10, 3);
    feed(terminal, numberedLines(1, 6));
    ASSERT_EQ(terminal.cursorY(), 2);
    // Six lines on three rows leave 1 to 3 in the scroll-back. Growing to 5 rows takes the newest
    // two back, which moves the cursor down by two to row 4.
    terminal.resize(10, 5);
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"1"}));
    EXPECT_EQ(screenLines(terminal), (Lines {"2", "3", "4", "5", "6"}));
    EXPECT_EQ(terminal.cursorY(), 4);
    // Growing to 8 rows takes the last line back and adds two empty rows below it. The cursor
    // moves down by one, to row 5.
    terminal.resize(10, 8);
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "2", "3", "4", "5", "6", "", ""}));
    EXPECT_EQ(terminal.cursorY(), 5);
}

TEST(TerminalScreenModel, ResizeOnAlternateScreenResizesHiddenMainWithSavedCursor)
{
    TerminalEmulator terminal(10, 4);
    feed(terminal, numberedLines(1, 4) + "\x1b[?1049hfull");
    // The alternate screen holds full on row 0, and shrinking also resizes the hidden main screen.
    // There the saved cursor sits on row 3 after 4, so the top two lines go to the scroll-back.
    terminal.resize(6, 2);
    EXPECT_EQ(screenLines(terminal), (Lines {"full", ""}));
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"1", "2"}));
    // Leaving the alternate screen restores main rows 3 and 4 and the saved cursor, now at row 1,
    // column 1, after the 4.
    feed(terminal, "\x1b[?1049l");
    EXPECT_EQ(screenLines(terminal), (Lines {"3", "4"}));
    EXPECT_EQ(terminal.cursorY(), 1);
    EXPECT_EQ(terminal.cursorX(), 1);
}
