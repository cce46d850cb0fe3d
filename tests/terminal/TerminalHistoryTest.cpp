// The history text: what is written for a screen and its scroll-back, and
// that feeding it back gives the same cells.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

using namespace terminaltest;

namespace
{

QString historyOf(std::string_view bytes, int columns = 80, int rows = 24, int maxLines = 1000)
{
    TerminalEmulator terminal(columns, rows);
    feed(terminal, bytes);
    return terminal.serializeHistory(maxLines);
}

} // namespace

// Blank lines between content survive but trailing blank lines are dropped, so "a", "", "b" and
// three empty rows give "a\n\nb". A limit of two keeps only the newest logical lines, d and e, and
// a limit of zero keeps nothing.
TEST(TerminalHistory, PlainScreensGiveTrimmedLogicalLines)
{
    EXPECT_EQ(historyOf(""), QString());
    EXPECT_EQ(historyOf("~/src$ make\r\n"), QStringLiteral("~/src$ make"));
    EXPECT_EQ(historyOf("a\r\n\r\nb\r\n\r\n\r\n"), QStringLiteral("a\n\nb"));
    EXPECT_EQ(historyOf("a\r\nb\r\nc\r\nd\r\ne", 80, 24, 2), QStringLiteral("d\ne"));
    EXPECT_EQ(historyOf("a", 80, 24, 0), QString());
    // Scroll-back lines come first, oldest first.
    EXPECT_EQ(historyOf(numberedLines(1, 5), 10, 2), QStringLiteral("1\n2\n3\n4\n5"));
}

TEST(TerminalHistory, WrappedRowsJoinIntoOneLineThatWrapsAgainWhenFedBack)
{
    // On an 80-column screen, 100 characters fill one row and wrap 20 characters onto the next.
    // The history must join them back into a single line.
    const std::string line(100, 'w');
    TerminalEmulator terminal(80, 24);
    feed(terminal, line + "\r\nnext");
    const QString history = terminal.serializeHistory(1000);
    EXPECT_EQ(history, QString::fromStdString(line) + QStringLiteral("\nnext"));

    // Feeding the history back wraps the line again. Row 0 holds 80 w's and is marked wrapped, row
    // 1 holds the other 20, and "next" lands on row 2. The cursor is expected at column 0 of the
    // row after the last restored line.
    TerminalEmulator restored(80, 24);
    restored.feedRestoredHistory(history);
    EXPECT_EQ(screenLines(restored)[0], std::string(80, 'w'));
    EXPECT_TRUE(restored.screenWrapped(0));
    EXPECT_EQ(screenLines(restored)[1], std::string(20, 'w'));
    EXPECT_EQ(screenLines(restored)[2], "next");
    EXPECT_EQ(restored.cursorY(), 3);
    EXPECT_EQ(restored.cursorX(), 0);
}

TEST(TerminalHistory, AttributesAreWrittenWhereTheyChange)
{
    // Every change is written as a reset "0" followed by the full attribute set, and palette red
    // fed as 31 comes out as 38;5;1. A plain reset is written where attributes return to default,
    // even at the start of the next line, and once more at the end if the history ends with
    // attributes still set.
    EXPECT_EQ(historyOf("\x1b[31mred\x1b[0m\r\nplain"), QStringLiteral("\x1b[0;38;5;1mred\n\x1b[0mplain"));
    EXPECT_EQ(historyOf("plain \x1b[1;31mbold"), QStringLiteral("plain \x1b[0;1;38;5;1mbold\x1b[0m"));
    EXPECT_EQ(historyOf("\x1b[2;3;4;7;38;2;1;2;3;48;5;200mx\x1b[m"),
        QStringLiteral("\x1b[0;2;3;4;7;38;2;1;2;3;48;5;200mx\x1b[0m"));
    // A default foreground adds nothing, so only the reset and the 48;2 background with its three
    // components appear.
    EXPECT_EQ(
        TerminalEmulator::sgrSequence(TerminalColor::defaultForeground(), TerminalColor::rgb(0, 0, 255), {}),
        QStringLiteral("\x1b[0;48;2;0;0;255m"));
}

TEST(TerminalHistory, TrailingBlanksStayOnlyWhenTheyShow)
{
    // Trailing blanks are kept when a background or underline makes them visible. Bold red spaces
    // show nothing, so they are trimmed together with their attributes.
    EXPECT_EQ(historyOf("a\x1b[44m  \x1b[0m"), QStringLiteral("a\x1b[0;48;5;4m  \x1b[0m"));
    EXPECT_EQ(historyOf("a\x1b[4m \x1b[0m"), QStringLiteral("a\x1b[0;4m \x1b[0m"));
    EXPECT_EQ(historyOf("a\x1b[1;31m   \x1b[0m"), QStringLiteral("a"));
}

TEST(TerminalHistory, AlternateScreenContentIsNeverSaved)
{
    // After the switch to the alternate screen with 1049h, only the main-screen line written
    // before it is saved.
    EXPECT_EQ(historyOf("$ vim\r\n\x1b[?1049h~\r\n~\r\nfile"), QStringLiteral("$ vim"));
}

TEST(TerminalHistory, FeedingHistoryBackRestoresEveryCell)
{
    TerminalEmulator terminal(20, 5);
    // The input mixes true-colour and palette colours, the DEC line-drawing set, multi-byte UTF-8,
    // inverse, dim, strike-through, hidden text and a combining accent, so the round trip covers
    // each kind of cell.
    feed(terminal,
        "\x1b[1;38;2;9;8;7mrgb\x1b[0m \x1b[3;4;48;5;17mpal\x1b[0m\r\n"
        "\x1b(0lqk\x1b(B \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"
        "\x1b[7minverse\x1b[27m\x1b[2m dim\r\n"
        "\x1b[0;9mstruck\x1b[29;8mhidden\x1b[0m \xE4\xB8\xAD e\xCC\x81");
    const QString history = terminal.serializeHistory(100);
    EXPECT_TRUE(history.contains(QString::fromUtf8(" \xE4\xB8\xAD e\xCC\x81"))) << "each character once";

    TerminalEmulator restored(20, 5);
    restored.feedRestoredHistory(history);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(restored.screenRow(row), terminal.screenRow(row)) << row;
    // Line-drawing characters come back as their Unicode box-drawing forms.
    EXPECT_EQ(screenLines(restored)[1], "┌─┐ € 😀");
    // After a restore the pen is back at defaults, so later output is not coloured by the history.
    EXPECT_EQ(restored.currentForeground(), TerminalColor::defaultForeground());
    EXPECT_TRUE(restored.currentFlags().isEmpty());
}

TEST(TerminalHistory, DamagedHistoryLeavesParserInGroundState)
{
    // Each history stops inside an unfinished sequence: an OSC, a DCS, a CSI with a pending
    // parameter, or a lone ESC. The parser must return to Ground so that "$ " prints as text; the
    // trailing space is trimmed, giving "$".
    for (const char* damaged : {"text\x1b]0;unterminated", "text\x1bPq", "text\x1b[12;", "text\x1b"}) {
        TerminalEmulator terminal(20, 4);
        terminal.feedRestoredHistory(QString::fromUtf8(damaged));
        EXPECT_EQ(terminal.parserState(), TerminalEmulator::ParserState::Ground) << damaged;
        feed(terminal, "$ ");
        EXPECT_EQ(screenLines(terminal)[terminal.cursorY()], "$") << damaged;
    }

    // Queries inside a history are not answered: no child asked them.
    TerminalEmulator terminal(20, 4);
    QByteArray replies;
    terminal.onResponse = [&](const QByteArray& bytes) { replies += bytes; };
    // Cursor-position, device-attribute and status queries inside the history produce no reply,
    // while the same status query fed live afterwards is answered.
    terminal.feedRestoredHistory(QStringLiteral("a\x1b[6n\x1b[c\x1b[5n"));
    EXPECT_TRUE(replies.isEmpty());
    feed(terminal, "\x1b[5n");
    EXPECT_EQ(replies, QByteArray("\x1b[0n"));
}
