// The screen model: creation, line reading, the scroll-back with its limit
// and dropped-line count, and resizing without re-flow.
#include "TerminalTestSupport.h"
#include "terminal/ScrollbackBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace terminaltest;
using Lines = std::vector<std::string>;

TEST(TerminalScreenModel, CreationClampsSizeAndSetsTabStopsEveryEightColumns)
{
    TerminalEmulator tiny(0, 1);
    EXPECT_EQ(tiny.columns(), 2);
    EXPECT_EQ(tiny.rows(), 2);
    EXPECT_TRUE(tiny.tabStops().empty());

    TerminalEmulator terminal(80, 24);
    EXPECT_EQ(terminal.tabStops(), (std::vector<int> {8, 16, 24, 32, 40, 48, 56, 64, 72}));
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
    feed(terminal, numberedLines(1, 5));
    EXPECT_EQ(terminal.lineCount(), 5);
    EXPECT_EQ(rowText(terminal.lineCells(0)), "1");
    EXPECT_EQ(rowText(terminal.lineCells(2)), "3");
    EXPECT_EQ(rowText(terminal.lineCells(4)), "5");
    for (int index : {-1, 5, 1000}) {
        EXPECT_EQ(terminal.lineCells(index), TerminalRow(10, TerminalCell::blank())) << index;
        EXPECT_FALSE(terminal.lineWrapped(index));
    }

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
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 12);
}

// The scroll-back against a plain deque under random appends of lines and
// of blank lines (one at a time and in runs of any length), removals from
// the back and limit changes. The model holds a line's character, or minus
// one less than a blank line's palette background.
TEST(TerminalScreenModel, ScrollbackRingMatchesSimpleModel)
{
    std::mt19937 random(7);
    ScrollbackBuffer ring(5);
    std::deque<int> model;
    int limit = 5;
    int next = 0;
    auto lineOf = [](int value) {
        return TerminalLine {TerminalRow(1, TerminalCell {char32_t(value), {}, {}, {}}), false};
    };
    auto valueOf = [](const TerminalLine& line) {
        return line.blank ? -1 - int(line.blankBackground.paletteIndex()) : int(line.cells[0].character);
    };
    const auto trim = [&] {
        int64_t dropped = 0;
        while (int(model.size()) > limit) {
            model.pop_front();
            ++dropped;
        }
        return dropped;
    };
    for (int step = 0; step < 20000; ++step) {
        const int action = int(random() % 24);
        if (action < 15) {
            TerminalLine line = lineOf(next);
            if (action < 4)
                line = TerminalLine {{}, false, true, TerminalColor::palette(uint8_t(action % 2))};
            model.push_back(valueOf(line));
            if (!line.blank)
                ++next;
            const int dropped = ring.append(line);
            ASSERT_EQ(dropped, trim());
        } else if (action < 18) {
            const uint8_t background = uint8_t(random() % 2);
            const int64_t count = random() % 4 == 0 ? int64_t(random() % 100000) : int64_t(random() % 4);
            for (int64_t i = 0; i < std::min<int64_t>(count, limit + 1); ++i)
                model.push_back(-1 - background);
            const int64_t beyond = count - std::min<int64_t>(count, limit + 1);
            ASSERT_EQ(ring.appendBlankLines(TerminalColor::palette(background), count), trim() + beyond);
        } else if (action < 21) {
            if (!model.empty()) {
                ASSERT_EQ(valueOf(ring.takeLast()), model.back());
                model.pop_back();
            }
        } else {
            limit = int(random() % 9);
            int expectedDropped = 0;
            while (int(model.size()) > limit) {
                model.pop_front();
                ++expectedDropped;
            }
            ASSERT_EQ(ring.setLimit(limit), expectedDropped);
        }
        ASSERT_EQ(ring.count(), int(model.size()));
        for (int i = 0; i < ring.count(); ++i)
            ASSERT_EQ(valueOf(ring.at(i)), model[size_t(i)]) << "step " << step;
    }
}

TEST(TerminalScreenModel, OnlyFullMainScreenScrollFeedsScrollback)
{
    TerminalEmulator region(10, 4);
    feed(region, "\x1b[2;4r\x1b[4;1Ha\r\nb\r\nc\r\n");
    EXPECT_EQ(region.scrollbackCount(), 0);
    EXPECT_EQ(screenLines(region), (Lines {"", "b", "c", ""}));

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

TEST(TerminalScreenModel, NarrowingCutsEveryLineForGoodAndForgetsWrapping)
{
    TerminalEmulator terminal(80, 3);
    const std::string longLine(100, 'x');
    feed(terminal, std::string(80, 'a') + "\r\n" + longLine + "\r\nend");
    ASSERT_EQ(terminal.scrollbackCount(), 1);
    ASSERT_TRUE(terminal.screenWrapped(0));
    feed(terminal, "\x1b[1;2r\x1b[3;4H"); // the region is reset by the resize
    terminal.resize(40, 3);
    terminal.resize(80, 3);
    EXPECT_EQ(rowText(terminal.scrollbackLine(0)), std::string(40, 'a'));
    EXPECT_EQ(screenLines(terminal), (Lines {std::string(40, 'x'), std::string(20, 'x'), "end"}));
    EXPECT_FALSE(terminal.screenWrapped(0));
    EXPECT_FALSE(terminal.scrollbackWrapped(0));
    EXPECT_EQ(terminal.cursorX(), 3);
    EXPECT_EQ(terminal.scrollTop(), 0);
    EXPECT_EQ(terminal.scrollBottom(), 2);
}

TEST(TerminalScreenModel, ShrinkingRowsRemovesEmptyRowsBelowCursorFirst)
{
    auto makeTerminal = [] {
        auto terminal = std::make_unique<TerminalEmulator>(10, 24);
        feed(*terminal, numberedLines(0, 5)); // cursor on row 5, rows 6-23 empty
        return terminal;
    };
    auto terminal = makeTerminal();
    terminal->resize(10, 10);
    EXPECT_EQ(terminal->scrollbackCount(), 0);
    EXPECT_EQ(terminal->cursorY(), 5);
    EXPECT_EQ(screenLines(*terminal)[5], "5");

    terminal = makeTerminal();
    terminal->resize(10, 5);
    EXPECT_EQ(scrollbackLines(*terminal), (Lines {"0"}));
    EXPECT_EQ(terminal->cursorY(), 4);
    EXPECT_EQ(screenLines(*terminal), (Lines {"1", "2", "3", "4", "5"}));

    // With the cursor on the last row the top rows go and the cursor follows.
    TerminalEmulator full(10, 4);
    feed(full, numberedLines(1, 4));
    full.resize(10, 2);
    EXPECT_EQ(scrollbackLines(full), (Lines {"1", "2"}));
    EXPECT_EQ(screenLines(full), (Lines {"3", "4"}));
    EXPECT_EQ(full.cursorY(), 1);
}

TEST(TerminalScreenModel, ShrinkingKeepsColouredBlankRows)
{
    TerminalEmulator terminal(10, 4);
    feed(terminal, "top\x1b[4;1H\x1b[44m\x1b[K\x1b[0m\x1b[1;1H");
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
    terminal.resize(10, 5);
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"1"}));
    EXPECT_EQ(screenLines(terminal), (Lines {"2", "3", "4", "5", "6"}));
    EXPECT_EQ(terminal.cursorY(), 4);
    terminal.resize(10, 8);
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "2", "3", "4", "5", "6", "", ""}));
    EXPECT_EQ(terminal.cursorY(), 5);
}

TEST(TerminalScreenModel, ResizeOnAlternateScreenResizesHiddenMainWithSavedCursor)
{
    TerminalEmulator terminal(10, 4);
    feed(terminal, numberedLines(1, 4) + "\x1b[?1049hfull");
    terminal.resize(6, 2);
    EXPECT_EQ(screenLines(terminal), (Lines {"full", ""}));
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"1", "2"}));
    feed(terminal, "\x1b[?1049l");
    EXPECT_EQ(screenLines(terminal), (Lines {"3", "4"}));
    EXPECT_EQ(terminal.cursorY(), 1);
    EXPECT_EQ(terminal.cursorX(), 1);
}
