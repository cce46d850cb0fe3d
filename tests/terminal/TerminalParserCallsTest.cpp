// The parser alone, against a handler that writes down every call: byte
// streams and the calls they make, the same calls however a stream is cut
// into chunks, and the same calls from the text path as from the byte path.
#include "terminal/TerminalParser.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;
using Calls = std::vector<std::string>;

namespace
{

std::string colorName(TerminalColor color)
{
    if (color.isPalette())
        return "palette " + std::to_string(color.paletteIndex());
    if (color.isRgb())
        return "rgb " + std::to_string(color.red) + "," + std::to_string(color.green) + ","
            + std::to_string(color.blue);
    return color == TerminalColor::defaultForeground() ? "default fg" : "default bg";
}

// Writes each call down as one line. Printed characters in a row make one
// "print" line (ASCII as is, anything else as <U+XXXX>); carriage returns
// and line feeds in a row make one "line ends" line, since the parser
// reports a run of them in one go.
class RecordingHandler : public TerminalHandler
{
public:
    Calls take()
    {
        closeLineEnds();
        return std::exchange(calls, {});
    }

    void print(char32_t scalar) override
    {
        closeLineEnds();
        if (calls.empty() || !calls.back().starts_with("print "))
            calls.push_back("print ");
        if (scalar >= 0x20 && scalar < 0x7F) {
            calls.back() += char(scalar);
        } else {
            char name[16];
            std::snprintf(name, sizeof name, "<U+%04X>", unsigned(scalar));
            calls.back() += name;
        }
    }
    void carriageReturn() override { pendingCarriageReturn = true; }
    void lineFeed(int count) override
    {
        ASSERT_GT(count, 0);
        pendingLineFeeds += count;
    }

    void bell() override { record("bell"); }
    void backspace() override { record("backspace"); }
    void horizontalTab() override { record("tab"); }
    void reverseIndex() override { record("reverseIndex"); }
    void useCharsetG1(bool g1) override { record(g1 ? "shift out" : "shift in"); }
    void designateCharset(int slot, Charset charset) override
    {
        record("G" + std::to_string(slot) + (charset == Charset::DecSpecial ? " special" : " ascii"));
    }
    void saveCursor() override { record("saveCursor"); }
    void restoreCursor() override { record("restoreCursor"); }
    void setTabStop() override { record("setTabStop"); }
    void fullReset() override { record("fullReset"); }
    void cursorUp(int count) override { record("up", count); }
    void cursorDown(int count) override { record("down", count); }
    void cursorForward(int count) override { record("forward", count); }
    void cursorBackward(int count) override { record("backward", count); }
    void cursorNextLine(int count) override { record("nextLine", count); }
    void cursorPreviousLine(int count) override { record("previousLine", count); }
    void cursorToColumn(int column) override { record("column", column); }
    void cursorToRow(int row) override { record("row", row); }
    void setCursorPosition(int column, int row) override { record("position", column, row); }
    void setCursorStyle(CursorStyle style) override
    {
        record(style == CursorStyle::Block        ? "cursor block"
                : style == CursorStyle::Underline ? "cursor underline"
                                                  : "cursor bar");
    }
    void eraseInDisplay(int mode) override { record("eraseInDisplay", mode); }
    void eraseInLine(int mode) override { record("eraseInLine", mode); }
    void eraseCharacters(int count) override { record("eraseCharacters", count); }
    void insertLines(int count) override { record("insertLines", count); }
    void deleteLines(int count) override { record("deleteLines", count); }
    void insertCharacters(int count) override { record("insertCharacters", count); }
    void deleteCharacters(int count) override { record("deleteCharacters", count); }
    void scrollUpLines(int count) override { record("scrollUp", count); }
    void scrollDownLines(int count) override { record("scrollDown", count); }
    void setScrollRegion(int top, int bottom) override { record("region", top, bottom); }
    void clearTabStop() override { record("clearTabStop"); }
    void clearAllTabStops() override { record("clearAllTabStops"); }
    void setMode(int mode, bool privateMode, bool set) override
    {
        record((privateMode ? "mode ?" : "mode ") + std::to_string(mode) + (set ? " set" : " reset"));
    }
    void reportDeviceStatus(int kind) override { record("status", kind); }
    void reportDeviceAttributes() override { record("attributes"); }
    void resetRendition() override { record("sgr reset"); }
    void setRenditionFlags(uint8_t flags) override { record("flags set", flags); }
    void clearRenditionFlags(uint8_t flags) override { record("flags clear", flags); }
    void setForeground(TerminalColor color) override { record("fg " + colorName(color)); }
    void setBackground(TerminalColor color) override { record("bg " + colorName(color)); }

protected:
    void record(const std::string& call)
    {
        closeLineEnds();
        calls.push_back(call);
    }
    void record(const std::string& call, int value) { record(call + " " + std::to_string(value)); }
    void record(const std::string& call, int a, int b)
    {
        record(call + " " + std::to_string(a) + "," + std::to_string(b));
    }

private:
    void closeLineEnds()
    {
        if (!pendingCarriageReturn && pendingLineFeeds == 0)
            return;
        std::string line = "line ends";
        if (pendingCarriageReturn)
            line += " CR";
        if (pendingLineFeeds > 0)
            line += " LF " + std::to_string(pendingLineFeeds);
        calls.push_back(line);
        pendingCarriageReturn = false;
        pendingLineFeeds = 0;
    }

    Calls calls;
    bool pendingCarriageReturn = false;
    int pendingLineFeeds = 0;
};

Calls callsOf(const std::vector<std::string>& chunks, TerminalParser::State* state = nullptr)
{
    TerminalParser parser;
    RecordingHandler handler;
    for (const std::string& chunk : chunks)
        parser.feed(QByteArrayView(chunk.data(), qsizetype(chunk.size())), handler);
    if (state)
        *state = parser.state();
    return handler.take();
}

struct CallsCase {
    std::string input;
    Calls calls;
};

const CallsCase kCases[] = {
    // Text, C0 controls and line ends.
    {"ab\r\ncd\n\n\r", {"print ab", "line ends CR LF 1", "print cd", "line ends CR LF 2"}},
    {"a\x00\x7F\x01\x1C"
     "b"s,
        {"print ab"}},
    {"\x07\x08\x09\x0B\x0C", {"bell", "backspace", "tab", "line ends LF 2"}},
    {"\x0E\x1B(0\x1B)B\x1B*0q\x1B+Aq\x0F", {"shift out", "G0 special", "G1 ascii", "print qq", "shift in"}},
    // UTF-8: whole, ill-formed, a surrogate, an overlong form, C1 code
    // points (printed, not controls) and a raw C1 byte (ill-formed).
    {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {"print <U+00E9><U+4E2D><U+1F600>"}},
    {"\xC3"
     "A\x80\xC3\xFF"
     "B",
        {"print <U+FFFD>A<U+FFFD><U+FFFD><U+FFFD>B"}},
    {"\xED\xA0\x80\xC1\x81", {"print <U+FFFD>A"}},
    {"\xC2\x9B"
     "2J\x9B"
     "2J",
        {"print <U+009B>2J<U+FFFD>2J"}},
    {"\xF8\x88\x80\x80\x80"
     "a",
        {"print <U+FFFD><U+FFFD><U+FFFD><U+FFFD><U+FFFD>a"}},
    // Escape sequences; an unknown one ends at its character, a second ESC
    // starts over.
    {"\x1B"
     "7\x1B"
     "8\x1BH\x1BM\x1B"
     "c",
        {"saveCursor", "restoreCursor", "setTabStop", "reverseIndex", "fullReset"}},
    {"\x1B"
     "D",
        {"line ends LF 1"}},
    {"\x1B"
     "E",
        {"line ends CR LF 1"}},
    {"\x1B=x\x1B#8\x1B\x1B[2J", {"print x8", "eraseInDisplay 2"}},
    // Cursor sequences, counts (0 counts as 1) and positions from 0.
    {"\x1B[5;10H\x1B[H\x1B[0;0f\x1B[;H\x1B[7d\x1B[3G\x1B[`",
        {"position 9,4", "position 0,0", "position 0,0", "position 0,0", "row 6", "column 2", "column 0"}},
    {"\x1B[A\x1B[0B\x1B[3C\x1B[2D\x1B[4E\x1B[F\x1B[2a\x1B[2e",
        {"up 1", "down 1", "forward 3", "backward 2", "nextLine 4", "previousLine 1", "forward 2", "down 2"}},
    {"\x1B[J\x1B[1K\x1B[X\x1B[3L\x1B[M\x1B[2P\x1B[@\x1B[4S\x1B[T",
        {"eraseInDisplay 0", "eraseInLine 1", "eraseCharacters 1", "insertLines 3", "deleteLines 1",
            "deleteCharacters 2", "insertCharacters 1", "scrollUp 4", "scrollDown 1"}},
    {"\x1B[5r\x1B[r\x1B[2;9r\x1B[g\x1B[3g\x1B[s\x1B[u",
        {"region 5,0", "region 0,0", "region 2,9", "clearTabStop", "clearAllTabStops", "saveCursor",
            "restoreCursor"}},
    // Bounds: values saturate, parameters past the 32nd are dropped.
    {"\x1B[99999999A\x1B[70000;1H", {"up 65535", "position 0,65534"}},
    {"\x1B[" + std::string(33, ';') + "4m\x1B[" + std::string(40, ';') + "m",
        [] {
            Calls calls(64, "sgr reset");
            return calls;
        }()},
    {[] {
         std::string many = "\x1B[";
         for (int i = 0; i < 40; ++i)
             many += i < 32 ? "22;" : "4;";
         return many + "m";
     }(),
        Calls(32, "flags clear 3")},
    // Rendition: resets, flags, 8, 16, 256 and direct colours, colon forms.
    {"\x1B[m\x1B[1;2;3;4;7;8;9m\x1B[22;23;24;27;28;29;39;49m",
        {"sgr reset", "flags set 1", "flags set 2", "flags set 4", "flags set 8", "flags set 16",
            "flags set 64", "flags set 32", "flags clear 3", "flags clear 4", "flags clear 8",
            "flags clear 16", "flags clear 64", "flags clear 32", "fg default fg", "bg default bg"}},
    {"\x1B[31;42;95;107m", {"fg palette 1", "bg palette 2", "fg palette 13", "bg palette 15"}},
    {"\x1B[38;5;196;48;2;1;2;300m\x1B[38;5m\x1B[48;2;1;2m",
        {"fg palette 196", "bg rgb 1,2,255", "flags set 2", "flags set 1", "flags set 2"}},
    {"\x1B[38:2::10:20:30m\x1B[48:2:1:2:3m\x1B[38:5:9m\x1B[4:0m\x1B[4:3m\x1B[58:2::1:2:3m\x1B[1;2:3m",
        {"fg rgb 10,20,30", "bg rgb 1,2,3", "fg palette 9", "flags clear 8", "flags set 8", "flags set 1"}},
    // Modes, reports and markers: only '?' makes a mode private; markers
    // that mean nothing here, and intermediate bytes, drop the sequence.
    {"\x1B[?25;1049l\x1B[4h\x1B[>4h\x1B[?h",
        {"mode ?25 reset", "mode ?1049 reset", "mode 4 set", "mode 4 set", "mode ?0 set"}},
    {"\x1B[6n\x1B[?6n\x1B[>6n\x1B[c\x1B[>c\x1B[?J\x1B[>J",
        {"status 6", "status 6", "attributes", "attributes", "eraseInDisplay 0"}},
    {"\x1B[>4;2m\x1B[?u\x1B[?r\x1B[2 @\x1B[1$r\x1B[?5 q", {}},
    {"\x1B[ q\x1B[2 q\x1B[3 q\x1B[6 q\x1B[7 q",
        {"cursor block", "cursor block", "cursor underline", "cursor bar"}},
    // A control ends a control sequence and is not executed; an ESC
    // abandons it and begins a new one.
    {"\x1B[1\r2J", {"print 2J"}},
    {"\x1B[1\x1B[2J", {"eraseInDisplay 2"}},
    // Strings are discarded up to their end: BEL (OSC only), ST, CAN, SUB,
    // or an ESC that begins something else.
    {"\x1B]0;title\x07"
     "a\x1B]0;title\x1B\\b",
        {"print ab"}},
    {"\x1BPq\x07#1\x1B\\c\x1BXsos\x18"
     "d\x1B^pm\x1A"
     "e\x1B_apc\x1B[2Jf",
        {"print cde", "eraseInDisplay 2", "print f"}},
    {"\x1B]0;t\x1B\x1B[K", {"eraseInLine 0"}},
};

} // namespace

TEST(TerminalParserCalls, ByteStreamsMakeTheseCalls)
{
    for (const CallsCase& c : kCases) {
        TerminalParser::State state;
        EXPECT_EQ(callsOf({c.input}, &state), c.calls) << testing::PrintToString(c.input);
        EXPECT_EQ(state, TerminalParser::State::Ground) << testing::PrintToString(c.input);
    }
}

TEST(TerminalParserCalls, ChunksCutAnywhereMakeTheSameCalls)
{
    // UTF-8 sequences, escape and control sequences and strings split
    // between chunks: every cut into two chunks, and one byte a chunk.
    for (const CallsCase& c : kCases) {
        for (size_t cut = 1; cut < c.input.size(); ++cut)
            EXPECT_EQ(callsOf({c.input.substr(0, cut), c.input.substr(cut)}), c.calls)
                << testing::PrintToString(c.input) << " cut at " << cut;
        std::vector<std::string> bytes;
        for (const char byte : c.input)
            bytes.push_back(std::string(1, byte));
        EXPECT_EQ(callsOf(bytes), c.calls) << testing::PrintToString(c.input) << " a byte at a time";
    }
}

TEST(TerminalParserCalls, TextPathMakesTheSameCallsAsBytes)
{
    // feedText reads scalars one at a time through the state machine, with
    // none of the byte paths: the same calls for text that is valid UTF-8.
    for (const CallsCase& c : kCases) {
        const QString text = QString::fromUtf8(c.input);
        if (text.toUtf8() != QByteArray::fromStdString(c.input))
            continue;
        TerminalParser parser;
        RecordingHandler handler;
        parser.feedText(text, handler);
        EXPECT_EQ(handler.take(), c.calls) << testing::PrintToString(c.input);
    }
}

TEST(TerminalParserCalls, UnfinishedInputWaitsForTheNextChunk)
{
    // A chunk may end inside anything; nothing is called for it until the
    // next chunk finishes it, and the parser says where it is.
    const struct {
        std::string input;
        TerminalParser::State state;
    } cases[] = {
        {"\xE4\xB8", TerminalParser::State::Ground},
        {"\x1B", TerminalParser::State::Escape},
        {"\x1B(", TerminalParser::State::EscapeIntermediate},
        {"\x1B[?12;3", TerminalParser::State::Csi},
        {"\x1B]0;ti", TerminalParser::State::Osc},
        {"\x1B]0;ti\x1B", TerminalParser::State::OscEscape},
        {"\x1BPdata", TerminalParser::State::ConsumeUntilST},
        {"\x1BPdata\x1B", TerminalParser::State::ConsumeUntilSTEscape},
    };
    for (const auto& c : cases) {
        TerminalParser::State state;
        EXPECT_EQ(callsOf({c.input}, &state), Calls {}) << testing::PrintToString(c.input);
        EXPECT_EQ(state, c.state) << testing::PrintToString(c.input);
    }
}

namespace
{

// Reads every text offered between scrolls and takes the first `take`.
class ReadingAheadHandler : public RecordingHandler
{
public:
    explicit ReadingAheadHandler(int toTake)
        : toTake(toTake)
    {
    }
    bool readsAheadAtText() const override { return true; }
    TextsTaken takeTextsBetweenScrolls(TerminalScrollTexts& texts) override
    {
        std::string line = "texts " + std::to_string(texts.length(0));
        while (texts.readNext())
            line += " | " + std::to_string(texts.scrollBefore(texts.count() - 1)) + " "
                + std::to_string(texts.length(texts.count() - 1));
        record(line);
        return {std::min(toTake, texts.count()), texts.count()};
    }

private:
    int toTake;
};

} // namespace

TEST(TerminalParserCalls, TextsBetweenScrollsAreOfferedOnceAndTheRestReadAsUsual)
{
    // The texts between plain scrolls up are read ahead up to anything
    // else (counts saturate); after the texts a handler takes, the next
    // scroll is read as usual, and no text already looked at is offered
    // again. The last offer is taken whole, the scroll between its texts
    // with it.
    const std::string input = "ab\x1B[30Scde\x1B[99999999S\x1B[7Sf\x1B[2Xgh\x1B[4S";
    TerminalParser parser;
    ReadingAheadHandler handler(2);
    parser.feed(QByteArrayView(input.data(), qsizetype(input.size())), handler);
    EXPECT_EQ(handler.take(),
        (Calls {"texts 2 | 30 3 | 65535 0 | 7 1", "scrollUp 65535", "scrollUp 7", "print f",
            "eraseCharacters 2", "texts 2 | 4 0"}));

    // At most TerminalScrollTexts::kMaxTexts texts are read at once.
    std::string many = "x";
    for (int i = 0; i < 200; ++i)
        many += "\x1B[9Sy";
    ReadingAheadHandler counting(0);
    parser.feed(QByteArrayView(many.data(), qsizetype(many.size())), counting);
    const Calls calls = counting.take();
    ASSERT_FALSE(calls.empty());
    int offered = 1;
    for (const char c : calls[0])
        offered += c == '|';
    EXPECT_EQ(offered, TerminalScrollTexts::kMaxTexts);
}
