// The byte parser: UTF-8 decoding across chunks, the state machine over
// Unicode scalars, C0 controls, escape sequences and control sequences.
//
// Bounds the child cannot push past: a control sequence keeps at most
// kMaxParameters parameters, each saturating at kMaxParameterValue; scroll
// counts stop once the result can no longer change; a string (OSC, DCS, SOS,
// PM, APC) that never ends is cut off by CAN, SUB or an ESC that does not
// start its terminator, so it cannot swallow all later output.
#include "terminal/TerminalEmulator.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace
{

constexpr char32_t kBel = 0x07;
constexpr char32_t kCan = 0x18;
constexpr char32_t kSub = 0x1A;
constexpr char32_t kEsc = 0x1B;

bool cancelsSequence(char32_t scalar)
{
    return scalar == kCan || scalar == kSub;
}

// The end of the run of printable ASCII (0x20-0x7E) starting at `bytes`,
// eight bytes at a time while no byte in a word leaves that range.
const uint8_t* printableAsciiRunEnd(const uint8_t* bytes, const uint8_t* end)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highBits = 0x8080808080808080ull;
    while (end - bytes >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        const uint64_t belowSpace = (word - ones * 0x20) & ~word & highBits;
        const uint64_t delOrHigh = ((word + ones) | word) & highBits;
        if ((belowSpace | delOrHigh) != 0)
            break;
        bytes += 8;
    }
    while (bytes < end && *bytes >= 0x20 && *bytes < 0x7F)
        ++bytes;
    return bytes;
}

// Reads line ends (0x0A-0x0D) from `bytes` on, eight at a time while a
// whole word holds nothing else; adds the line feeds (all but CR) to
// `lineFeeds` and notes a CR. Returns where it stopped.
const uint8_t* lineEndRunEnd(const uint8_t* bytes, const uint8_t* end, int& lineFeeds, bool& carriageReturn)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highBits = 0x8080808080808080ull;
    constexpr uint64_t lowBits = ~highBits;
    while (end - bytes >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        // Per byte, `from` has its high bit set for 0x0A-0x89 and `past` for
        // 0x0E-0x8D; a byte from 0x8A up carries into the next one but fails
        // itself, so the whole word fails.
        const uint64_t from = word + ones * (0x80 - 0x0A);
        const uint64_t past = word + ones * (0x80 - 0x0E);
        if ((from & ~past & highBits) != highBits)
            break;
        const uint64_t notCR = word ^ (ones * 0x0D);
        const int carriageReturns = 8 - std::popcount((((notCR & lowBits) + lowBits) | notCR) & highBits);
        lineFeeds += 8 - carriageReturns;
        carriageReturn = carriageReturn || carriageReturns != 0;
        bytes += 8;
    }
    return bytes;
}

// "ESC [ count S" followed by a run of printable ASCII, as read ahead by
// TerminalEmulator::skipHiddenText.
struct ScrollAndText {
    int count = 0;
    const uint8_t* text = nullptr;
    const uint8_t* textEnd = nullptr;
};

// Reads a scroll up with a plain count (saturating like any parameter) and
// the text after it from `bytes` on; false when the bytes hold anything
// else or end inside the sequence.
bool readScrollAndText(const uint8_t* bytes, const uint8_t* end, ScrollAndText& item)
{
    if (end - bytes < 4 || bytes[0] != 0x1B || bytes[1] != '[' || bytes[2] < '0' || bytes[2] > '9')
        return false;
    int count = 0;
    const uint8_t* at = bytes + 2;
    for (; at < end && *at >= '0' && *at <= '9'; ++at)
        count = std::min(count * 10 + (*at - '0'), TerminalEmulator::kMaxParameterValue);
    if (at == end || *at != 'S')
        return false;
    item.count = count;
    item.text = at + 1;
    item.textEnd = printableAsciiRunEnd(item.text, end);
    return true;
}

} // namespace

const uint8_t* TerminalEmulator::skipHiddenText(
    const uint8_t* bytes, const uint8_t* end, const uint8_t*& scannedTo)
{
    // Text between scrolls that each clear the whole screen is printed on
    // the cursor's row and never seen again once at least the scroll-back's
    // limit of lines goes in after its row. Such a text only moves the
    // cursor, and the scrolls around it add up as if it were not there. The
    // texts read here stay on one background and one row and keep the
    // cursor off the last column, so nothing else can happen to them.
    if (m_usingAlternateScreen || m_scrollTop != 0 || m_scrollBottom != m_rows - 1 || m_pendingWrap
        || pendingScrollDown != 0 || pendingScrollBackground != m_currentBackground)
        return bytes;
    constexpr int kMaxItems = 128;
    // Per text: the scroll before it (none before the first) and where the
    // text and the cursor end.
    std::array<int, kMaxItems> counts;
    std::array<const uint8_t*, kMaxItems> textEnds;
    std::array<int, kMaxItems> cursorEnds;
    counts[0] = 0;
    textEnds[0] = printableAsciiRunEnd(bytes, end);
    cursorEnds[0] = m_cursorX + int(textEnds[0] - bytes);
    if (cursorEnds[0] >= m_columns)
        return bytes;
    int items = 1;
    int64_t total = 0;
    ScrollAndText item;
    while (items < kMaxItems && readScrollAndText(textEnds[items - 1], end, item) && item.count >= m_rows) {
        const int cursorEnd = cursorEnds[items - 1] + int(item.textEnd - item.text);
        if (cursorEnd >= m_columns)
            break;
        counts[items] = item.count;
        textEnds[items] = item.textEnd;
        cursorEnds[items] = cursorEnd;
        total += item.count;
        ++items;
    }
    // A later look finds no more hidden text: the lines after a text do not
    // depend on where the look began.
    scannedTo = textEnds[items - 1];
    // The texts [0, hidden) have enough lines after their row; the last one
    // has none.
    const int64_t needed = int64_t(scrollback.limit()) + m_cursorY + 1;
    int hidden = 0;
    for (int64_t after = total; after >= needed;)
        after -= counts[++hidden];
    if (hidden == 0)
        return bytes;
    for (int i = 1; i < hidden; ++i)
        pendingScrollUp += counts[i];
    pendingScrollUp = std::min<int64_t>(pendingScrollUp, int64_t(1) << 60);
    m_cursorX = cursorEnds[hidden - 1];
    return textEnds[hidden - 1];
}

void TerminalEmulator::feed(QByteArrayView data)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const auto* end = bytes + data.size();
    // Where the last look for hidden text between scrolls stopped.
    const uint8_t* hiddenTextScannedTo = bytes;
    char32_t decoded[2];
    while (bytes < end) {
        if (utf8Decoder.pendingCount() == 0 && *bytes < 0x80) {
            if (m_parserState == ParserState::Ground && *bytes == 0x1B && end - bytes >= 2
                && bytes[1] == '[') {
                // A control sequence with plain parameters is read in one go;
                // anything else in it (a marker, a colon, an intermediate
                // byte, the chunk's end) goes on through the state machine.
                beginCSI();
                bytes = readPlainParameters(bytes + 2, end);
                if (bytes < end && *bytes >= 0x40 && *bytes <= 0x7E) {
                    m_parserState = ParserState::Ground;
                    finishParameter();
                    dispatchCSI(*bytes++);
                }
                continue;
            }
            if (m_parserState == ParserState::Ground && *bytes >= 0x0A && *bytes <= 0x0D) {
                // A run of line ends: its line feeds move and scroll in one step.
                flushPendingScroll();
                int lineFeeds = 0;
                bool carriageReturn = false;
                bytes = lineEndRunEnd(bytes, end, lineFeeds, carriageReturn);
                for (; bytes < end && *bytes >= 0x0A && *bytes <= 0x0D; ++bytes) {
                    if (*bytes == 0x0D)
                        carriageReturn = true;
                    else
                        ++lineFeeds;
                }
                if (carriageReturn)
                    m_cursorX = 0;
                indexTimes(lineFeeds);
                continue;
            }
            if (m_parserState == ParserState::Ground && *bytes >= 0x20 && *bytes < 0x7F) {
                if (pendingScrollUp != 0 && bytes >= hiddenTextScannedTo) {
                    if (const uint8_t* after = skipHiddenText(bytes, end, hiddenTextScannedTo);
                        after != bytes) {
                        bytes = after;
                        continue;
                    }
                }
                flushPendingScroll();
                const uint8_t* run = printableAsciiRunEnd(bytes, end);
                printAsciiRun(bytes, static_cast<int>(run - bytes));
                bytes = run;
                continue;
            }
            if (m_parserState == ParserState::Csi) {
                // Parameter digits and separators, the bulk of colour output.
                bytes = readPlainParameters(bytes, end);
                if (bytes == end)
                    break;
                if (*bytes >= 0x80)
                    continue;
            }
            processScalar(*bytes++);
            continue;
        }
        if (utf8Decoder.pendingCount() == 0 && m_parserState == ParserState::Ground) {
            if (const uint8_t* after = printUtf8Run(bytes, end); after != bytes) {
                bytes = after;
                continue;
            }
            // A whole multi-byte sequence inside the chunk is decoded here,
            // to the same value the decoder would give.
            const int length = *bytes >= 0xF0 ? (*bytes <= 0xF7 ? 4 : 0)
                : *bytes >= 0xE0              ? 3
                : *bytes >= 0xC0              ? 2
                                              : 0;
            if (length > 0 && end - bytes >= length) {
                bool complete = true;
                for (int i = 1; i < length; ++i)
                    complete = complete && (bytes[i] & 0xC0) == 0x80;
                if (complete) {
                    processScalar(IncrementalUTF8Decoder::scalarFromBytes(bytes, length));
                    bytes += length;
                    continue;
                }
            }
        }
        const int count = utf8Decoder.push(*bytes++, decoded);
        for (int i = 0; i < count; ++i)
            processScalar(decoded[i]);
    }
    flushPendingScroll();
    settleScreen();
    if (blankRows.size() > 64)
        blankRows.clear();
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::feedText(QStringView text)
{
    processText(text);
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::processText(QStringView text)
{
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = text[i].unicode();
        char32_t scalar = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < length && QChar::isLowSurrogate(text[i + 1].unicode())) {
            scalar = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            scalar = IncrementalUTF8Decoder::kReplacement;
        }
        processScalar(scalar);
    }
    flushPendingScroll();
    settleScreen();
}

void TerminalEmulator::processScalar(char32_t scalar)
{
    switch (m_parserState) {
    case ParserState::Ground:
        if (scalar != kEsc)
            flushPendingScroll();
        if (scalar < 0x20 || scalar == 0x7F)
            executeControl(scalar);
        else
            printScalar(scalar);
        return;
    case ParserState::Escape:
        m_parserState = ParserState::Ground;
        if (scalar == kEsc)
            m_parserState = ParserState::Escape; // a second ESC starts over
        else
            escapeDispatch(scalar);
        return;
    case ParserState::EscapeIntermediate:
        m_parserState = ParserState::Ground;
        if (cancelsSequence(scalar))
            return;
        if (escapeIntermediate == U'(')
            m_charsetG0 = scalar == U'0' ? Charset::DecSpecial : Charset::Ascii;
        else if (escapeIntermediate == U')')
            m_charsetG1 = scalar == U'0' ? Charset::DecSpecial : Charset::Ascii;
        return;
    case ParserState::Csi:
        handleCSIScalar(scalar);
        return;
    case ParserState::Osc:
        if (scalar == kBel || cancelsSequence(scalar))
            m_parserState = ParserState::Ground;
        else if (scalar == kEsc)
            m_parserState = ParserState::OscEscape;
        return;
    case ParserState::ConsumeUntilST:
        if (cancelsSequence(scalar))
            m_parserState = ParserState::Ground;
        else if (scalar == kEsc)
            m_parserState = ParserState::ConsumeUntilSTEscape;
        return;
    case ParserState::OscEscape:
    case ParserState::ConsumeUntilSTEscape:
        // ESC \ ends the string; an ESC followed by anything else also ends
        // it and begins a new escape sequence.
        m_parserState = ParserState::Ground;
        if (scalar == kEsc)
            m_parserState = ParserState::Escape;
        else if (scalar != U'\\')
            escapeDispatch(scalar);
        return;
    }
}

void TerminalEmulator::executeControl(char32_t control)
{
    switch (control) {
    case 0x07:
        if (onBell) {
            settleScreen();
            onBell();
        }
        break;
    case 0x08:
        m_cursorX = std::max(m_cursorX - 1, 0);
        m_pendingWrap = false;
        break;
    case 0x09:
        horizontalTab();
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        index();
        break;
    case 0x0D:
        m_cursorX = 0;
        m_pendingWrap = false;
        break;
    case 0x0E:
        m_activeCharsetIsG1 = true;
        break;
    case 0x0F:
        m_activeCharsetIsG1 = false;
        break;
    case kEsc:
        m_parserState = ParserState::Escape;
        break;
    default:
        break;
    }
}

void TerminalEmulator::escapeDispatch(char32_t scalar)
{
    if (scalar != U'[')
        flushPendingScroll();
    switch (scalar) {
    case U'(':
    case U')':
    case U'*':
    case U'+':
        escapeIntermediate = scalar;
        m_parserState = ParserState::EscapeIntermediate;
        break;
    case U'7':
        saveCursor();
        break;
    case U'8':
        restoreCursor();
        break;
    case U'D':
        index();
        break;
    case U'E':
        m_cursorX = 0;
        index();
        break;
    case U'H':
        m_tabStops[m_cursorX] = true;
        break;
    case U'M':
        reverseIndex();
        break;
    case U'P':
    case U'X':
    case U'^':
    case U'_':
        m_parserState = ParserState::ConsumeUntilST;
        break;
    case U'[':
        beginCSI();
        break;
    case U']':
        m_parserState = ParserState::Osc;
        break;
    case U'c':
        fullReset();
        break;
    default:
        break;
    }
}

void TerminalEmulator::beginSubParameter()
{
    // The parameter's sub-parameters follow its colons; each colon closes
    // the one before it. Beyond the bounds they are dropped.
    if (collectingSubParameters && parameterCount < kMaxParameters)
        pushSubParameter();
    if (!collectingSubParameters && parameterCount < kMaxParameters) {
        subParameterStart[parameterCount] = uint8_t(subParameterTotal);
        subParameterCount[parameterCount] = 0;
    }
    collectingSubParameters = true;
    currentSubParameter = -1;
}

// Closes the sub-parameter being read into the current parameter's list;
// beyond the bound it is dropped.
void TerminalEmulator::pushSubParameter()
{
    if (subParameterTotal >= kMaxParameters)
        return;
    subParameterValues[subParameterTotal++] = currentSubParameter;
    ++subParameterCount[parameterCount];
}

std::span<const int> TerminalEmulator::subParameters(int i) const
{
    if (!hasSubParameters(i))
        return {};
    return std::span<const int>(subParameterValues).subspan(subParameterStart[i], subParameterCount[i]);
}

void TerminalEmulator::handleCSIScalar(char32_t scalar)
{
    if (csiParamsEmpty && csiPrivateMarker == 0
        && (scalar == U'?' || scalar == U'<' || scalar == U'=' || scalar == U'>')) {
        csiPrivateMarker = scalar;
        return;
    }
    if (scalar >= U'0' && scalar <= U'9') {
        csiParamsEmpty = false;
        appendParameterDigit(static_cast<int>(scalar - U'0'));
        return;
    }
    if (scalar == U';') {
        csiParamsEmpty = false;
        finishParameter();
        return;
    }
    if (scalar == U':') {
        csiParamsEmpty = false;
        beginSubParameter();
        return;
    }
    if (scalar >= 0x20 && scalar <= 0x2F) {
        csiHasIntermediate = true;
        csiIntermediate = scalar;
        return;
    }
    m_parserState = ParserState::Ground;
    if (scalar == kEsc) {
        // An ESC abandons the sequence and begins a new one.
        m_parserState = ParserState::Escape;
        return;
    }
    finishParameter();
    dispatchCSI(scalar);
}

namespace
{

// Private markers change what a final means. Only these combinations have a
// meaning here; any other marked sequence (CSI > 4 ; 2 m, CSI ? u, CSI ? r,
// ...) is someone else's extension and is ignored.
bool markerHasMeaning(char32_t marker, char32_t final)
{
    switch (final) {
    case U'h':
    case U'l':
    case U'c':
        return true;
    case U'J':
    case U'K':
    case U'n':
        return marker == U'?';
    default:
        return false;
    }
}

} // namespace

void TerminalEmulator::dispatchCSI(char32_t final)
{
    // Every final understood here means something else with an intermediate
    // byte (CSI 2 SP @ is scroll left, CSI ... $ r changes attributes), so
    // such sequences are ignored.
    // Colours only change what later rows are erased on: the pending scroll
    // keeps its own background.
    const bool keepsPendingScroll
        = !csiHasIntermediate && csiPrivateMarker == 0 && (final == U'S' || final == U'T' || final == U'm');
    if (!keepsPendingScroll)
        flushPendingScroll();
    if (csiHasIntermediate) {
        if (csiIntermediate == U' ' && final == U'q' && csiPrivateMarker == 0)
            setCursorStyle(parameter(0, 0));
        return;
    }
    if (csiPrivateMarker != 0 && !markerHasMeaning(csiPrivateMarker, final))
        return;
    const int n = countParameter(0);
    switch (final) {
    case U'A':
        moveCursorWithinScrollRegion(m_cursorX, m_cursorY - n);
        break;
    case U'B':
    case U'e':
        moveCursorWithinScrollRegion(m_cursorX, m_cursorY + n);
        break;
    case U'C':
    case U'a':
        moveCursorWithinScrollRegion(m_cursorX + n, m_cursorY);
        break;
    case U'D':
        moveCursorWithinScrollRegion(m_cursorX - n, m_cursorY);
        break;
    case U'E':
        moveCursorWithinScrollRegion(0, m_cursorY + n);
        break;
    case U'F':
        moveCursorWithinScrollRegion(0, m_cursorY - n);
        break;
    case U'G':
    case U'`':
        moveCursorWithinScrollRegion(n - 1, m_cursorY);
        break;
    case U'H':
    case U'f':
        setCursorPosition(countParameter(1) - 1, n - 1);
        break;
    case U'd':
        setCursorPosition(m_cursorX, n - 1);
        break;
    case U'J':
        eraseInDisplay(parameter(0, 0));
        break;
    case U'K':
        eraseInLine(parameter(0, 0));
        break;
    case U'L':
        insertLines(n);
        break;
    case U'M':
        deleteLines(n);
        break;
    case U'P':
        deleteCharacters(n);
        break;
    case U'@':
        insertCharacters(n);
        break;
    case U'X':
        eraseCharacters(n);
        break;
    case U'S': {
        // On another background the pending scrolls run first, unless this
        // count alone erases every row of the region and pushes out the
        // whole scroll-back: then what they left shows nowhere.
        const int64_t wipingCount = int64_t(m_scrollBottom - m_scrollTop + 1)
            + (m_usingAlternateScreen || m_scrollTop != 0 ? 0 : scrollback.limit());
        if (pendingScrollDown != 0
            || (pendingScrollUp != 0 && pendingScrollBackground != m_currentBackground && n < wipingCount))
            flushPendingScroll();
        pendingScrollUp = std::min<int64_t>(pendingScrollUp + n, int64_t(1) << 60);
        pendingScrollBackground = m_currentBackground;
        break;
    }
    case U'T':
        if (pendingScrollUp != 0
            || (pendingScrollDown != 0 && pendingScrollBackground != m_currentBackground
                && n < m_scrollBottom - m_scrollTop + 1))
            flushPendingScroll();
        pendingScrollDown = std::min(pendingScrollDown + n, m_rows);
        pendingScrollBackground = m_currentBackground;
        break;
    case U'm':
        applySGR();
        break;
    case U'h':
        setModes(true);
        break;
    case U'l':
        setModes(false);
        break;
    case U'r':
        setMargins();
        break;
    case U'n':
        reportDeviceStatus();
        break;
    case U'c':
        respond(QByteArrayLiteral("\x1b[?6c"));
        break;
    case U'g':
        if (parameter(0, 0) == 3)
            std::fill(m_tabStops.begin(), m_tabStops.end(), false);
        else
            m_tabStops[m_cursorX] = false;
        break;
    case U's':
        saveCursor();
        break;
    case U'u':
        restoreCursor();
        break;
    default:
        break;
    }
}

void TerminalEmulator::setCursorStyle(int style)
{
    // 0-2 block, 3-4 underline, 5-6 bar (odd blinking, even steady: the
    // cursor does not blink); other values leave the shape alone.
    switch (style) {
    case 0:
    case 1:
    case 2:
        m_cursorStyle = CursorStyle::Block;
        break;
    case 3:
    case 4:
        m_cursorStyle = CursorStyle::Underline;
        break;
    case 5:
    case 6:
        m_cursorStyle = CursorStyle::Bar;
        break;
    default:
        break;
    }
}

void TerminalEmulator::setMargins()
{
    const int top = std::max(parameter(0, 0), 1) - 1;
    const int second = parameter(1, 0);
    const int bottom = second > 0 ? second - 1 : m_rows - 1;
    if (top < bottom && bottom < m_rows) {
        m_scrollTop = top;
        m_scrollBottom = bottom;
        setCursorPosition(0, 0);
    }
}

void TerminalEmulator::runPendingScroll()
{
    const int64_t up = std::exchange(pendingScrollUp, 0);
    const int down = std::exchange(pendingScrollDown, 0);
    // The rows are erased on the background of the scrolls' own time.
    const TerminalColor background = std::exchange(m_currentBackground, pendingScrollBackground);
    if (up > 0)
        scrollUpTimes(up);
    if (down > 0)
        scrollDownTimes(down);
    m_currentBackground = background;
}

void TerminalEmulator::scrollUpTimes(int64_t count)
{
    // The region's rows move once, by as many rows as leave it (at most its
    // height); the rows that come in are only marked erased. After the
    // region's height every further scroll only pushes a row of erased cells
    // into the scroll-back: those go in as one run of blank lines.
    if (count <= 1) {
        if (count == 1)
            scrollUp(); // the line feed's own path: one move of the rows
        return;
    }
    const int height = m_scrollBottom - m_scrollTop + 1;
    const int moved = static_cast<int>(std::min<int64_t>(count, height));
    const auto first = m_screen.begin() + m_scrollTop;
    if (moved < height)
        std::rotate(first, first + moved, first + height);
    if (!m_usingAlternateScreen && m_scrollTop == 0) {
        const int64_t blankLines = count - moved;
        if (blankLines >= scrollback.limit()) {
            // The blank lines alone push the scrolled rows out again.
            m_droppedScrollbackLineCount += scrollback.appendBlankLines(m_currentBackground, count);
        } else {
            // Blank rows go in as runs and keep their storage on the screen;
            // wiped rows are blank without being brought up to date.
            // A blank row's background as a number; kNotBlank for the others.
            constexpr uint64_t kNotBlank = uint64_t(1) << 32;
            const auto keyOf = [](TerminalColor color) { return uint64_t(std::bit_cast<uint32_t>(color)); };
            const uint64_t wipedKey = keyOf(wipeBackground);
            const uint16_t generation = screenGeneration;
            const auto blankKey = [&](const TerminalLine& line) {
                if (line.generation != generation)
                    return wipedKey;
                return line.blank && !line.wrapped ? keyOf(line.blankBackground) : kNotBlank;
            };
            for (int row = m_scrollBottom - moved + 1; row <= m_scrollBottom;) {
                int end = row + 1;
                if (const uint64_t key = blankKey(m_screen[row]); key != kNotBlank) {
                    while (end <= m_scrollBottom && blankKey(m_screen[end]) == key)
                        ++end;
                    const TerminalColor background
                        = isWiped(m_screen[row]) ? wipeBackground : m_screen[row].blankBackground;
                    m_droppedScrollbackLineCount += scrollback.appendBlankLines(background, end - row);
                } else {
                    TerminalLine& line = m_screen[row];
                    appendToScrollback(line);
                    // The storage left in its place is marked as this screen's.
                    eraseRow(line);
                }
                row = end;
            }
            m_droppedScrollbackLineCount += scrollback.appendBlankLines(m_currentBackground, blankLines);
        }
    }
    if (moved == m_rows)
        wipeScreen();
    else
        markErased(first + height - moved, first + height);
}

void TerminalEmulator::scrollDownTimes(int count)
{
    const int height = m_scrollBottom - m_scrollTop + 1;
    const int moved = std::min(count, height);
    const auto first = m_screen.begin() + m_scrollTop;
    if (moved < height)
        std::rotate(first, first + height - moved, first + height);
    if (moved == m_rows)
        wipeScreen();
    else
        markErased(first, first + moved);
}

void TerminalEmulator::indexTimes(int count)
{
    m_pendingWrap = false;
    if (m_cursorY > m_scrollBottom) {
        m_cursorY = std::min(m_cursorY + count, m_rows - 1);
        return;
    }
    const int down = std::min(count, m_scrollBottom - m_cursorY);
    m_cursorY += down;
    scrollUpTimes(count - down);
}
