// The terminal emulator, differentially: the same output fed whole, in
// pieces the input chooses, and (for short inputs) one byte at a time must
// leave equal screens, cursors, modes, scroll-back and counts. The parser's
// shortcuts (runs of plain text, merged scrolls, text scrolled out unseen,
// rows written only in part) are exactly what depends on chunk boundaries.
//
// Input: columns, rows, scroll-back limit and the seed of the piece sizes,
// then the output itself in segments. A segment ends at the bytes FF FE,
// after which two bytes give the size the terminal is resized to and one
// byte a new scroll-back limit (0xFF: unchanged).
//
// Run with -len_control=0, or libFuzzer keeps the inputs too short to scroll.
#include "FuzzInput.h"

#include "terminal/TerminalEmulator.h"

#include <QByteArray>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace
{

struct Fed {
    std::unique_ptr<TerminalEmulator> emulator;
    QByteArray responses;
    int bells = 0;
};

Fed makeEmulator(int columns, int rows, int scrollbackLimit)
{
    Fed fed;
    fed.emulator = std::make_unique<TerminalEmulator>(columns, rows);
    fed.emulator->setScrollbackLimit(scrollbackLimit);
    QByteArray* responses = &fed.responses;
    int* bells = &fed.bells;
    fed.emulator->onResponse = [responses](const QByteArray& bytes) { responses->append(bytes); };
    fed.emulator->onBell = [bells] { ++*bells; };
    return fed;
}

int scrollbackLimitFor(uint8_t choice)
{
    // Small limits scroll lines out (and drop them) after a few rows.
    return choice < 200 ? choice % 40 : TerminalEmulator::kDefaultScrollbackLimit;
}

// Between segments only the newest scroll-back lines are compared (a full
// scroll-back is ten thousand lines); at the end, all of them and the saved
// history text.
void checkEqual(const Fed& a, const Fed& b, bool complete)
{
    const TerminalEmulator& x = *a.emulator;
    const TerminalEmulator& y = *b.emulator;
    FUZZ_CHECK(x.columns() == y.columns());
    FUZZ_CHECK(x.rows() == y.rows());
    FUZZ_CHECK(x.usingAlternateScreen() == y.usingAlternateScreen());
    FUZZ_CHECK(x.lineCount() == y.lineCount());
    for (int i = complete ? 0 : std::max(0, x.lineCount() - x.rows() - 50); i < x.lineCount(); ++i) {
        FUZZ_CHECK(x.lineCells(i) == y.lineCells(i));
        FUZZ_CHECK(x.lineWrapped(i) == y.lineWrapped(i));
    }
    for (int row = 0; row < x.rows(); ++row) {
        FUZZ_CHECK(x.screenRow(row) == y.screenRow(row));
        FUZZ_CHECK(x.screenWrapped(row) == y.screenWrapped(row));
        FUZZ_CHECK(x.alternateScreenRow(row) == y.alternateScreenRow(row));
        FUZZ_CHECK(x.alternateWrapped(row) == y.alternateWrapped(row));
    }
    FUZZ_CHECK(x.scrollbackCount() == y.scrollbackCount());
    for (int i = complete ? 0 : std::max(0, x.scrollbackCount() - 50); i < x.scrollbackCount(); ++i) {
        FUZZ_CHECK(x.scrollbackLine(i) == y.scrollbackLine(i));
        FUZZ_CHECK(x.scrollbackWrapped(i) == y.scrollbackWrapped(i));
    }
    FUZZ_CHECK(x.droppedScrollbackLineCount() == y.droppedScrollbackLineCount());
    FUZZ_CHECK(x.scrollbackLimit() == y.scrollbackLimit());

    FUZZ_CHECK(x.cursorX() == y.cursorX());
    FUZZ_CHECK(x.cursorY() == y.cursorY());
    FUZZ_CHECK(x.cursorVisible() == y.cursorVisible());
    FUZZ_CHECK(x.cursorStyle() == y.cursorStyle());
    FUZZ_CHECK(x.applicationCursorKeys() == y.applicationCursorKeys());
    FUZZ_CHECK(x.bracketedPaste() == y.bracketedPaste());
    FUZZ_CHECK(x.autowrap() == y.autowrap());
    FUZZ_CHECK(x.originMode() == y.originMode());
    FUZZ_CHECK(x.insertMode() == y.insertMode());
    FUZZ_CHECK(x.pendingWrap() == y.pendingWrap());
    FUZZ_CHECK(x.scrollTop() == y.scrollTop());
    FUZZ_CHECK(x.scrollBottom() == y.scrollBottom());
    FUZZ_CHECK(x.currentForeground() == y.currentForeground());
    FUZZ_CHECK(x.currentBackground() == y.currentBackground());
    FUZZ_CHECK(x.currentFlags() == y.currentFlags());
    FUZZ_CHECK(x.savedCursor() == y.savedCursor());
    FUZZ_CHECK(x.savedMainCursor() == y.savedMainCursor());
    FUZZ_CHECK(x.charsetG0() == y.charsetG0());
    FUZZ_CHECK(x.charsetG1() == y.charsetG1());
    FUZZ_CHECK(x.activeCharsetIsG1() == y.activeCharsetIsG1());
    FUZZ_CHECK(x.parserState() == y.parserState());
    FUZZ_CHECK(x.tabStops() == y.tabStops());
    FUZZ_CHECK(a.responses == b.responses);
    FUZZ_CHECK(a.bells == b.bells);
    if (complete)
        FUZZ_CHECK(x.serializeHistory(200) == y.serializeHistory(200));
}

// Every cursor and region on the screen, whatever was fed.
void checkBounds(const TerminalEmulator& terminal)
{
    FUZZ_CHECK(terminal.cursorX() >= 0 && terminal.cursorX() < terminal.columns());
    FUZZ_CHECK(terminal.cursorY() >= 0 && terminal.cursorY() < terminal.rows());
    FUZZ_CHECK(terminal.scrollTop() >= 0 && terminal.scrollTop() <= terminal.scrollBottom());
    FUZZ_CHECK(terminal.scrollBottom() < terminal.rows());
    FUZZ_CHECK(terminal.scrollbackCount() <= terminal.scrollbackLimit());
    for (int row = 0; row < terminal.rows(); ++row)
        FUZZ_CHECK(int(terminal.screenRow(row).size()) == terminal.columns());
}

// Splits `data` at FF FE: the segments, and what follows each marker.
struct Segment {
    std::string_view output;
    int columns = 0; // 0: no resize after it
    int rows = 0;
    int scrollbackLimit = -1; // -1: unchanged
};

std::vector<Segment> segmentsOf(std::string_view data)
{
    std::vector<Segment> segments;
    for (;;) {
        const size_t marker = data.find("\xFF\xFE");
        if (marker == std::string_view::npos) {
            segments.push_back({data});
            return segments;
        }
        Segment segment {data.substr(0, marker)};
        data.remove_prefix(marker + 2);
        const auto take = [&data]() -> uint8_t {
            if (data.empty())
                return 0;
            const auto value = uint8_t(data.front());
            data.remove_prefix(1);
            return value;
        };
        segment.columns = 1 + take() % 100;
        segment.rows = 1 + take() % 40;
        const uint8_t limit = take();
        segment.scrollbackLimit = limit == 0xFF ? -1 : scrollbackLimitFor(limit);
        segments.push_back(segment);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FuzzCpuTimeLimit cpuTimeLimit;
    if (size > 64 * 1024)
        return 0;
    FuzzInput input(data, size);
    const int columns = 1 + input.byte() % 100;
    const int rows = 1 + input.byte() % 40;
    const int scrollbackLimit = scrollbackLimitFor(input.byte());
    uint32_t pieceSeed = input.word() | 1u;
    const size_t maxPiece = 1 + input.byte() % 64;
    const std::string_view output = input.rest();
    const bool byteWise = output.size() <= 4096;

    Fed whole = makeEmulator(columns, rows, scrollbackLimit);
    Fed pieces = makeEmulator(columns, rows, scrollbackLimit);
    Fed bytes = makeEmulator(columns, rows, byteWise ? scrollbackLimit : 0);

    for (const Segment& segment : segmentsOf(output)) {
        const std::string_view text = segment.output;
        whole.emulator->feed(QByteArrayView(text.data(), qsizetype(text.size())));
        for (size_t at = 0; at < text.size();) {
            pieceSeed ^= pieceSeed << 13;
            pieceSeed ^= pieceSeed >> 17;
            pieceSeed ^= pieceSeed << 5;
            const size_t length = std::min(text.size() - at, 1 + pieceSeed % maxPiece);
            pieces.emulator->feed(QByteArrayView(text.data() + at, qsizetype(length)));
            at += length;
        }
        if (byteWise) {
            for (const char byte : text)
                bytes.emulator->feed(QByteArrayView(&byte, 1));
        }
        checkBounds(*whole.emulator);
        checkEqual(whole, pieces, false);
        if (byteWise)
            checkEqual(whole, bytes, false);

        for (Fed* fed : {&whole, &pieces, &bytes}) {
            if (segment.columns > 0)
                fed->emulator->resize(segment.columns, segment.rows);
            if (segment.scrollbackLimit >= 0)
                fed->emulator->setScrollbackLimit(segment.scrollbackLimit);
        }
    }
    checkBounds(*whole.emulator);
    checkEqual(whole, pieces, true);
    if (byteWise)
        checkEqual(whole, bytes, true);
    return 0;
}
