// Screen operations: printing with wrap and insert mode, erasing, inserting
// and deleting, scroll regions, the alternate screen and the full reset.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace terminaltest;
using Lines = std::vector<std::string>;

// Filling all 80 columns leaves the cursor in column 79 with a wrap pending, and row 0 is not yet
// marked wrapped. Only the next printable character moves to row 1 and sets the flag, so "b" lands
// in column 0 and the cursor ends in column 1.
TEST(TerminalOperations, PrintingWrapsLazilyAtTheRightEdge)
{
    TerminalEmulator terminal(80, 3);
    feed(terminal, std::string(80, 'a'));
    EXPECT_EQ(terminal.cursorX(), 79);
    EXPECT_TRUE(terminal.pendingWrap());
    EXPECT_FALSE(terminal.screenWrapped(0));
    feed(terminal, "b");
    EXPECT_TRUE(terminal.screenWrapped(0));
    EXPECT_EQ(terminal.cursorY(), 1);
    EXPECT_EQ(terminal.cursorX(), 1);
    EXPECT_EQ(screenLines(terminal)[1], "b");

    // A carriage return cancels the pending wrap. "b" overwrites column 0 of row 0, the row stays
    // unwrapped and the cursor never leaves row 0.
    TerminalEmulator cancelled(80, 3);
    feed(cancelled, std::string(80, 'a') + "\rb");
    EXPECT_EQ(screenLines(cancelled)[0], "b" + std::string(79, 'a'));
    EXPECT_FALSE(cancelled.screenWrapped(0));
    EXPECT_EQ(cancelled.cursorY(), 0);
}

TEST(TerminalOperations, WrapAtBottomScrollsAndAutowrapOffOverwritesLastCell)
{
    // On 4x2, "abcd" and "efgh" fill both rows. Printing "i" wraps at the bottom, which scrolls
    // "abcd" into the scroll-back with its wrapped flag kept, and "ij" starts the new last row.
    TerminalEmulator terminal(4, 2);
    feed(terminal, "abcdefghij");
    EXPECT_EQ(scrollbackLines(terminal), (Lines {"abcd"}));
    EXPECT_TRUE(terminal.scrollbackWrapped(0));
    EXPECT_EQ(screenLines(terminal), (Lines {"efgh", "ij"}));

    TerminalEmulator noWrap(4, 2);
    // With autowrap reset by CSI ?7l, each character after "abc" lands on column 3: "d", then "e",
    // "f" and "g" replace one another. The row reads "abcg", nothing wraps and the cursor stays at
    // 3.
    feed(noWrap, "\x1b[?7labcdefg");
    EXPECT_EQ(screenLines(noWrap), (Lines {"abcg", ""}));
    EXPECT_FALSE(noWrap.screenWrapped(0));
    EXPECT_EQ(noWrap.cursorX(), 3);
}

TEST(TerminalOperations, InsertModeShiftsRowAndLosesLastCell)
{
    TerminalEmulator terminal(5, 2);
    // CSI 4h turns on insert mode. X at column 0 of "abcde" shifts the row to "Xabcd", and Y at
    // column 1 gives "XYabc"; "e" and then "d" fall off the right edge.
    feed(terminal, "abcde\x1b[4h\x1b[1GXY");
    EXPECT_EQ(screenLines(terminal)[0], "XYabc");
    feed(terminal, "\x1b[5GZ"); // the last column replaces instead
    EXPECT_EQ(screenLines(terminal)[0], "XYabZ");
    // CSI 4l returns to replace mode, so Q overwrites X in place without shifting "YabZ".
    feed(terminal, "\x1b[4l\x1b[1GQ");
    EXPECT_EQ(screenLines(terminal)[0], "QYabZ");
}

TEST(TerminalOperations, ErasesFillWithCurrentBackground)
{
    // Traced from the starting screen, ED 1 erases from the top through the cursor cell, which
    // empties row 0 and turns "fg" into blanks ("  hij"). ICH 2 opens two blanks at the cursor and
    // pushes "ij" off the edge ("f  gh").
    const struct {
        const char* name;
        const char* sequence;
        Lines screen;
    } cases[] = {
        {"ED 0", "\x1b[J", {"abcde", "f", "", ""}},
        {"ED 1", "\x1b[1J", {"", "  hij", "klmno", "pqrst"}},
        {"ED 2", "\x1b[2J", {"", "", "", ""}},
        {"ED 9 does nothing", "\x1b[9J", {"abcde", "fghij", "klmno", "pqrst"}},
        {"EL 0", "\x1b[K", {"abcde", "f", "klmno", "pqrst"}},
        {"EL 1", "\x1b[1K", {"abcde", "  hij", "klmno", "pqrst"}},
        {"EL 2", "\x1b[2K", {"abcde", "", "klmno", "pqrst"}},
        {"ECH 2", "\x1b[2X", {"abcde", "f  ij", "klmno", "pqrst"}},
        {"ECH past the end", "\x1b[99X", {"abcde", "f", "klmno", "pqrst"}},
        {"DCH 2", "\x1b[2P", {"abcde", "fij", "klmno", "pqrst"}},
        {"DCH past the end", "\x1b[99P", {"abcde", "f", "klmno", "pqrst"}},
        {"ICH 2", "\x1b[2@", {"abcde", "f  gh", "klmno", "pqrst"}},
        {"ICH past the end", "\x1b[99@", {"abcde", "f", "klmno", "pqrst"}},
        {"IL 1", "\x1b[L", {"abcde", "", "fghij", "klmno"}},
        {"IL past the bottom", "\x1b[99L", {"abcde", "", "", ""}},
        {"DL 1", "\x1b[M", {"abcde", "klmno", "pqrst", ""}},
        {"DL past the bottom", "\x1b[99M", {"abcde", "", "", ""}},
    };
    for (const auto& c : cases) {
        TerminalEmulator terminal(5, 4);
        // The 20 letters exactly fill the 5x4 screen. CUP 2;2 then puts the cursor on "g" (column
        // 1, row 1), and SGR 44 sets background palette 4 for every cell erased or opened
        // afterwards.
        feed(terminal, "abcdefghijklmnopqrst\x1b[2;2H\x1b[44m");
        feed(terminal, c.sequence);
        // Expected rows carry no trailing blanks: EL 0 leaves "f" followed by four erased cells
        // and is written as "f".
        EXPECT_EQ(screenLines(terminal), c.screen) << c.name;
        // Every opened or erased position takes the background of SGR 44;
        // the untouched cell in the row above keeps the default.
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 5; ++column) {
                const TerminalCell& cell = cellAt(terminal, column, row);
                // A blank cell counts as erased or opened and a letter as untouched, which holds
                // because the fill text contains no spaces.
                if (cell.character == U' ')
                    EXPECT_EQ(cell.background, TerminalColor::palette(4))
                        << c.name << " " << column << "," << row;
                else
                    EXPECT_EQ(cell.background, TerminalColor::defaultBackground()) << c.name;
            }
        }
    }
}

TEST(TerminalOperations, EraseDisplayMode3AlsoEmptiesScrollback)
{
    // On 5x2, five numbered lines push three lines into the scroll-back, which the assertion below
    // checks before ED 3 runs.
    TerminalEmulator terminal(5, 2);
    feed(terminal, numberedLines(1, 5));
    ASSERT_EQ(terminal.scrollbackCount(), 3);
    feed(terminal, "\x1b[3J");
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(screenLines(terminal), (Lines {"", ""}));
    // Lines removed by ED 3 are not added to the dropped scroll-back count.
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 0);
}

TEST(TerminalOperations, LinesOutsideRegionAreNotInsertedOrDeleted)
{
    TerminalEmulator terminal(5, 5);
    // The region is rows 1-3 (0-based), and CUP 5;1 puts the cursor on row 4, below it. IL and DL
    // both do nothing there, and the cursor stays put.
    feed(terminal, numberedLines(1, 5) + "\x1b[2;4r\x1b[5;1H\x1b[L\x1b[M");
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "2", "3", "4", "5"}));
    EXPECT_EQ(terminal.cursorY(), 4);

    // Row 2 is inside the region. IL opens a blank there, pushes "3" down and lets "4" fall off
    // the region bottom, while "5" outside the region is untouched; IL also moves the cursor to
    // column 0.
    feed(terminal, "\x1b[3;3H\x1b[L");
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "2", "", "3", "5"}));
    EXPECT_EQ(terminal.cursorX(), 0);
    // DL 2 at row 1 removes "2" and the blank row, pulls "3" up and fills the bottom of the region
    // with two blanks.
    feed(terminal, "\x1b[2;1H\x1b[2M");
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "3", "", "", "5"}));
}

TEST(TerminalOperations, RelativeMotionStaysOnItsSideOfTheRegion)
{
    TerminalEmulator terminal(10, 15);
    feed(terminal, "\x1b[6;11r"); // rows 5-10
    // Cursor down stops at the region bottom (10) when it starts at or above it; the cases below
    // also show cursor up stopping at the region top (5) when it starts at or below it. Starting
    // at row 12, below the region, cursor down reaches the screen bottom (14).
    feed(terminal, "\x1b[3;1H\x1b[20B");
    EXPECT_EQ(terminal.cursorY(), 10);
    feed(terminal, "\x1b[13;1H\x1b[20A");
    EXPECT_EQ(terminal.cursorY(), 5);
    feed(terminal, "\x1b[13;1H\x1b[20B");
    EXPECT_EQ(terminal.cursorY(), 14);
    feed(terminal, "\x1b[7;1H\x1b[20A");
    EXPECT_EQ(terminal.cursorY(), 5);
}

TEST(TerminalOperations, IndexAndReverseIndexScrollOnlyInsideRegion)
{
    TerminalEmulator terminal(5, 4);
    // The region is rows 1-2 (0-based) and the cursor sits on its top row. ESC M scrolls only the
    // region down: a blank enters row 1, "2" moves to row 2, "3" is lost and "4" stays.
    feed(terminal, numberedLines(1, 4) + "\x1b[2;3r\x1b[2;1H\x1bM");
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "", "2", "4"}));
    // Row 3 is below the region and is the screen bottom, so line feeds there neither scroll nor
    // move the cursor.
    feed(terminal, "\x1b[4;1H\n\n");
    EXPECT_EQ(terminal.cursorY(), 3);
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "", "2", "4"}));
    // At screen row 0, above the region, ESC M changes nothing.
    feed(terminal, "\x1b[1;1H\x1bM");
    EXPECT_EQ(terminal.cursorY(), 0);
    EXPECT_EQ(screenLines(terminal), (Lines {"1", "", "2", "4"}));
}

TEST(TerminalOperations, OriginModeMakesPositionsRelativeToRegion)
{
    TerminalEmulator terminal(10, 10);
    // The region is rows 2-5 (0-based), and setting origin mode homes the cursor to the region
    // top.
    feed(terminal, "\x1b[3;6r\x1b[?6h");
    EXPECT_EQ(terminal.cursorY(), 2);
    // In origin mode, CUP 2;4 counts rows from the region top: row 2+1=3, column 3.
    feed(terminal, "\x1b[2;4H");
    EXPECT_EQ(terminal.cursorY(), 3);
    EXPECT_EQ(terminal.cursorX(), 3);
    // A row past the region clamps to the region bottom, 5.
    feed(terminal, "\x1b[99;1H");
    EXPECT_EQ(terminal.cursorY(), 5);
    // Resetting origin mode homes the cursor to absolute row 0.
    feed(terminal, "\x1b[?6l");
    EXPECT_EQ(terminal.cursorY(), 0);
}

TEST(TerminalOperations, AlternateScreenKeepsMainContentAndCursor)
{
    TerminalEmulator terminal(10, 3);
    // "prompt$ " leaves the cursor at column 8 of row 1; the trailing space does not show in the
    // expected line.
    feed(terminal, "main\r\nprompt$ ");
    feed(terminal, "\x1b[?1049hvim screen");
    EXPECT_TRUE(terminal.usingAlternateScreen());
    EXPECT_EQ(screenLines(terminal), (Lines {"vim screen", "", ""}));
    feed(terminal, "\x1b[?1049h"); // already there: nothing
    EXPECT_EQ(screenLines(terminal)[0], "vim screen");
    // Leaving 1049 brings back both the main screen's content and the cursor it had before
    // switching.
    feed(terminal, "\x1b[?1049l");
    EXPECT_EQ(screenLines(terminal), (Lines {"main", "prompt$", ""}));
    EXPECT_EQ(terminal.cursorX(), 8);
    EXPECT_EQ(terminal.cursorY(), 1);

    // Mode 47 does not clear: the alternate screen shows what it held.
    feed(terminal, "\x1b[?47l"); // on the main screen already: nothing
    EXPECT_EQ(terminal.cursorX(), 8);
    // Switching with 47 shows what the alternate screen still held from the 1049 session.
    feed(terminal, "\x1b[?47h");
    EXPECT_EQ(screenLines(terminal)[0], "vim screen");
    // Unlike 47, the 1047 pair leaves an empty alternate screen.
    feed(terminal, "\x1b[?1047l\x1b[?1047h");
    EXPECT_EQ(screenLines(terminal)[0], "");
}

TEST(TerminalOperations, Mode1048SavesAndRestoresMainCursor)
{
    TerminalEmulator terminal(10, 3);
    // CSI 2;5H puts the cursor at (4,1), and 1048 saves and restores that position across the move
    // home. The ESC 7 slot read by savedCursor stays at its initial (0,0), so 1048 keeps its
    // position apart from ESC 7.
    feed(terminal, "\x1b[2;5H\x1b[?1048h\x1b[H\x1b[?1048l");
    EXPECT_EQ(terminal.cursorX(), 4);
    EXPECT_EQ(terminal.cursorY(), 1);
    EXPECT_EQ(terminal.savedCursor(), (TerminalEmulator::CursorPosition {0, 0}));
}

TEST(TerminalOperations, FullResetKeepsSavedCursorsDroppedCountAndLimit)
{
    TerminalEmulator terminal(10, 2);
    terminal.setScrollbackLimit(1);
    // With a limit of 1, four lines on two rows push two lines out, so one is kept and one is
    // dropped. The rest of the input saves (2,1) with ESC 7 and with 1048, then sets bold and
    // background palette 4, hides the cursor, enables bracketed paste, picks DEC special graphics
    // for G0 and turns on insert mode.
    feed(terminal,
        numberedLines(1, 4)
            + "\x1b[2;3H\x1b"
              "7\x1b[?1048h\x1b[1;44m\x1b[?25l\x1b[?2004h\x1b(0\x1b[4h");
    ASSERT_EQ(terminal.droppedScrollbackLineCount(), 1);
    feed(terminal,
        "\x1b"
        "c");
    // The full reset clears the screen, scroll-back, modes, rendition and charset, but keeps the
    // dropped count, the limit and both saved positions.
    EXPECT_EQ(screenLines(terminal), (Lines {"", ""}));
    EXPECT_EQ(terminal.scrollbackCount(), 0);
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 1);
    EXPECT_EQ(terminal.scrollbackLimit(), 1);
    EXPECT_EQ(terminal.savedCursor(), (TerminalEmulator::CursorPosition {2, 1}));
    EXPECT_EQ(terminal.savedMainCursor(), (TerminalEmulator::CursorPosition {2, 1}));
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_FALSE(terminal.bracketedPaste());
    EXPECT_FALSE(terminal.insertMode());
    EXPECT_EQ(terminal.charsetG0(), TerminalEmulator::Charset::Ascii);
    EXPECT_EQ(terminal.currentBackground(), TerminalColor::defaultBackground());
    EXPECT_TRUE(terminal.currentFlags().isEmpty());
    EXPECT_EQ(terminal.cursorX(), 0);
}

// What each erase, insert and delete does to the cursor row's wrapped flag
// (which joins rows in the history text) and to a pending wrap.
TEST(TerminalOperations, WrappedFlagAndPendingWrapAfterErasesInsertsAndDeletes)
{
    const struct {
        const char* sequence;
        bool wrapped; // row 0 wrapped, cursor on it in column 2
        bool pendingWrap; // cursor in the last column with a wrap pending
    } cases[] = {
        {"\x1b[K", false, true}, {"\x1b[1K", true, true}, {"\x1b[2K", false, true}, {"\x1b[J", false, true},
        {"\x1b[1J", true, true}, {"\x1b[2J", false, true}, {"\x1b[2X", true, true}, {"\x1b[P", false, false},
        {"\x1b[@", false, false}, {"\x1b[L", false, false},
        {"\x1b[M", true, false}, // the next row, itself wrapped, moves up
    };
    // Erases that reach the end of row 0 clear its wrapped flag, while erases confined to the left
    // of the cursor keep it. Every insert or delete cancels a pending wrap, while erases leave it.
    for (const auto& c : cases) {
        TerminalEmulator wrapped(5, 3);
        // On 5x3, the text fills "abcde", "fghij" and "k", with rows 0 and 1 wrapped, before the
        // cursor moves to column 2 of row 0.
        feed(wrapped, "abcdefghijk\x1b[1;3H");
        ASSERT_TRUE(wrapped.screenWrapped(0));
        feed(wrapped, c.sequence);
        // Adding 1 skips the ESC byte, so the failure message prints only the readable part of the
        // sequence.
        EXPECT_EQ(wrapped.screenWrapped(0), c.wrapped) << c.sequence + 1;

        TerminalEmulator pending(5, 3);
        feed(pending, "abcde");
        ASSERT_TRUE(pending.pendingWrap());
        feed(pending, c.sequence);
        EXPECT_EQ(pending.pendingWrap(), c.pendingWrap) << c.sequence + 1;
    }
}

TEST(TerminalOperations, WideAndCombiningCharactersTakeTheCellsProgramsMeasure)
{
    // Screens and cursors as tmux shows them for the same output on a
    // 20-column terminal.
    const struct {
        const char* name;
        std::string input;
        Lines screen;
        int cursorX;
        int cursorY;
    } cases[] = {
        {"fits the last two cells", std::string(18, '0') + "中X", {std::string(18, '0') + "中", "X", ""}, 1,
            1},
        {"wraps when one cell is left", std::string(19, '0') + "中X", {std::string(19, '0'), "中X", ""}, 3,
            1},
        {"printing over the left half clears it all", "中文\rX", {"X 文", "", ""}, 1, 0},
        {"printing over the right half clears it all", "中文\x1b[2GY", {" Y文", "", ""}, 2, 0},
        {"a wide character over two narrow ones", "abc\x1b[2D中", {"a中", "", ""}, 3, 0},
        {"erasing to the right half clears it all", "中文\x1b[2G\x1b[1K", {"  文", "", ""}, 1, 0},
        {"erasing the left half clears it all", "中文\x1b[3G\x1b[1X", {"中", "", ""}, 2, 0},
        {"deleting moves whole characters", "ab中\x1b[1G\x1b[P", {"b中", "", ""}, 0, 0},
        {"a combining mark joins its cell", "e\xcc\x81x", {"e\xcc\x81x", "", ""}, 2, 0},
        {"a joined emoji sequence is one wide cell",
            "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7x",
            {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7x", "", ""}, 3, 0},
        {"a mark at the end of a row joins the last cell", std::string(19, '0') + "e\xcc\x81",
            {std::string(19, '0') + "e\xcc\x81", "", ""}, 19, 0},
        {"a mark with nothing before it is dropped", "\xcc\x81x", {"x", "", ""}, 1, 0},
        {"fullwidth letters", "\xef\xbc\xa1\xef\xbc\xa2", {"\xef\xbc\xa1\xef\xbc\xa2", "", ""}, 4, 0},
    };
    for (const auto& c : cases) {
        // In the expected screens, a wide character is written once for its two cells, and a
        // cleared half shows as a space.
        TerminalEmulator terminal(20, 3);
        feed(terminal, c.input);
        EXPECT_EQ(screenLines(terminal), c.screen) << c.name;
        EXPECT_EQ(terminal.cursorX(), c.cursorX) << c.name;
        EXPECT_EQ(terminal.cursorY(), c.cursorY) << c.name;
        for (int row = 0; row < terminal.rows(); ++row) {
            TerminalRow cells = terminal.screenRow(row);
            // repairWideCells runs on a copy, and the copy must come back unchanged: no left or
            // right half may remain without its partner.
            repairWideCells(cells);
            EXPECT_EQ(cells, terminal.screenRow(row)) << c.name << ": no half without its other half";
        }
    }

    // The wrapped row keeps its last cell, the two halves share attributes.
    TerminalEmulator terminal(20, 3);
    // Nineteen zeros leave one cell, too few for the wide character, so it moves whole to row 1
    // and row 0 is still marked wrapped.
    feed(terminal, std::string(19, '0') + "\x1b[31m中");
    EXPECT_TRUE(terminal.screenWrapped(0));
    EXPECT_TRUE(cellAt(terminal, 0, 1).isWideLeft());
    EXPECT_TRUE(cellAt(terminal, 1, 1).isWideRight());
    EXPECT_EQ(cellAt(terminal, 1, 1).foreground, TerminalColor::palette(1));

    // Narrowing the terminal through a wide character moves it whole to the
    // next row.
    feed(terminal, "\r\n0中");
    // At 2 columns, "0" ends up alone on a wrapped row because the wide character needs both
    // columns of the next row.
    terminal.resize(2, 3);
    EXPECT_EQ(rowText(terminal.screenRow(1)), "0");
    EXPECT_TRUE(terminal.screenWrapped(1));
    EXPECT_TRUE(cellAt(terminal, 0, 2).isWideLeft());
    EXPECT_TRUE(cellAt(terminal, 1, 2).isWideRight());
}
