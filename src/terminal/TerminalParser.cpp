// The byte parser: UTF-8 decoding across chunks, the state machine over
// Unicode scalars, C0 controls, escape sequences and control sequences,
// each turned into a call on the handler.
//
// Bounds the child cannot push past: a control sequence keeps at most
// kMaxParameters parameters, each saturating at kMaxParameterValue; a string
// (OSC, DCS, SOS, PM, APC) that never ends is cut off by CAN, SUB or an ESC
// that does not start its terminator, so it cannot swallow all later output.
#include "terminal/TerminalParser.h"

// Only to read for the screen: its final operations are called directly.
#include "terminal/TerminalScreen.h"

#include <bit>
#include <cstring>
#include <optional>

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
    for (; bytes < end && *bytes >= 0x0A && *bytes <= 0x0D; ++bytes) {
        if (*bytes == 0x0D)
            carriageReturn = true;
        else
            ++lineFeeds;
    }
    return bytes;
}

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

TerminalScrollTexts::TerminalScrollTexts(const uint8_t* bytes, const uint8_t* end)
    : limit(end)
{
    starts[0] = bytes;
    ends[0] = printableAsciiRunEnd(bytes, end);
    scrolls[0] = 0;
}

bool TerminalScrollTexts::readNext()
{
    // ESC [ digits S, the count saturating like any parameter.
    const uint8_t* bytes = ends[m_count - 1];
    if (m_count == kMaxTexts || limit - bytes < 4 || bytes[0] != 0x1B || bytes[1] != '[' || bytes[2] < '0'
        || bytes[2] > '9')
        return false;
    int count = 0;
    const uint8_t* at = bytes + 2;
    for (; at < limit && *at >= '0' && *at <= '9'; ++at)
        count = std::min(count * 10 + (*at - '0'), TerminalParser::kMaxParameterValue);
    if (at == limit || *at != 'S')
        return false;
    starts[m_count] = at + 1;
    ends[m_count] = printableAsciiRunEnd(at + 1, limit);
    scrolls[m_count] = count;
    ++m_count;
    return true;
}

template <typename Handler> void TerminalParser::readBytes(QByteArrayView data, Handler& to)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const auto* end = bytes + data.size();
    // Where the last look ahead at text between scrolls stopped.
    const uint8_t* scrollTextsReadTo = bytes;
    char32_t decoded[2];
    while (bytes < end) {
        if (utf8Decoder.pendingCount() == 0 && *bytes < 0x80) {
            if (m_state == State::Ground && *bytes == 0x1B && end - bytes >= 2 && bytes[1] == '[') {
                // A control sequence with plain parameters is read in one go;
                // anything else in it (a marker, a colon, an intermediate
                // byte, the chunk's end) goes on through the state machine.
                beginCSI();
                bytes = readPlainParameters(bytes + 2, end);
                if (bytes < end && *bytes >= 0x40 && *bytes <= 0x7E) {
                    m_state = State::Ground;
                    finishParameter();
                    dispatchCSI(*bytes++, to);
                }
                continue;
            }
            if (m_state == State::Ground && *bytes >= 0x0A && *bytes <= 0x0D) {
                int lineFeeds = 0;
                bool carriageReturn = false;
                bytes = lineEndRunEnd(bytes, end, lineFeeds, carriageReturn);
                if (carriageReturn)
                    to.carriageReturn();
                if (lineFeeds > 0)
                    to.lineFeed(lineFeeds);
                continue;
            }
            if (m_state == State::Ground && *bytes >= 0x20 && *bytes < 0x7F) {
                if (bytes >= scrollTextsReadTo && to.readsAheadAtText()) {
                    TerminalScrollTexts texts(bytes, end);
                    const auto [taken, read] = to.takeTextsBetweenScrolls(texts);
                    if (read > 0)
                        scrollTextsReadTo = texts.textEnd(read - 1);
                    if (taken > 0) {
                        bytes = texts.textEnd(taken - 1);
                        continue;
                    }
                }
                const uint8_t* run = printableAsciiRunEnd(bytes, end);
                to.printAscii(bytes, int(run - bytes));
                bytes = run;
                continue;
            }
            if (m_state == State::Csi) {
                // Parameter digits and separators, the bulk of colour output.
                bytes = readPlainParameters(bytes, end);
                if (bytes == end)
                    break;
                if (*bytes >= 0x80)
                    continue;
            }
            processScalar(*bytes++, to);
            continue;
        }
        if (utf8Decoder.pendingCount() == 0 && m_state == State::Ground) {
            if (const uint8_t* after = to.printUtf8(bytes, end); after != bytes) {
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
                    processScalar(IncrementalUTF8Decoder::scalarFromBytes(bytes, length), to);
                    bytes += length;
                    continue;
                }
            }
        }
        const int count = utf8Decoder.push(*bytes++, decoded);
        for (int i = 0; i < count; ++i)
            processScalar(decoded[i], to);
    }
}

template <typename Handler> void TerminalParser::readText(QStringView text, Handler& to)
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
        processScalar(scalar, to);
    }
}

template <typename Handler> void TerminalParser::processScalar(char32_t scalar, Handler& to)
{
    switch (m_state) {
    case State::Ground:
        if (scalar < 0x20 || scalar == 0x7F)
            executeControl(scalar, to);
        else
            to.print(scalar);
        return;
    case State::Escape:
        m_state = State::Ground;
        if (scalar == kEsc)
            m_state = State::Escape; // a second ESC starts over
        else
            escapeDispatch(scalar, to);
        return;
    case State::EscapeIntermediate:
        m_state = State::Ground;
        if (cancelsSequence(scalar))
            return;
        if (escapeIntermediate == U'(' || escapeIntermediate == U')')
            to.designateCharset(escapeIntermediate == U'(' ? 0 : 1,
                scalar == U'0' ? TerminalHandler::Charset::DecSpecial : TerminalHandler::Charset::Ascii);
        return;
    case State::Csi:
        handleCSIScalar(scalar, to);
        return;
    case State::Osc:
        if (scalar == kBel || cancelsSequence(scalar))
            m_state = State::Ground;
        else if (scalar == kEsc)
            m_state = State::OscEscape;
        return;
    case State::ConsumeUntilST:
        if (cancelsSequence(scalar))
            m_state = State::Ground;
        else if (scalar == kEsc)
            m_state = State::ConsumeUntilSTEscape;
        return;
    case State::OscEscape:
    case State::ConsumeUntilSTEscape:
        // ESC \ ends the string; an ESC followed by anything else also ends
        // it and begins a new escape sequence.
        m_state = State::Ground;
        if (scalar == kEsc)
            m_state = State::Escape;
        else if (scalar != U'\\')
            escapeDispatch(scalar, to);
        return;
    }
}

template <typename Handler> void TerminalParser::executeControl(char32_t control, Handler& to)
{
    switch (control) {
    case 0x07:
        to.bell();
        break;
    case 0x08:
        to.backspace();
        break;
    case 0x09:
        to.horizontalTab();
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        to.lineFeed(1);
        break;
    case 0x0D:
        to.carriageReturn();
        break;
    case 0x0E:
        to.useCharsetG1(true);
        break;
    case 0x0F:
        to.useCharsetG1(false);
        break;
    case kEsc:
        m_state = State::Escape;
        break;
    default:
        break;
    }
}

template <typename Handler> void TerminalParser::escapeDispatch(char32_t scalar, Handler& to)
{
    switch (scalar) {
    case U'(':
    case U')':
    case U'*':
    case U'+':
        escapeIntermediate = scalar;
        m_state = State::EscapeIntermediate;
        break;
    case U'7':
        to.saveCursor();
        break;
    case U'8':
        to.restoreCursor();
        break;
    case U'D':
        to.lineFeed(1);
        break;
    case U'E':
        to.carriageReturn();
        to.lineFeed(1);
        break;
    case U'H':
        to.setTabStop();
        break;
    case U'M':
        to.reverseIndex();
        break;
    case U'P':
    case U'X':
    case U'^':
    case U'_':
        m_state = State::ConsumeUntilST;
        break;
    case U'[':
        beginCSI();
        break;
    case U']':
        m_state = State::Osc;
        break;
    case U'c':
        to.fullReset();
        break;
    default:
        break;
    }
}

void TerminalParser::beginSubParameter()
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
void TerminalParser::pushSubParameter()
{
    if (subParameterTotal >= kMaxParameters)
        return;
    subParameterValues[subParameterTotal++] = currentSubParameter;
    ++subParameterCount[parameterCount];
}

std::span<const int> TerminalParser::subParameters(int i) const
{
    if (!hasSubParameters(i))
        return {};
    return std::span<const int>(subParameterValues).subspan(subParameterStart[i], subParameterCount[i]);
}

template <typename Handler> void TerminalParser::handleCSIScalar(char32_t scalar, Handler& to)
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
    m_state = State::Ground;
    if (scalar == kEsc) {
        // An ESC abandons the sequence and begins a new one.
        m_state = State::Escape;
        return;
    }
    finishParameter();
    dispatchCSI(scalar, to);
}

template <typename Handler> void TerminalParser::dispatchCSI(char32_t final, Handler& to)
{
    // Every final understood here means something else with an intermediate
    // byte (CSI 2 SP @ is scroll left, CSI ... $ r changes attributes), so
    // such sequences are ignored.
    if (csiHasIntermediate) {
        if (csiIntermediate == U' ' && final == U'q' && csiPrivateMarker == 0) {
            // 0-2 block, 3-4 underline, 5-6 bar (odd blinking, even steady:
            // the cursor does not blink); other values leave the shape alone.
            using Style = TerminalHandler::CursorStyle;
            if (const int style = parameter(0, 0); style <= 6)
                to.setCursorStyle(style <= 2 ? Style::Block : style <= 4 ? Style::Underline : Style::Bar);
        }
        return;
    }
    if (csiPrivateMarker != 0 && !markerHasMeaning(csiPrivateMarker, final))
        return;
    const int n = countParameter(0);
    switch (final) {
    case U'A':
        to.cursorUp(n);
        break;
    case U'B':
    case U'e':
        to.cursorDown(n);
        break;
    case U'C':
    case U'a':
        to.cursorForward(n);
        break;
    case U'D':
        to.cursorBackward(n);
        break;
    case U'E':
        to.cursorNextLine(n);
        break;
    case U'F':
        to.cursorPreviousLine(n);
        break;
    case U'G':
    case U'`':
        to.cursorToColumn(n - 1);
        break;
    case U'H':
    case U'f':
        to.setCursorPosition(countParameter(1) - 1, n - 1);
        break;
    case U'd':
        to.cursorToRow(n - 1);
        break;
    case U'J':
        to.eraseInDisplay(parameter(0, 0));
        break;
    case U'K':
        to.eraseInLine(parameter(0, 0));
        break;
    case U'L':
        to.insertLines(n);
        break;
    case U'M':
        to.deleteLines(n);
        break;
    case U'P':
        to.deleteCharacters(n);
        break;
    case U'@':
        to.insertCharacters(n);
        break;
    case U'X':
        to.eraseCharacters(n);
        break;
    case U'S':
        to.scrollUpLines(n);
        break;
    case U'T':
        to.scrollDownLines(n);
        break;
    case U'm':
        selectGraphicRendition(to);
        break;
    case U'h':
        setModes(true, to);
        break;
    case U'l':
        setModes(false, to);
        break;
    case U'r':
        to.setScrollRegion(parameter(0, 0), parameter(1, 0));
        break;
    case U'n':
        to.reportDeviceStatus(parameter(0, 0));
        break;
    case U'c':
        to.reportDeviceAttributes();
        break;
    case U'g':
        if (parameter(0, 0) == 3)
            to.clearAllTabStops();
        else
            to.clearTabStop();
        break;
    case U's':
        to.saveCursor();
        break;
    case U'u':
        to.restoreCursor();
        break;
    default:
        break;
    }
}

template <typename Handler> void TerminalParser::selectGraphicRendition(Handler& to)
{
    for (int i = 0; i < parameterCount; ++i) {
        if (hasSubParameters(i)) {
            selectGraphicRenditionWithSubParameters(i, to);
            continue;
        }
        const int p = parameter(i, 0);
        switch (p) {
        case 0:
            to.resetRendition();
            break;
        case 1:
            to.setRenditionFlags(TerminalCellFlags::Bold);
            break;
        case 2:
            to.setRenditionFlags(TerminalCellFlags::Dim);
            break;
        case 3:
            to.setRenditionFlags(TerminalCellFlags::Italic);
            break;
        case 4:
            to.setRenditionFlags(TerminalCellFlags::Underline);
            break;
        case 7:
            to.setRenditionFlags(TerminalCellFlags::Inverse);
            break;
        case 8:
            to.setRenditionFlags(TerminalCellFlags::Conceal);
            break;
        case 9:
            to.setRenditionFlags(TerminalCellFlags::Strikethrough);
            break;
        case 22:
            to.clearRenditionFlags(TerminalCellFlags::Bold | TerminalCellFlags::Dim);
            break;
        case 23:
            to.clearRenditionFlags(TerminalCellFlags::Italic);
            break;
        case 24:
            to.clearRenditionFlags(TerminalCellFlags::Underline);
            break;
        case 27:
            to.clearRenditionFlags(TerminalCellFlags::Inverse);
            break;
        case 28:
            to.clearRenditionFlags(TerminalCellFlags::Conceal);
            break;
        case 29:
            to.clearRenditionFlags(TerminalCellFlags::Strikethrough);
            break;
        case 39:
            to.setForeground(TerminalColor::defaultForeground());
            break;
        case 49:
            to.setBackground(TerminalColor::defaultBackground());
            break;
        case 38:
        case 48: {
            // Extended colour: 5;n or 2;r;g;b. Anything short of that consumes
            // only the 38 or 48; what follows reads as ordinary parameters.
            const int left = parameterCount - i - 1;
            const int kind = left >= 1 ? parameter(i + 1, 0) : -1;
            std::optional<TerminalColor> color;
            if (kind == 2 && left >= 4) {
                color = TerminalColor::rgb(static_cast<uint8_t>(std::min(parameter(i + 2, 0), 255)),
                    static_cast<uint8_t>(std::min(parameter(i + 3, 0), 255)),
                    static_cast<uint8_t>(std::min(parameter(i + 4, 0), 255)));
                i += 4;
            } else if (kind == 5 && left >= 2) {
                color = TerminalColor::palette(static_cast<uint8_t>(std::min(parameter(i + 2, 0), 255)));
                i += 2;
            }
            if (color && p == 38)
                to.setForeground(*color);
            else if (color)
                to.setBackground(*color);
            break;
        }
        default:
            if (p >= 30 && p <= 37)
                to.setForeground(TerminalColor::palette(static_cast<uint8_t>(p - 30)));
            else if (p >= 40 && p <= 47)
                to.setBackground(TerminalColor::palette(static_cast<uint8_t>(p - 40)));
            else if (p >= 90 && p <= 97)
                to.setForeground(TerminalColor::palette(static_cast<uint8_t>(p - 82)));
            else if (p >= 100 && p <= 107)
                to.setBackground(TerminalColor::palette(static_cast<uint8_t>(p - 92)));
            break;
        }
    }
}

template <typename Handler> void TerminalParser::selectGraphicRenditionWithSubParameters(int i, Handler& to)
{
    // The colon forms: 38:2:[colour space]:r:g:b, 38:5:n (and 48 for the
    // background) and the underline styles 4:n. Any other parameter with
    // sub-parameters (underline colour 58:..., ...) is ignored whole; none
    // of them resets anything.
    const int p = parameters[i] < 0 ? 0 : parameters[i];
    const std::span<const int> sub = subParameters(i);
    const auto component = [&](size_t k) { return static_cast<uint8_t>(std::clamp(sub[k], 0, 255)); };
    if (p == 38 || p == 48) {
        std::optional<TerminalColor> color;
        if (sub[0] == 2 && sub.size() >= 5)
            color = TerminalColor::rgb(
                component(sub.size() - 3), component(sub.size() - 2), component(sub.size() - 1));
        else if (sub[0] == 2 && sub.size() == 4)
            color = TerminalColor::rgb(component(1), component(2), component(3));
        else if (sub[0] == 5 && sub.size() >= 2 && sub[1] >= 0)
            color = TerminalColor::palette(component(1));
        if (color && p == 38)
            to.setForeground(*color);
        else if (color)
            to.setBackground(*color);
    } else if (p == 4) {
        if (sub[0] == 0)
            to.clearRenditionFlags(TerminalCellFlags::Underline);
        else if (sub[0] > 0)
            to.setRenditionFlags(TerminalCellFlags::Underline);
    }
}

template <typename Handler> void TerminalParser::setModes(bool set, Handler& to)
{
    // Any marker but '?' reads as none (CSI > 4 h sets insert mode).
    const bool privateMode = csiPrivateMarker == U'?';
    for (int i = 0; i < parameterCount; ++i)
        to.setMode(parameter(i, 0), privateMode, set);
}

void TerminalParser::feed(QByteArrayView data, TerminalScreen& screen)
{
    readBytes(data, screen);
}

void TerminalParser::feed(QByteArrayView data, TerminalHandler& handler)
{
    readBytes(data, handler);
}

void TerminalParser::feedText(QStringView text, TerminalScreen& screen)
{
    readText(text, screen);
}

void TerminalParser::feedText(QStringView text, TerminalHandler& handler)
{
    readText(text, handler);
}
