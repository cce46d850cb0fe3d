// The byte parser: UTF-8 across chunks, the state machine, C0 controls,
// escape and control sequences, and the bounds that keep a child's output
// from hanging, growing or derailing the parser.
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <random>

using namespace terminaltest;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

namespace
{

// Byte input on a fresh 10 x 3 screen, and the screen and cursor it leaves.
struct ScreenCase {
    const char* name;
    std::string input;
    Lines screen;
    int cursorX;
    int cursorY;
};

void expectScreen(const ScreenCase& c, int columns = 10, int rows = 3)
{
    TerminalEmulator terminal(columns, rows);
    feed(terminal, c.input);
    EXPECT_EQ(screenLines(terminal), c.screen) << c.name;
    EXPECT_EQ(terminal.cursorX(), c.cursorX) << c.name;
    EXPECT_EQ(terminal.cursorY(), c.cursorY) << c.name;
    EXPECT_EQ(terminal.parserState(), TerminalEmulator::ParserState::Ground) << c.name;
}

// Every line, wrapped flag and cursor position of both screens, the
// scroll-back and its dropped count.
void expectSameTerminal(
    const TerminalEmulator& ours, const TerminalEmulator& expected, const std::string& when)
{
    ASSERT_EQ(ours.scrollbackCount(), expected.scrollbackCount()) << when;
    for (int i = 0; i < ours.scrollbackCount(); ++i) {
        EXPECT_EQ(ours.scrollbackLine(i), expected.scrollbackLine(i)) << when << " scroll-back line " << i;
        EXPECT_EQ(ours.scrollbackWrapped(i), expected.scrollbackWrapped(i))
            << when << " scroll-back line " << i;
    }
    ASSERT_EQ(ours.rows(), expected.rows()) << when;
    for (int row = 0; row < ours.rows(); ++row) {
        EXPECT_EQ(ours.screenRow(row), expected.screenRow(row)) << when << " row " << row;
        EXPECT_EQ(ours.screenWrapped(row), expected.screenWrapped(row)) << when << " row " << row;
        EXPECT_EQ(ours.alternateScreenRow(row), expected.alternateScreenRow(row))
            << when << " hidden row " << row;
    }
    EXPECT_EQ(ours.droppedScrollbackLineCount(), expected.droppedScrollbackLineCount()) << when;
    EXPECT_EQ(ours.cursorX(), expected.cursorX()) << when;
    EXPECT_EQ(ours.cursorY(), expected.cursorY()) << when;
    EXPECT_EQ(ours.serializeHistory(100), expected.serializeHistory(100)) << when;
}

} // namespace

TEST(TerminalParser, Utf8DecodingReplacesIllFormedBytes)
{
    const struct {
        std::string bytes;
        std::u32string scalars;
    } cases[] = {
        {"\xC3\xA9", U"\u00E9"}, {"\xC3\x41", U"\uFFFDA"}, {"\x80", U"\uFFFD"},
        {"\xED\xA0\x80", U"\uFFFD"}, // a surrogate
        {"\xC3\xFF\x41", U"\uFFFD\uFFFDA"}, // broken sequence, then an invalid lead
        {"\xF0\x9F\x98\x80", U"\U0001F600"}, {"\xF4\x90\x80\x80", U"\uFFFD"}, // above U+10FFFF
        {"\xE2\x82", U""}, // waits for more
    };
    for (const auto& c : cases) {
        IncrementalUTF8Decoder decoder;
        const std::vector<char32_t> scalars = decoder.decode(QByteArrayView(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(std::u32string(scalars.begin(), scalars.end()), c.scalars) << c.bytes;
    }
}

TEST(TerminalParser, Utf8SequenceSplitAcrossChunksPrintsOneCell)
{
    TerminalEmulator terminal(10, 3);
    int updates = 0;
    terminal.onUpdate = [&] { ++updates; };
    feed(terminal, "\xC3");
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(terminal.cursorX(), 0);
    feed(terminal, "\xA9");
    EXPECT_EQ(cellAt(terminal, 0, 0).character, U'\u00E9');
    EXPECT_EQ(terminal.cursorX(), 1);

    // Every split point of a mixed stream gives the same screen.
    const std::string stream
        = "a\xE2\x94\x80\x1b[1mb\xF0\x9F\x98\x80\x1b]0;t\x07z\x1b[38;5;123;48;2;1;2;3m\xC3\xA9\x1b[?1h";
    TerminalEmulator whole(10, 3);
    feed(whole, stream);
    for (size_t split = 1; split < stream.size(); ++split) {
        TerminalEmulator parts(10, 3);
        feed(parts, stream.substr(0, split));
        feed(parts, stream.substr(split));
        EXPECT_EQ(screenLines(parts), screenLines(whole)) << split;
        EXPECT_EQ(parts.screenRow(0), whole.screenRow(0)) << split;
        EXPECT_TRUE(parts.applicationCursorKeys()) << split;
    }
    EXPECT_EQ(screenLines(whole)[0], "a─b😀zé");
    EXPECT_EQ(cellAt(whole, 6, 0).foreground, TerminalColor::palette(123))
        << "after the two cells of the emoji";
    EXPECT_EQ(cellAt(whole, 6, 0).background, TerminalColor::rgb(1, 2, 3));
}

// Runs of text are decoded many bytes at a time. Whatever lies at or across
// the edge of such a block or of a read, the screen is the one that feeding
// the bytes one at a time through the incremental decoder leaves.
TEST(TerminalParser, TextRunsDecodeLikeOneByteAtATime)
{
    const std::string oddities[]
        = {"\xC3", "\xC3\x41", "\x80", "\xBF", // cut off, broken, stray continuation bytes
            "\xC0\xAF", "\xC1\x81", "\xE0\x80\x80", "\xE0\x81\x81", "\xE0\x9F\xBF", // overlong forms
            "\xED\xA0\x80", "\xED\xBF\xBF", "\xEF\xBF\xBD", // surrogates, U+FFFD itself
            "\xC2\x85", "\xC2\x9B", // C1 scalars, printed as text
            "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", // four bytes and more
            "\xE2\x82", "\xE2\x28\xA1", // a three-byte sequence cut off and broken
            "\xCC\x81", "\xE2\x80\x8D", // a combining mark, a zero-width joiner
            "\x1b[31m", "\r\n", "\t", "\x7F"};
    // Cyrillic, CJK and kana, mixed scripts, box drawing, emoji; each on its
    // own width.
    const std::pair<std::string, int> fillers[]
        = {{"жизнь", 9}, {"漢字かな", 41}, {"aé漢ж ", 23}, {"─│┌┐", 80}, {"😀ж漢 a", 17}};
    for (const auto& [filler, columns] : fillers) {
        std::string text;
        while (text.size() < 120)
            text += filler;
        for (const std::string& oddity : oddities) {
            // The oddity at every offset around the first block's edge; the
            // text before it may end inside a character of its own.
            for (size_t offset = 0; offset <= 70; ++offset) {
                const std::string stream = text.substr(0, offset) + oddity + text;
                const std::string when = filler + " at " + std::to_string(offset) + ": " + oddity;
                TerminalEmulator whole(columns, 4);
                TerminalEmulator split(columns, 4);
                TerminalEmulator bytes(columns, 4);
                for (TerminalEmulator* terminal : {&whole, &split, &bytes})
                    terminal->setScrollbackLimit(20);
                feed(whole, stream);
                feed(split, stream.substr(0, offset + 1));
                feed(split, stream.substr(offset + 1));
                for (const char byte : stream)
                    feed(bytes, std::string_view(&byte, 1));
                expectSameTerminal(whole, bytes, when);
                expectSameTerminal(split, bytes, when + ", read cut inside it");
            }
        }
    }
}

TEST(TerminalParser, ControlsEscapesAndCursorSequences)
{
    const ScreenCase cases[] = {
        {"CR and LF", "ab\r\ncd", {"ab", "cd", ""}, 2, 1},
        {"LF keeps column", "ab\ncd", {"ab", "  cd", ""}, 4, 1},
        {"VT and FF index", "a\vb\fc", {"a", " b", "  c"}, 3, 2},
        {"BS stops at 0", "ab\b\b\bc", {"cb", "", ""}, 1, 0},
        {"HT to next stop then last column", "\tx\ty", {"        xy", "", ""}, 9, 0},
        {"BEL, NUL and DEL leave no trace",
            "a\x07\x00\x7f"
            "b"s,
            {"ab", "", ""}, 2, 0},
        {"CUP 2;5", "\x1b[2;5Hx", {"", "    x", ""}, 5, 1},
        {"CUP empty, 0;0 and ; go home", "\x1b[3;3H\x1b[Ha\x1b[3;3H\x1b[0;0Hb\x1b[3;3H\x1b[;Hc",
            {"c", "", ""}, 1, 0},
        {"CUP clamps", "\x1b[99;99Hx", {"", "", "         x"}, 9, 2},
        {"CUF CUB CUU CUD", "\x1b[3C\x1b[2Bx\x1b[5D\x1b[Ay", {"", "y", "   x"}, 1, 1},
        {"CHA and HPA", "\x1b[4Gx\x1b[2`y", {" y x", "", ""}, 2, 0},
        {"VPA", "\x1b[3dx", {"", "", "x"}, 1, 2},
        {"CNL and CPL", "ab\x1b[Ex\x1b[Fy", {"yb", "x", ""}, 1, 0},
        {"ESC D, E and M",
            "a\x1b"
            "Db\x1b"
            "Ec\x1bMd",
            {"a", " d", "c"}, 2, 1},
        {"ESC 7 / ESC 8",
            "ab\x1b"
            "7\r\nxyz\x1b"
            "8c",
            {"abc", "xyz", ""}, 3, 0},
        {"CSI s / CSI u", "ab\x1b[s\r\nxyz\x1b[uc", {"abc", "xyz", ""}, 3, 0},
        {"OSC with BEL",
            "a\x1b]0;title\x07"
            "b",
            {"ab", "", ""}, 2, 0},
        {"OSC with ST", "a\x1b]0;title\x1b\\b", {"ab", "", ""}, 2, 0},
        {"DCS keeps going past BEL", "a\x1bPq\x07#x\x1b\\b", {"ab", "", ""}, 2, 0},
        {"SOS, PM and APC", "a\x1bXs\x1b\\\x1b^p\x1b\\\x1b_q\x1b\\b", {"ab", "", ""}, 2, 0},
        {"keypad modes and ESC # ignored", "a\x1b=\x1b>\x1b#8b", {"a8b", "", ""}, 3, 0},
        {"control ends CSI unexecuted", "\x1b[1\r2J", {"2J", "", ""}, 2, 0},
        {"unknown finals ignored", "a\x1b[5yb\x1b[1;2zc", {"abc", "", ""}, 3, 0},
        {"C1 scalar printed",
            "\xC2\x9b"
            "5A",
            {"\u009b5A", "", ""}, 3, 0},
    };
    for (const ScreenCase& c : cases)
        expectScreen(c);
}

TEST(TerminalParser, HorizontalTabOnWideScreenStopsBeforeLastColumn)
{
    TerminalEmulator terminal(80, 2);
    feed(terminal, "\x1b[76G\t");
    EXPECT_EQ(terminal.cursorX(), 79);
    feed(terminal, "\x1b[1G\x1b[3g\t");
    EXPECT_EQ(terminal.cursorX(), 79);
    EXPECT_TRUE(terminal.tabStops().empty());
    feed(terminal, "\x1b[5G\x1bH\x1b[1G\t");
    EXPECT_EQ(terminal.cursorX(), 4);
    feed(terminal, "\x1b[0g\x1b[1G\t");
    EXPECT_EQ(terminal.cursorX(), 79);
}

TEST(TerminalParser, DecSpecialGraphicsThroughG0AndG1)
{
    TerminalEmulator terminal(20, 2);
    feed(terminal, "\x1b(0lqkpx\x1b(Blq\x1b)0\x0elq\x0flq");
    EXPECT_EQ(screenLines(terminal)[0], "┌─┐p│lq┌─lq");
    EXPECT_EQ(terminal.charsetG0(), TerminalEmulator::Charset::Ascii);
    EXPECT_EQ(terminal.charsetG1(), TerminalEmulator::Charset::DecSpecial);
}

TEST(TerminalParser, ParametersReadWithDefaults)
{
    TerminalEmulator terminal(10, 3);
    feed(terminal, "\x1b[1;2:3mx");
    // "2:3" is a parameter with a sub-parameter: ignored, never a reset.
    EXPECT_EQ(cellAt(terminal, 0, 0).flags.raw, TerminalCellFlags::Bold);
    feed(terminal, "\x1b[5;10H");
    EXPECT_EQ(terminal.cursorY(), 2);
    EXPECT_EQ(terminal.cursorX(), 9);
}

TEST(TerminalParser, MarginsSetOnlyWhenValidAndHomeCursor)
{
    TerminalEmulator terminal(80, 24);
    feed(terminal, "\x1b[10;10H\x1b[5r");
    EXPECT_EQ(terminal.scrollTop(), 4);
    EXPECT_EQ(terminal.scrollBottom(), 23);
    EXPECT_EQ(terminal.cursorX(), 0);
    EXPECT_EQ(terminal.cursorY(), 0);
    for (const char* bad : {"\x1b[10;5r", "\x1b[1;30r", "\x1b[7;7r"}) {
        feed(terminal, "\x1b[3;3H");
        feed(terminal, bad);
        EXPECT_EQ(terminal.scrollTop(), 4) << bad;
        EXPECT_EQ(terminal.scrollBottom(), 23) << bad;
        EXPECT_EQ(terminal.cursorY(), 2) << bad;
    }
    feed(terminal, "\x1b[r");
    EXPECT_EQ(terminal.scrollTop(), 0);
}

// Private markers and intermediate bytes change what a final means; only the
// combinations with a meaning here act, the rest leave no trace.
TEST(TerminalParser, ForeignMarkedSequencesChangeNothing)
{
    const char* ignored[] = {
        "\x1b[>4;2m", // modifyOtherKeys
        "\x1b[?u", // keyboard-protocol query
        "\x1b[>1u",
        "\x1b[<u",
        "\x1b[=1;1u",
        "\x1b[?5A",
        "\x1b[>2H",
        "\x1b[?1;2r",
        "\x1b[?2s",
        "\x1b[>0q",
        "\x1b[2 q", // cursor style
        "\x1b[2 A", // scroll right, not cursor up
        "\x1b[1;3;3;3;1$r",
        "\x1b[!p",
    };
    for (const char* sequence : ignored) {
        TerminalEmulator terminal(10, 3);
        feed(terminal, "\x1b[1;31mab\x1b[2;3H");
        feed(terminal, sequence);
        feed(terminal, "c");
        EXPECT_EQ(screenLines(terminal), (Lines {"ab", "  c", ""})) << sequence + 1;
        EXPECT_EQ(cellAt(terminal, 2, 1).foreground, TerminalColor::palette(1)) << sequence + 1;
        EXPECT_EQ(int(cellAt(terminal, 2, 1).flags.raw), int(TerminalCellFlags::Bold)) << sequence + 1;
        EXPECT_EQ(terminal.scrollTop(), 0) << sequence + 1;
        EXPECT_FALSE(terminal.insertMode()) << sequence + 1;
    }

    // The marked forms that do mean something here.
    TerminalEmulator terminal(10, 3);
    QByteArray replies;
    terminal.onResponse = [&](const QByteArray& bytes) { replies += bytes; };
    feed(terminal, "abc\x1b[1;2H\x1b[?K\x1b[?25l\x1b[>c\x1b[?6n");
    EXPECT_EQ(screenLines(terminal)[0], "a");
    EXPECT_FALSE(terminal.cursorVisible());
    EXPECT_EQ(replies, QByteArray("\x1b[?6c\x1b[1;2R"));
}

TEST(TerminalParser, HugeParametersSaturateAndExtraParametersAreDropped)
{
    TerminalEmulator terminal(10, 3);
    feed(terminal, "\x1b[99999999999999999999999999;99999999999999999999999Hx");
    EXPECT_EQ(terminal.cursorY(), 2);
    EXPECT_EQ(terminal.cursorX(), 9);
    feed(terminal, "\x1b[99999999999999999999A\x1b[99999999999999999999D");
    EXPECT_EQ(terminal.cursorY(), 0);
    EXPECT_EQ(terminal.cursorX(), 0);

    // A sequence with endless parameters stays bounded and still ends.
    std::string many = "\x1b[";
    for (int i = 0; i < 100000; ++i)
        many += "1;";
    many += "4mz";
    feed(terminal, many);
    EXPECT_EQ(cellAt(terminal, 0, 0).character, U'z');
    EXPECT_EQ(int(cellAt(terminal, 0, 0).flags.raw),
        int(TerminalCellFlags::Bold)); // the trailing 4 was past the cap
}

TEST(TerminalParser, HugeScrollCountsFinishAndMatchSmallOnes)
{
    TerminalEmulator terminal(10, 3);
    terminal.setScrollbackLimit(5);
    feed(terminal, numberedLines(1, 3) + "\x1b[44m\x1b[65535S");
    EXPECT_EQ(terminal.scrollbackCount(), 5);
    EXPECT_EQ(terminal.droppedScrollbackLineCount(), 65535 - 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(terminal.scrollbackLine(i)[0], TerminalCell::erased(TerminalColor::palette(4)));
    EXPECT_EQ(screenLines(terminal), (Lines {"", "", ""}));

    // The same count on an exact small model: 8 scrolls with limit 5.
    TerminalEmulator small(10, 3);
    small.setScrollbackLimit(5);
    feed(small, numberedLines(1, 3) + "\x1b[44m\x1b[9S");
    EXPECT_EQ(small.droppedScrollbackLineCount(), 4);

    TerminalEmulator down(10, 3);
    feed(down, numberedLines(1, 3) + "\x1b[2;3r\x1b[99999999T");
    EXPECT_EQ(screenLines(down), (Lines {"1", "", ""}));
    EXPECT_EQ(down.scrollbackCount(), 0);
}

TEST(TerminalParser, RowsLeftAloneStayErasedThroughAnyNumberOfScreenClears)
{
    // Each count clears the whole screen; a row printed once before them
    // and never again must read as erased however many there were, as on a
    // screen cleared the plain way.
    for (const int clears : {65535, 65536, 65537}) {
        const auto stream = [&](const std::string& clear) {
            std::string bytes = "\x1b[3;2Hk\x1b[H";
            for (int i = 0; i < clears; ++i)
                bytes += "\x1b[4" + std::to_string(i % 8) + "m" + clear + "x\r";
            return bytes;
        };
        TerminalEmulator ours(4, 3);
        TerminalEmulator expected(4, 3);
        ours.setScrollbackLimit(0);
        expected.setScrollbackLimit(0);
        feed(ours, stream("\x1b[3S"));
        feed(expected, stream("\x1b[2J"));
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(ours.screenRow(row), expected.screenRow(row)) << clears << " clears, row " << row;
        const auto background = TerminalColor::palette(uint8_t((clears - 1) % 8));
        EXPECT_EQ(ours.screenRow(2), TerminalRow(4, TerminalCell::erased(background))) << clears << " clears";
        EXPECT_EQ(ours.droppedScrollbackLineCount(), 3 * clears);
    }
}

TEST(TerminalParser, RunsOfScrollsMatchScrollingOneLineAtATime)
{
    // Scroll counts in a row add up and run once; each result must be what
    // the same scrolls give one line at a time (ESC D on the bottom row,
    // ESC M on the top row).
    struct Step {
        std::string text; // printed or a control sequence
        char scroll = 0; // 'S' or 'T'
        int count = 0;
    };
    const std::vector<Step> steps = {{"1\r\n2\r\n3"}, {"\x1b[44m"}, {"", 'S', 7}, {"", 'S', 2}, {"\x1b[41m"},
        {"", 'S', 20}, {"x"}, {"", 'S', 1}, {"", 'T', 2}, {"", 'S', 4}, {"\x1b[m"}, {"", 'S', 9}, {"y"},
        {"", 'S', 1}, {"", 'S', 1}, {"\x1b[42m"}, {"", 'T', 1}, {"\x1b[43m"}, {"", 'T', 3}, {"\x1b[44m"},
        {"", 'T', 1}, {"", 'S', 8}, {"\x1b[45m"}, {"", 'S', 7}, {"\x1b[46m"}, {"", 'S', 8}, {"\x1b[47m"},
        {"", 'S', 2}, {"z"}, {"\x1b[41m"}, {"", 'S', 1}, {"\x1b[m"}};
    std::string batched;
    std::string reference;
    for (const Step& step : steps) {
        batched += step.text;
        reference += step.text;
        if (step.scroll == 0)
            continue;
        batched += "\x1b[" + std::to_string(step.count) + step.scroll;
        reference += step.scroll == 'S' ? "\x1b"
                                          "7\x1b[3H"
                                        : "\x1b"
                                          "7\x1b[1H";
        for (int i = 0; i < step.count; ++i)
            reference += step.scroll == 'S' ? "\x1b"
                                              "D"
                                            : "\x1b"
                                              "M";
        reference += "\x1b"
                     "8";
    }
    const auto expectSame = expectSameTerminal;
    for (const size_t chunk : {size_t(1), size_t(7), batched.size()}) {
        TerminalEmulator ours(6, 3);
        TerminalEmulator expected(6, 3);
        ours.setScrollbackLimit(5);
        expected.setScrollbackLimit(5);
        for (size_t at = 0; at < batched.size(); at += chunk)
            feed(ours, batched.substr(at, chunk));
        feed(expected, reference);
        const std::string when = "chunks of " + std::to_string(chunk);
        expectSame(ours, expected, when);
        // Growing takes lines back from the scroll-back, a lower limit drops them.
        ours.resize(6, 5);
        expected.resize(6, 5);
        expectSame(ours, expected, when + ", grown");
        ours.setScrollbackLimit(1);
        expected.setScrollbackLimit(1);
        expectSame(ours, expected, when + ", limited");
    }

    // Blank lines made by a huge count come back as cells when the screen
    // grows into the scroll-back.
    TerminalEmulator grown(6, 3);
    feed(grown, "a\x1b[44m\x1b[100S");
    grown.resize(6, 5);
    EXPECT_EQ(grown.screenRow(0), TerminalRow(6, TerminalCell::erased(TerminalColor::palette(4))));
}

TEST(TerminalParser, ScrollsAndLineFeedRunsMatchOneLineAtATime)
{
    // Scroll counts move the region once, a count that clears the whole
    // screen only marks it, line feeds in a row run as one step and text in
    // an erased row writes only its own cells; screens, wrapped flags, the
    // scroll-back and its dropped count must be what the same stream gives
    // one line and one character at a time, in every region, with counts
    // around the region's height and the limit.
    struct Config {
        int rows;
        int top; // 1-based region; 0 for the whole screen
        int bottom;
        int limit;
    };
    const Config configs[] = {{4, 0, 0, 3}, {4, 0, 0, 0}, {4, 0, 0, 50}, {5, 2, 4, 3}, {5, 1, 3, 3}};
    for (const Config& config : configs) {
        const int top = config.top != 0 ? config.top : 1;
        const int bottom = config.bottom != 0 ? config.bottom : config.rows;
        const int height = bottom - top + 1;
        std::string batched;
        std::string reference;
        const std::string esc = "\x1b";
        const auto text = [&](const std::string& piece) {
            batched += piece;
            for (const char c : piece)
                reference += c == '\n' ? esc + "D" : std::string(1, c);
        };
        const auto scrollRegion = [&](char final, int count, int regionTop, int regionBottom) {
            batched += "\x1b[" + std::to_string(count) + final;
            reference
                += esc + "7" + esc + "[" + std::to_string(final == 'S' ? regionBottom : regionTop) + "H";
            for (int i = 0; i < count; ++i)
                reference += esc + (final == 'S' ? "D" : "M");
            reference += esc + "8";
        };
        const auto scroll = [&](char final, int count) { scrollRegion(final, count, top, bottom); };
        const std::string region
            = config.top != 0 ? "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r" : "\x1b[r";
        if (config.top != 0)
            text("\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r");
        text("1\r\n2\r\n3\r\n4\r\n5\x1b[41m\n\n");
        // Runs of line feeds from above, inside and below the region.
        text("\x1b[Ha\n\n\n\n\n\n\nb\x1b[" + std::to_string(config.rows) + "Hc\n\n\x1b["
            + std::to_string(bottom - 1) + "Hd\r\n\r\n\r\n");
        for (const int count : {1, height - 1, height, height + config.limit - 1, height + config.limit,
                 height + config.limit + 2}) {
            text("\x1b[4" + std::to_string(count % 8) + "mx" + std::to_string(count));
            scroll('S', count);
            text("\r\n\n\n\n\x1b[44m\n\r\n\x0b\x0cy");
            scroll('T', count);
        }
        // Text into erased rows that held text: in the middle, then left
        // and right of it, over a wide character, in insert mode, partly
        // erased again.
        for (int row = 1; row <= config.rows; ++row)
            text("\x1b[" + std::to_string(row) + "H########");
        text("\x1b[43m");
        scroll('S', 2);
        text("\x1b[44m");
        scroll('S', height + config.limit);
        text("\x1b[2;5Hab\x1b[2;2Hc\x1b[2;4H\u6f22\x1b[2;3H\x1b[4hd\x1b[4l"
             "\x1b[1;7Hef\x1b[1;3H\x1b[1K"
             "\x1b[4;2Hi\x1b[4;5Hj\x1b[3;8Hgh");
        // A smaller region scrolls over those rows and back.
        text("\x1b[3;4r");
        scrollRegion('S', 1, 3, 4);
        scrollRegion('T', 1, 3, 4);
        text(region + "\x1b[42m");
        scroll('S', height);
        text("\x1b[" + std::to_string(bottom) + ";3Hq");
        // The alternate screen keeps its own erases and the main screen's.
        text("\x1b[?1049h\x1b[45mz\n\n\n\n\n\nw");
        scrollRegion('S', config.rows, 1, config.rows);
        text("v\x1b[46m");
        scrollRegion('T', config.rows + 1, 1, config.rows);
        text("u\x1b[?1049l\x1b[m\n\n\n\nend");

        const std::string name = "rows " + std::to_string(config.rows) + ", region " + std::to_string(top)
            + "-" + std::to_string(bottom) + ", limit " + std::to_string(config.limit);
        const auto feedOneAtATime = [](TerminalEmulator& terminal, const std::string& bytes) {
            terminal.feedText(QString::fromStdString(bytes));
        };
        TerminalEmulator expected(8, config.rows);
        expected.setScrollbackLimit(config.limit);
        feedOneAtATime(expected, reference);
        for (const size_t chunk : {size_t(1), size_t(7), batched.size()}) {
            TerminalEmulator ours(8, config.rows);
            ours.setScrollbackLimit(config.limit);
            for (size_t at = 0; at < batched.size(); at += chunk)
                feed(ours, batched.substr(at, chunk));
            const std::string when = name + ", chunks of " + std::to_string(chunk);
            expectSameTerminal(ours, expected, when);
            if (chunk != batched.size())
                continue;
            // Erased rows take the default background in new columns, lines
            // not read yet included; the new size takes erases of its own.
            // (Re-wrapping may leave the cursor anywhere: the text after
            // starts at the top.)
            TerminalEmulator resized(8, config.rows);
            resized.setScrollbackLimit(config.limit);
            feed(resized, batched);
            TerminalEmulator narrowed(8, config.rows);
            narrowed.setScrollbackLimit(config.limit);
            feedOneAtATime(narrowed, reference);
            for (TerminalEmulator* terminal : {&resized, &narrowed}) {
                terminal->resize(5, config.rows);
                terminal->resize(8, config.rows + 2);
            }
            expectSameTerminal(resized, narrowed, when + ", resized");
            const int rows = config.rows + 2;
            feed(resized, "\x1b[Hab\x1b[43m\x1b[" + std::to_string(rows) + "Scd\x1b[m\x1b[2;2He\x1b[2Sf");
            const auto scrolledOneAtATime = [&](int count) {
                std::string lines = esc + "7" + esc + "[" + std::to_string(rows) + "H";
                for (int i = 0; i < count; ++i)
                    lines += esc + "D";
                return lines + esc + "8";
            };
            feedOneAtATime(narrowed,
                "\x1b[Hab\x1b[43m" + scrolledOneAtATime(rows) + "cd\x1b[m\x1b[2;2He" + scrolledOneAtATime(2)
                    + "f");
            expectSameTerminal(resized, narrowed, when + ", resized and scrolled");
        }
    }
}

TEST(TerminalParser, EveryOperationRunsTheWaitingScrollsFirst)
{
    // A scroll waits for the next one to add up, but anything else that
    // happens to the screen runs it first: the screen, the scroll-back and a
    // bell's look at them must be what the same stream gives with each
    // scroll done one line at a time (the cursor kept with ?1048, so ESC 7
    // and ESC 8 stay the stream's own).
    const std::string esc = "\x1b";
    const auto oneAtATime = [&](char final, int count) {
        std::string lines = esc + "[?1048h" + esc + (final == 'S' ? "[3H" : "[1H");
        for (int i = 0; i < count; ++i)
            lines += esc + (final == 'S' ? "D" : "M");
        return lines + esc + "[?1048l";
    };
    const std::string operations[] = {"x", "\xC3\xA9\xE4\xB8\xAD", "\r\n", "\n", "\b", "\t", esc + "M",
        esc + "D", esc + "E", "\x1b[J", "\x1b[1J", "\x1b[2J", "\x1b[3J", "\x1b[K", "\x1b[2X", "\x1b[L",
        "\x1b[M", "\x1b[@", "\x1b[P", "\x1b[2;3r", "\x1b[?1049h", "\x1b[?1049h\x1b[?1049l", "\x1b[?47h",
        esc + "c", "\x07", "\x1b[3;4H", "\x1b[2A", "\x1b[5G", "\x1b[2T", "\x1b[41m", "\x1b[4h",
        esc + "7\x1b[3;3H" + esc + "8", "\x1b[?6h", "\x1b(0q", "\x0Eq\x0F", esc + "H\x1b[g"};
    const std::string setup = "\x1b[44m1\r\n2\r\n3\x1b[1;2H";
    for (const std::string& operation : operations) {
        for (const char final : {'S', 'T'}) {
            const std::string batched = setup + "\x1b[2" + final + operation + "\x1b[1Sz";
            const std::string reference = setup + oneAtATime(final, 2) + operation + oneAtATime('S', 1) + "z";
            std::vector<std::string> bells;
            std::vector<std::string> expectedBells;
            TerminalEmulator ours(6, 3);
            TerminalEmulator expected(6, 3);
            ours.setScrollbackLimit(5);
            expected.setScrollbackLimit(5);
            ours.onBell = [&] { bells.push_back(ours.serializeHistory(100).toStdString()); };
            expected.onBell = [&] { expectedBells.push_back(expected.serializeHistory(100).toStdString()); };
            feed(ours, batched);
            feed(expected, reference);
            const std::string when = testing::PrintToString(operation) + " after CSI 2 " + final;
            expectSameTerminal(ours, expected, when);
            EXPECT_EQ(bells, expectedBells) << when;
        }
    }
}

TEST(TerminalParser, TextBetweenScrollsThatClearTheScreenMatchesPrintingIt)
{
    // Text between scrolls that clear the screen is not printed when the
    // same chunk scrolls it out of the scroll-back again; every result must
    // be what the same stream gives read one character at a time (where
    // nothing is read ahead): on any cursor row, up to and over the right
    // edge, with counts around the limit, a colour change, a small scroll,
    // a bell that reads the scroll-back between the scrolls and chunks
    // ending between a scroll and its text.
    struct Config {
        int rows;
        int limit;
        int cursorRow; // 1-based
    };
    const Config configs[] = {{3, 5, 3}, {3, 5, 1}, {4, 0, 2}, {3, 12, 3}};
    const std::pair<int, std::string> items[]
        = {{3, "x"}, {4, "yz"}, {9, ""}, {3, "w"}, {20, "v"}, {3, "u"}, {3, "\x1b[44mt"}, {8, "ab"}, {5, "c"},
            {65535, "d"}, {3, "e"}, {6, "f\x07"}, {3, "gh"}, {3, "i"}, {3, "jklm"}, {4, "n\x1b[m\x1b[2S"},
            {3, "o"}, {3, "p\x1b[7C"}, {3, "q"}, {7, "r"}, {3, "s"}, {3, "end"}};
    for (const Config& config : configs) {
        std::string batched = "1\r\n2\r\n3\r\n4\r\n\x1b[" + std::to_string(config.cursorRow) + "Habc";
        for (const auto& [count, text] : items)
            batched += "\x1b[" + std::to_string(count) + "S" + text;
        const std::string& reference = batched;

        const std::string name = "rows " + std::to_string(config.rows) + ", limit "
            + std::to_string(config.limit) + ", cursor row " + std::to_string(config.cursorRow);
        std::vector<std::string> expectedBells;
        TerminalEmulator expected(8, config.rows);
        expected.setScrollbackLimit(config.limit);
        expected.onBell = [&] { expectedBells.push_back(expected.serializeHistory(100).toStdString()); };
        expected.feedText(QString::fromStdString(reference));
        for (const size_t chunk : {size_t(1), size_t(7), size_t(13), batched.size()}) {
            std::vector<std::string> bells;
            TerminalEmulator ours(8, config.rows);
            ours.setScrollbackLimit(config.limit);
            ours.onBell = [&] { bells.push_back(ours.serializeHistory(100).toStdString()); };
            for (size_t at = 0; at < batched.size(); at += chunk)
                feed(ours, batched.substr(at, chunk));
            const std::string when = name + ", chunks of " + std::to_string(chunk);
            expectSameTerminal(ours, expected, when);
            EXPECT_EQ(bells, expectedBells) << when;
        }
    }

    // On the edges, 8 x 3 with a limit of 5 and the cursor on the last row:
    // a text whose row stays as the oldest line or just leaves, one that
    // ends on the last column or just before it; a row below the region.
    const std::string edges[] = {
        "\x1b[3HA\x1b[3SB\x1b[3SC\x1b[4SD",
        "\x1b[3HA\x1b[3SB\x1b[4SC\x1b[4SD",
        "\x1b[3;6H\x1b[3SAB\x1b[9SC\x1b[9SD",
        "\x1b[3;6H\x1b[3SABC\x1b[9S\x1b[9S",
        "\x1b[3;6H\x1b[3SABC\x1b[9S\x1b[9SD\x1b[9SE",
        "\x1b[3;6H\x1b[3SA\x1b[9SBC\x1b[9S\x1b[9S",
        "\x1b[3;6H\x1b[3SA\x1b[9SBC\x1b[9S\x1b[9SD\x1b[9SE",
        "\x1b[1;2r\x1b[3H\x1b[3SA\x1b[9SB\x1b[9S\x1b[9S",
        "\x1b[3;6H\x1b[3SA\x1b[9SB\x1b[9SC\x1b[9SD",
    };
    for (const std::string& edge : edges) {
        TerminalEmulator ours(8, 3);
        TerminalEmulator expected(8, 3);
        ours.setScrollbackLimit(5);
        expected.setScrollbackLimit(5);
        feed(ours, edge);
        expected.feedText(QString::fromStdString(edge));
        expectSameTerminal(ours, expected, testing::PrintToString(edge));
    }
}

TEST(TerminalParser, LongRunsOfLineEndsMatchOneAtATime)
{
    // Line ends are counted many at a time; runs of every mix and length,
    // and the bytes just outside the range that must end a run.
    const std::string runs[] = {
        "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n",
        "\n\x0b\x0c\r\n\x0b\x0c\r\n\x0b\x0c\r",
        "\r\r\r\r\r\r\r\r\n",
        "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n",
        "\n\n\n\n\n\n\n\x0e\n\n\x0f\n\n\n\n\n\n\n",
        "\n\n\n\n\n\n\t\n\n\n\n\n\n\n\n\n\x09",
        "\r\r\n\n\r\r\n\n\x8a\n\n\n\n\n\n\n\n",
    };
    for (const std::string& run : runs) {
        const std::string stream = "ab" + run + "cd" + run + run.substr(3) + "e";
        TerminalEmulator bytes(6, 3);
        TerminalEmulator text(6, 3);
        feed(bytes, stream);
        text.feedText(QString::fromLatin1(stream.data(), qsizetype(stream.size())));
        EXPECT_EQ(bytes.scrollbackCount(), text.scrollbackCount()) << testing::PrintToString(run);
        EXPECT_EQ(bytes.cursorX(), text.cursorX()) << testing::PrintToString(run);
        EXPECT_EQ(bytes.cursorY(), text.cursorY()) << testing::PrintToString(run);
        EXPECT_EQ(screenLines(bytes), screenLines(text)) << testing::PrintToString(run);
    }
}

TEST(TerminalParser, UnterminatedStringsAreCutOffByCanSubAndEsc)
{
    const ScreenCase cases[] = {
        {"OSC cut by CAN",
            "a\x1b]0;never ends\x18"
            "b",
            {"ab", "", ""}, 2, 0},
        {"OSC cut by SUB",
            "a\x1b]8;;http://x\x1a"
            "b",
            {"ab", "", ""}, 2, 0},
        {"OSC cut by ESC starting CSI", "a\x1b]0;t\x1b[31mb", {"ab", "", ""}, 2, 0},
        {"DCS cut by CAN",
            "a\x1bPq#0;2;0;0;0\x18"
            "b",
            {"ab", "", ""}, 2, 0},
        {"APC cut by ESC ESC", "a\x1b_x\x1b\x1b[2Cb", {"a  b", "", ""}, 4, 0},
        {"CSI cut by CAN",
            "a\x1b[3\x18"
            "b",
            {"ab", "", ""}, 2, 0},
        {"CSI cut by ESC", "a\x1b[3\x1b[2Cb", {"a  b", "", ""}, 4, 0},
        {"charset designation cut by CAN", "\x1b(\x18q", {"q", "", ""}, 1, 0},
    };
    for (const ScreenCase& c : cases)
        expectScreen(c);

    TerminalEmulator terminal(10, 3);
    feed(terminal, "\x1b]0;t\x1b[31mb");
    EXPECT_EQ(cellAt(terminal, 0, 0).foreground, TerminalColor::palette(1));
}

TEST(TerminalParser, FeedTextRunsTheSameMachineWithoutTouchingPendingBytes)
{
    TerminalEmulator terminal(10, 3);
    feed(terminal, "\xC3");
    int updates = 0;
    terminal.onUpdate = [&] { ++updates; };
    terminal.feedText(u"x\x1b[1my\U0001F600\r\n");
    EXPECT_EQ(updates, 1);
    feed(terminal, "\xA9");
    EXPECT_EQ(screenLines(terminal), (Lines {"xy😀", "é", ""}));
    EXPECT_TRUE(cellAt(terminal, 1, 0).flags.has(TerminalCellFlags::Bold));
}

TEST(TerminalParser, BellCallsOnBellPerBel)
{
    TerminalEmulator terminal(10, 3);
    int bells = 0;
    terminal.onBell = [&] { ++bells; };
    feed(terminal, "\x07\x07\x1b]0;x\x07");
    EXPECT_EQ(bells, 2);
}

// feed() takes shortcuts for runs of ASCII, whole UTF-8 sequences and
// parameter digits; feedText() goes scalar by scalar. Both must leave the
// same state for any valid UTF-8 stream.
TEST(TerminalParser, FastPathsMatchScalarByScalarParsing)
{
    const char* const pieces[] = {"word ", "longer-text-run-", "é", "─", "😀", "\r\n", "\n", "\r", "\t", "\b",
        "\x1b[31m", "\x1b[0m", "\x1b[38;5;200;48;2;1;2;3m", "\x1b[4h", "\x1b[4l", "\x1b[?7l", "\x1b[?7h",
        "\x1b[3;5H", "\x1b[2K", "\x1b[L", "\x1b[2P", "\x1b(0", "\x1b(B", "\x1b]0;title\x07", "\x1b[?1049h",
        "\x1b[?1049l", "\x1bM",
        // Text printed into erased and scrolled-in rows on other backgrounds,
        // then changed around, cut and pushed to the scroll-back.
        "\x1b[44m", "\x1b[42m", "\x1b[49m", "\x1b[2S", "\x1b[30S", "\x1b[3T", "\x1b[8G", "\x1b[2G", "\x1b[3@",
        "\x1b[2X", "\x1b[K", "\x1b[1K", "\x1b[J", "\x1b[1J", "\x1b[M", "x", "\x1b[4;5r", "\x1b[r",
        // Runs of multi-byte text: wide characters at a row's end, marks and
        // joiners after a wrap, joined emoji, C1 scalars printed as text,
        // characters above the BMP on both sides of the width table's end.
        "漢字", "東京都の", "Ωμέγα λόγος", "\xCC\x81", "\u200D", "👨\u200D💻", "\xC2\x85", "ñ", "\U0001D400",
        "\U0001F9FF", "\U00020000", "\U0002FFFD"};
    const auto expectSame
        = [](const TerminalEmulator& bytes, const TerminalEmulator& text, const std::string& when) {
              ASSERT_EQ(bytes.lineCount(), text.lineCount()) << when;
              for (int line = 0; line < bytes.lineCount(); ++line) {
                  ASSERT_EQ(bytes.lineCells(line), text.lineCells(line)) << when << " line " << line;
                  ASSERT_EQ(bytes.lineWrapped(line), text.lineWrapped(line)) << when << " line " << line;
              }
              for (int row = 0; row < bytes.rows(); ++row)
                  ASSERT_EQ(bytes.alternateScreenRow(row), text.alternateScreenRow(row))
                      << when << " hidden row " << row;
              EXPECT_EQ(bytes.cursorX(), text.cursorX()) << when;
              EXPECT_EQ(bytes.cursorY(), text.cursorY()) << when;
              EXPECT_EQ(bytes.pendingWrap(), text.pendingWrap()) << when;
          };
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::string stream;
        for (int i = 0; i < 400; ++i)
            stream += pieces[random() % std::size(pieces)];
        TerminalEmulator bytes(12, 5);
        TerminalEmulator text(12, 5);
        bytes.setScrollbackLimit(8);
        text.setScrollbackLimit(8);
        // Each half goes in its own chunk: the cut can fall inside a row.
        const size_t half = stream.size() / 2;
        feed(bytes, stream.substr(0, half));
        feed(bytes, stream.substr(half));
        text.feedText(QString::fromStdString(stream));
        const std::string when = "round " + std::to_string(round);
        expectSame(bytes, text, when);
        // Rows read or not, partly printed ones keep their erased cells
        // through a resize and a lower limit.
        feed(bytes, "\x1b[46m\x1b[9Sab\x1b[3Gc");
        text.feedText(QStringLiteral("\x1b[46m\x1b[9Sab\x1b[3Gc"));
        bytes.resize(7, 4);
        text.resize(7, 4);
        bytes.resize(14, 7);
        text.resize(14, 7);
        bytes.setScrollbackLimit(3);
        text.setScrollbackLimit(3);
        expectSame(bytes, text, when + ", resized");
    }
}
