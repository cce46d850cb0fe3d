// Select graphic rendition, set and reset mode, and the replies to status
// queries.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace terminaltest;

// Each case feeds one sequence to a fresh 10 by 2 terminal and checks the rendition of the next
// printed cell. Out-of-range numbers are clamped: index 300 gives palette 255, and blue 999 gives
// 255. An incomplete 38;2 is skipped and its remaining parameters are read as codes, so its 2
// turns on Dim. The numbers 5, 21 and 53 set no flag.
TEST(TerminalRendition, SgrSetsColoursAndFlags)
{
    using F = TerminalCellFlags;
    // This is the expected state after the sequence. flags is the raw bit set built from
    // TerminalCellFlags, and 0 means no attribute.
    const struct {
        const char* sequence;
        TerminalColor foreground;
        TerminalColor background;
        uint8_t flags;
    } cases[] = {
        {"\x1b[1;31m\x1b[22m", TerminalColor::palette(1), TerminalColor::defaultBackground(), 0},
        {"\x1b[2;1;3;4;7m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(),
            F::Bold | F::Dim | F::Italic | F::Underline | F::Inverse},
        {"\x1b[1;2;3;4;7m\x1b[22;23;24;27m", TerminalColor::defaultForeground(),
            TerminalColor::defaultBackground(), 0},
        {"\x1b[38;5;300m", TerminalColor::palette(255), TerminalColor::defaultBackground(), 0},
        {"\x1b[48;2;1;2;999m", TerminalColor::defaultForeground(), TerminalColor::rgb(1, 2, 255), 0},
        {"\x1b[91;107m", TerminalColor::palette(9), TerminalColor::palette(15), 0},
        {"\x1b[37;40m", TerminalColor::palette(7), TerminalColor::palette(0), 0},
        {"\x1b[31;41m\x1b[39;49m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), 0},
        {"\x1b[38;2;10;20m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), F::Dim},
        {"\x1b[38;5m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), 0},
        {"\x1b[38;5;1;1m", TerminalColor::palette(1), TerminalColor::defaultBackground(), F::Bold},
        {"\x1b[1;31m\x1b[m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), 0},
        // The colon forms are read, never taken as a reset.
        {"\x1b[1;31m\x1b[38:2:255:0:0m", TerminalColor::rgb(255, 0, 0), TerminalColor::defaultBackground(),
            F::Bold},
        {"\x1b[38:2::10:20:30;48:5:200m", TerminalColor::rgb(10, 20, 30), TerminalColor::palette(200), 0},
        {"\x1b[4:3m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), F::Underline},
        {"\x1b[4m\x1b[4:0m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), 0},
        {"\x1b[1;58:2::1:2:3;31m", TerminalColor::palette(1), TerminalColor::defaultBackground(), F::Bold},
        {"\x1b[5;8;9;21;53m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(),
            F::Conceal | F::Strikethrough},
        {"\x1b[8;9m\x1b[28;29m", TerminalColor::defaultForeground(), TerminalColor::defaultBackground(), 0},
    };
    // The second x follows a CR LF, so row 1 must carry the same colours and flags as row 0.
    // Messages print the sequence from its second byte, so the ESC byte does not reach the log.
    for (const auto& c : cases) {
        TerminalEmulator terminal(10, 2);
        feed(terminal, c.sequence);
        feed(terminal, "x\r\nx");
        const TerminalCell& cell = cellAt(terminal, 0, 0);
        EXPECT_EQ(cell.foreground, c.foreground) << c.sequence + 1;
        EXPECT_EQ(cell.background, c.background) << c.sequence + 1;
        // Flags are compared as ints so that a mismatch prints as numbers.
        EXPECT_EQ(int(cell.flags.raw), int(c.flags)) << c.sequence + 1;
        EXPECT_EQ(cellAt(terminal, 0, 1), cell) << "rendition survives the line end";
    }
}

// Private (?) and ANSI modes are kept apart: ?4h leaves insert mode off, while 4h turns it on.
// Each parameter in one sequence applies, as 20;4h shows. The numbers 1000, 1006 and 12 are fed
// only alongside the four checked modes.
TEST(TerminalRendition, PrivateAndAnsiModes)
{
    TerminalEmulator terminal(10, 3);
    feed(terminal, "\x1b[?1;2004;25;7l");
    EXPECT_FALSE(terminal.applicationCursorKeys());
    EXPECT_FALSE(terminal.cursorVisible());
    EXPECT_FALSE(terminal.autowrap());
    feed(terminal, "\x1b[?1;2004;25;7;1000;1006;12h");
    EXPECT_TRUE(terminal.applicationCursorKeys());
    EXPECT_TRUE(terminal.bracketedPaste());
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_TRUE(terminal.autowrap());

    feed(terminal, "\x1b[?4h");
    EXPECT_FALSE(terminal.insertMode());
    feed(terminal, "\x1b[4h");
    EXPECT_TRUE(terminal.insertMode());
    // The > form is expected to clear insert mode as well.
    feed(terminal, "\x1b[>4l");
    EXPECT_FALSE(terminal.insertMode());
    feed(terminal, "\x1b[20;4h");
    EXPECT_TRUE(terminal.insertMode());
}

// Each case sets up the cursor, sends one query and collects the replies through onResponse. A
// reply must arrive in a single call, and a query with an empty expected reply must not call it at
// all.
TEST(TerminalRendition, StatusReportsAndDeviceAttributes)
{
    // The third setup is split into separate literals because a hex escape takes every following
    // hex digit, so \x1b7 and \x1b8 would each become one wrong character. Split, they are ESC 7
    // (save cursor) and ESC 8 (restore cursor).
    const struct {
        const char* setup;
        const char* query;
        QByteArray reply;
    } cases[] = {
        {"\x1b[4;8H", "\x1b[6n", "\x1b[4;8R"},
        {"\x1b[2;10r\x1b[?6h\x1b[2;8H", "\x1b[6n", "\x1b[2;8R"},
        // A cursor restored above the region in origin mode has no negative row.
        {"\x1b[2;1H\x1b"
         "7\x1b[5;8r\x1b[?6h\x1b"
         "8",
            "\x1b[6n", "\x1b[1;1R"},
        {"\x1b[4;8H", "\x1b[?6n", "\x1b[4;8R"},
        {"", "\x1b[5n", "\x1b[0n"},
        {"", "\x1b[7n", ""},
        {"", "\x1b[n", ""},
        {"", "\x1b[c", "\x1b[?6c"},
        {"", "\x1b[0c", "\x1b[?6c"},
        {"", "\x1b[>c", "\x1b[?6c"},
    };
    // In origin mode, 6n reports the row relative to the region top. So 2;8H inside a region
    // starting at row 2 comes back as 2;8.
    for (const auto& c : cases) {
        TerminalEmulator terminal(80, 24);
        QByteArray replies;
        int calls = 0;
        terminal.onResponse = [&](const QByteArray& bytes) {
            replies += bytes;
            ++calls;
        };
        feed(terminal, c.setup);
        feed(terminal, c.query);
        EXPECT_EQ(replies, c.reply) << c.query + 1;
        EXPECT_EQ(calls, c.reply.isEmpty() ? 0 : 1) << c.query + 1;
    }
    // Nothing is asserted here: the case passes as long as feeding the queries completes.
    TerminalEmulator silent(10, 2);
    feed(silent, "\x1b[6n\x1b[c"); // no callback set: replies are dropped
}
