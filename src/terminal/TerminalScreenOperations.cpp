// The screen operations: cursor motion, index and reverse index, printing
// with wrap and insert mode, erasing, inserting and deleting, tab stops, the
// alternate screen and the full reset. None of them calls onUpdate; the
// emulator does once per chunk.
#include "terminal/TerminalScreen.h"

#include "terminal/IncrementalUTF8Decoder.h"
#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalUtf8Block.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

// DEC special graphics: the line-drawing characters of ESC ( 0.
struct DecSpecialGraphicsMap {
    char32_t map[128] = {};
    constexpr DecSpecialGraphicsMap()
    {
        const std::pair<char, char32_t> entries[] = {
            {'j', U'\u2518'},
            {'k', U'\u2510'},
            {'l', U'\u250C'},
            {'m', U'\u2514'},
            {'n', U'\u253C'},
            {'q', U'\u2500'},
            {'t', U'\u251C'},
            {'u', U'\u2524'},
            {'v', U'\u2534'},
            {'w', U'\u252C'},
            {'x', U'\u2502'},
            {'a', U'\u2592'},
            {'`', U'\u25C6'},
            {'f', U'\u00B0'},
            {'g', U'\u00B1'},
            {'~', U'\u00B7'},
            {'o', U'\u23BA'},
            {'s', U'\u23BD'},
            {'0', U'\u2588'},
            {'y', U'\u2264'},
            {'z', U'\u2265'},
            {'{', U'\u03C0'},
            {'|', U'\u2260'},
            {'}', U'\u00A3'},
        };
        for (const auto& [key, printed] : entries)
            map[static_cast<unsigned char>(key)] = printed;
    }
};

constexpr DecSpecialGraphicsMap kDecSpecialGraphics;

// Cells are written as two 64-bit words: copying the struct member by member
// went through the stack and stalled on store forwarding, which dominated
// printing and erasing.
static_assert(sizeof(TerminalCell) == 16 && std::is_trivially_copyable_v<TerminalCell>);
static_assert(std::endian::native == std::endian::little);

struct CellWords {
    uint64_t low; // the character and the foreground
    uint64_t high; // the background and the flags
};

CellWords wordsOf(const TerminalCell& cell)
{
    CellWords words;
    std::memcpy(&words, &cell, sizeof words);
    return words;
}

void fillCells(TerminalCell* out, int count, const TerminalCell& cell)
{
    const CellWords words = wordsOf(cell);
    for (int i = 0; i < count; ++i)
        std::memcpy(static_cast<void*>(out + i), &words, sizeof words);
}

} // namespace

void TerminalScreen::eraseRow(TerminalLine& line)
{
    // Only marked: the cells are written when something is put in the row.
    line.blank = true;
    line.blankBackground = m_currentBackground;
    line.wrapped = false;
    line.generation = screenGeneration;
}

void TerminalScreen::wipeScreen()
{
    partialCells = nullptr; // its row is erased too
    if (screenGeneration == UINT16_MAX) {
        // Start the count again: every row is marked, none is left behind.
        screenGeneration = 0;
        markErased(m_screen.begin(), m_screen.end());
        return;
    }
    ++screenGeneration;
    wipeBackground = m_currentBackground;
}

TerminalRow& TerminalScreen::writableCells(TerminalLine& line)
{
    if (isPartialRow(line))
        completePartialRow();
    if (line.blank) {
        line.cells.resize(m_columns);
        fillCells(line.cells.data(), m_columns, TerminalCell::erased(line.blankBackground));
        line.blank = false;
    }
    return line.cells;
}

void TerminalScreen::completePartialRow()
{
    if (partialCells == nullptr)
        return;
    const TerminalCell erased = TerminalCell::erased(partialBackground);
    fillCells(partialCells, partialFrom, erased);
    fillCells(partialCells + partialTo, m_columns - partialTo, erased);
    partialCells = nullptr;
}

TerminalCell* TerminalScreen::printableCells(TerminalLine& line, int from, int to)
{
    if (line.blank) {
        // Only the printed cells are written; the rest waits in partialCells.
        if (partialCells != nullptr && line.cells.data() != partialCells)
            completePartialRow();
        if (line.cells.size() != size_t(m_columns))
            line.cells.resize(m_columns);
        line.blank = false;
        partialCells = line.cells.data();
        partialFrom = from;
        partialTo = to;
        partialBackground = line.blankBackground;
        return partialCells;
    }
    TerminalCell* cells = line.cells.data();
    if (cells != partialCells) {
        splitWideCharacters(line.cells, from, to);
        return cells;
    }
    // More text in the partly written row: the erased cells between the old
    // and the new text are written. Only the text runs write into such a
    // row (any other write completes it first); a wide character they wrote
    // that the new text cuts in half loses its other half. Cells outside
    // the written part hold nothing yet (they stand for erased ones).
    const int writtenFrom = partialFrom;
    const int writtenTo = partialTo;
    if (from > writtenFrom && from < writtenTo && cells[from].isWideRight())
        cells[from - 1] = orphanedHalf(cells[from - 1]);
    if (to > writtenFrom && to < writtenTo && cells[to].isWideRight())
        cells[to] = orphanedHalf(cells[to]);
    const TerminalCell erased = TerminalCell::erased(partialBackground);
    if (from > writtenTo)
        fillCells(cells + writtenTo, from - writtenTo, erased);
    if (to < writtenFrom)
        fillCells(cells + to, writtenFrom - to, erased);
    partialFrom = std::min(writtenFrom, from);
    partialTo = std::max(writtenTo, to);
    if (partialFrom == 0 && partialTo == m_columns)
        partialCells = nullptr;
    return cells;
}

void TerminalScreen::settleScreen()
{
    completePartialRow();
    for (int row = 0; row < m_rows; ++row)
        liveRow(row);
}

void TerminalScreen::splitWideCharacters(TerminalRow& row, int from, int to)
{
    if (from > 0 && from < m_columns && row[from].isWideRight())
        row[from - 1] = orphanedHalf(row[from - 1]);
    if (to > 0 && to < m_columns && row[to].isWideRight())
        row[to] = orphanedHalf(row[to]);
}

void TerminalScreen::eraseCells(int row, int from, int to)
{
    TerminalLine& line = liveRow(row);
    if (from >= to || (line.blank && line.blankBackground == m_currentBackground))
        return;
    if (from == 0 && to == m_columns) {
        const bool wrapped = line.wrapped;
        eraseRow(line);
        line.wrapped = wrapped;
        return;
    }
    TerminalRow& cells = writableCells(line);
    splitWideCharacters(cells, from, to);
    fillCells(cells.data() + from, to - from, erasedCell());
}

void TerminalScreen::moveCursorWithinScrollRegion(int x, int y)
{
    m_cursorX = std::clamp(x, 0, m_columns - 1);
    const int upper = m_cursorY < m_scrollTop ? 0 : m_scrollTop;
    const int lower = m_cursorY > m_scrollBottom ? m_rows - 1 : m_scrollBottom;
    m_cursorY = std::clamp(y, upper, lower);
    m_pendingWrap = false;
}

void TerminalScreen::setCursorPosition(int column, int row)
{
    flushPendingScroll();
    m_cursorX = std::clamp(column, 0, m_columns - 1);
    if (m_originMode)
        m_cursorY = std::clamp(m_scrollTop + row, m_scrollTop, m_scrollBottom);
    else
        m_cursorY = std::clamp(row, 0, m_rows - 1);
    m_pendingWrap = false;
}

void TerminalScreen::cursorUp(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(m_cursorX, m_cursorY - count);
}

void TerminalScreen::cursorDown(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(m_cursorX, m_cursorY + count);
}

void TerminalScreen::cursorForward(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(m_cursorX + count, m_cursorY);
}

void TerminalScreen::cursorBackward(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(m_cursorX - count, m_cursorY);
}

void TerminalScreen::cursorNextLine(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(0, m_cursorY + count);
}

void TerminalScreen::cursorPreviousLine(int count)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(0, m_cursorY - count);
}

void TerminalScreen::cursorToColumn(int column)
{
    flushPendingScroll();
    moveCursorWithinScrollRegion(column, m_cursorY);
}

void TerminalScreen::cursorToRow(int row)
{
    setCursorPosition(m_cursorX, row);
}

void TerminalScreen::saveCursor()
{
    flushPendingScroll();
    m_savedCursor = {m_cursorX, m_cursorY};
}

void TerminalScreen::restoreCursor()
{
    flushPendingScroll();
    m_cursorX = std::min(m_columns - 1, m_savedCursor.x);
    m_cursorY = std::min(m_rows - 1, m_savedCursor.y);
    m_pendingWrap = false;
}

void TerminalScreen::setCursorStyle(CursorStyle style)
{
    flushPendingScroll();
    m_cursorStyle = style;
}

void TerminalScreen::backspace()
{
    flushPendingScroll();
    m_cursorX = std::max(m_cursorX - 1, 0);
    m_pendingWrap = false;
}

void TerminalScreen::carriageReturn()
{
    flushPendingScroll();
    m_cursorX = 0;
    m_pendingWrap = false;
}

void TerminalScreen::lineFeed(int count)
{
    flushPendingScroll();
    indexTimes(count);
}

void TerminalScreen::bell()
{
    flushPendingScroll();
    if (onBell) {
        settleScreen();
        onBell();
    }
}

void TerminalScreen::index()
{
    m_pendingWrap = false;
    if (m_cursorY == m_scrollBottom)
        scrollUp();
    else if (m_cursorY < m_rows - 1)
        ++m_cursorY;
}

void TerminalScreen::reverseIndex()
{
    flushPendingScroll();
    m_pendingWrap = false;
    if (m_cursorY == m_scrollTop)
        scrollDown();
    else if (m_cursorY >= 1)
        --m_cursorY;
}

void TerminalScreen::scrollDown()
{
    TerminalLine line = std::move(m_screen[m_scrollBottom]);
    std::move_backward(m_screen.begin() + m_scrollTop, m_screen.begin() + m_scrollBottom,
        m_screen.begin() + m_scrollBottom + 1);
    eraseRow(line);
    m_screen[m_scrollTop] = std::move(line);
}

TerminalCell* TerminalScreen::previousPrintedCell()
{
    // The cell the last character went to: under the cursor while a wrap is
    // pending, else left of it; a wide character's left half.
    int x = m_pendingWrap ? m_cursorX : m_cursorX - 1;
    if (x < 0)
        return nullptr;
    TerminalRow& row = writableCells(liveRow(m_cursorY));
    if (row[x].isWideRight() && x > 0)
        --x;
    return &row[x];
}

void TerminalScreen::printScalar(char32_t scalar)
{
    const Charset charset = m_activeCharsetIsG1 ? m_charsetG1 : m_charsetG0;
    if (charset == Charset::DecSpecial && scalar < 128 && kDecSpecialGraphics.map[scalar] != 0)
        scalar = kDecSpecialGraphics.map[scalar];
    const int width = terminalCharacterWidth(scalar);
    if (width != 1 || scalar >= 0x300) {
        // Combining marks and joiners join the character before them, and so
        // does whatever follows a zero-width joiner; at the start of a row
        // with nothing before them they are dropped.
        TerminalCell* previous = previousPrintedCell();
        const bool joins = width == 0
            || (previous && isTerminalCluster(previous->character)
                && terminalLastScalar(previous->character) == U'\u200D');
        if (joins) {
            if (previous)
                previous->character = terminalJoinedCharacter(previous->character, scalar);
            return;
        }
    }
    if (m_pendingWrap && m_autowrap) {
        liveRow(m_cursorY).wrapped = true;
        m_cursorX = 0;
        index();
    }
    m_pendingWrap = false;
    if (width == 2 && m_cursorX == m_columns - 1) {
        // No room for both halves: the character goes to the next row, as a
        // program that measured its width expects.
        if (m_autowrap) {
            liveRow(m_cursorY).wrapped = true;
            m_cursorX = 0;
            index();
        } else {
            m_cursorX = m_columns - 2;
        }
    }
    TerminalRow& row = writableCells(liveRow(m_cursorY));
    const bool inserting = m_insertMode && m_cursorX < m_columns - width;
    if (inserting)
        std::move_backward(row.begin() + m_cursorX, row.end() - width, row.end());
    splitWideCharacters(row, m_cursorX, m_cursorX + width);
    if (width == 2) {
        row[m_cursorX]
            = {scalar, m_currentForeground, m_currentBackground, m_currentFlags, TerminalCellSpan::WideLeft};
        row[m_cursorX + 1]
            = {U' ', m_currentForeground, m_currentBackground, m_currentFlags, TerminalCellSpan::WideRight};
    } else {
        fillCells(
            row.data() + m_cursorX, 1, {scalar, m_currentForeground, m_currentBackground, m_currentFlags});
    }
    if (inserting)
        repairWideCells(row); // a wide character pushed off the end
    if (m_cursorX + width >= m_columns) {
        m_cursorX = m_columns - 1;
        m_pendingWrap = true;
    } else {
        m_cursorX += width;
    }
}

void TerminalScreen::print(char32_t scalar)
{
    flushPendingScroll();
    printScalar(scalar);
}

void TerminalScreen::useCharsetG1(bool g1)
{
    flushPendingScroll();
    m_activeCharsetIsG1 = g1;
}

void TerminalScreen::designateCharset(int slot, Charset charset)
{
    flushPendingScroll();
    (slot == 0 ? m_charsetG0 : m_charsetG1) = charset;
}

void TerminalScreen::printAscii(const uint8_t* bytes, int length)
{
    flushPendingScroll();
    const Charset charset = m_activeCharsetIsG1 ? m_charsetG1 : m_charsetG0;
    if (charset != Charset::Ascii || m_insertMode || !m_autowrap) {
        for (int i = 0; i < length; ++i)
            printScalar(bytes[i]);
        return;
    }
    // The common case, row by row: wrap, then fill as many cells as fit.
    const CellWords attributes = wordsOf({0, m_currentForeground, m_currentBackground, m_currentFlags});
    while (length > 0) {
        if (m_pendingWrap) {
            liveRow(m_cursorY).wrapped = true;
            m_cursorX = 0;
            index();
        }
        const int take = std::min(length, m_columns - m_cursorX);
        TerminalCell* out = printableCells(liveRow(m_cursorY), m_cursorX, m_cursorX + take) + m_cursorX;
        for (int i = 0; i < take; ++i) {
            // Little-endian: the character is the low half of the first word.
            const CellWords words {(attributes.low & ~uint64_t(0xFFFFFFFF)) | bytes[i], attributes.high};
            std::memcpy(static_cast<void*>(out + i), &words, sizeof words);
        }
        bytes += take;
        length -= take;
        m_cursorX += take;
        m_pendingWrap = m_cursorX == m_columns;
        if (m_pendingWrap)
            m_cursorX = m_columns - 1;
    }
}

bool TerminalScreen::previousCharacterJoinsNext() const
{
    int x = m_pendingWrap ? m_cursorX : m_cursorX - 1;
    const TerminalLine& line = m_screen[m_cursorY];
    if (x < 0 || line.blank || isWiped(line))
        return false;
    if (isPartialRow(line) && (x < partialFrom || x >= partialTo))
        return false; // an erased cell, not written yet
    if (line.cells[x].isWideRight() && x > 0)
        --x;
    const char32_t character = line.cells[x].character;
    return isTerminalCluster(character) && terminalLastScalar(character) == U'\u200D';
}

namespace
{

// What a lead byte says about its sequence: the length (0: it begins
// none), the mask of the lead's value bits, how far the value assembled
// from four bytes is shifted right for its length, the mask and value its
// continuation bytes must match, read as one little-endian word (a byte
// that begins no sequence matches never), and the least value that is no
// control.
struct LeadByte {
    uint8_t length;
    uint8_t valueMask;
    uint8_t shift;
    uint32_t continuationMask;
    uint32_t continuationValue;
    uint32_t minimum;
};

constexpr std::array<LeadByte, 256> kLeadBytes = [] {
    std::array<LeadByte, 256> table {};
    for (int byte = 0; byte < 256; ++byte) {
        LeadByte& lead = table[size_t(byte)];
        if (byte < 0x80)
            lead = {1, 0x7F, 18, 0, 0, 0x20};
        else if (byte >= 0xC0 && byte < 0xE0)
            lead = {2, 0x1F, 12, 0xC000, 0x8000, 0x80};
        else if (byte >= 0xE0 && byte < 0xF0)
            lead = {3, 0x0F, 6, 0xC0C000, 0x808000, 0x80};
        else if (byte >= 0xF0 && byte < 0xF8)
            lead = {4, 0x07, 0, 0xC0C0C000, 0x80808000, 0x80};
        else
            lead = {0, 0, 0, 0, 1, 0};
    }
    return table;
}();

// The scalar and cell width of the printable character that begins at
// `at`: a printable ASCII byte or a complete multi-byte sequence of a
// character that takes at least one cell, decoded to the value the decoder
// gives it (overlong forms too). False for anything else, which the scalar
// path handles: a control (also one in an overlong form), an incomplete or
// ill-formed sequence, a character that joins the one before it. Text mixes
// lengths at random, so the sequence is checked and assembled from one
// word without a branch on its length.
inline bool decodePrintable(const uint8_t* at, const uint8_t* end, const uint8_t* tableWidths,
    char32_t& scalar, int& length, int& width)
{
    const LeadByte& lead = kLeadBytes[*at];
    uint32_t word = 0;
    if (end - at >= 4) [[likely]] {
        std::memcpy(&word, at, sizeof word);
    } else {
        // Assembled byte by byte, so the word stays in a register.
        if (end - at < lead.length)
            return false;
        for (int i = 0; i < end - at; ++i)
            word |= uint32_t(at[i]) << (8 * i);
    }
    if ((word & lead.continuationMask) != lead.continuationValue)
        return false;
    // The lead's bits and six of each following byte, then the bytes past
    // the sequence shifted out.
    const uint32_t value = (word & lead.valueMask) << 18 | (word >> 8 & 0x3F) << 12 | (word >> 16 & 0x3F) << 6
        | (word >> 24 & 0x3F);
    scalar = value >> lead.shift;
    length = lead.length;
    // Controls, also overlong ones, take the scalar path.
    if ((scalar < lead.minimum) | (scalar == 0x7F))
        return false;
    if (scalar >= 0xD800) [[unlikely]] {
        if (scalar <= 0xDFFF || scalar > 0x10FFFF)
            scalar = IncrementalUTF8Decoder::kReplacement;
        else if (scalar >= kTerminalTableWidthsEnd)
            return (width = terminalCharacterWidth(scalar)) > 0;
    }
    width = tableWidths[scalar];
    return width > 0;
}

// The cells of characters from a block: a character's cell by its width
// (the character left out) and a wide character's right half.
struct BlockCellTemplates {
#if defined(__SSE2__)
    __m128i byWidth[3];
    __m128i rightHalf;
#endif
    BlockCellTemplates(uint64_t lowAttributes, uint64_t narrowHigh, uint64_t wideHigh, CellWords right)
    {
#if defined(__SSE2__)
        byWidth[0] = byWidth[1] = _mm_set_epi64x(int64_t(narrowHigh), int64_t(lowAttributes));
        byWidth[2] = _mm_set_epi64x(int64_t(wideHigh), int64_t(lowAttributes));
        rightHalf = _mm_set_epi64x(int64_t(right.high), int64_t(right.low));
#else
        (void)lowAttributes, (void)narrowHigh, (void)wideHigh, (void)right;
#endif
    }
};

// Lays out the block's characters from `next` on, up to `end`, the way
// printUtf8 lays out one; returns the bytes they took. Stops early at a
// mark (it joins the character before it) and at a character with no room.
inline int placeBlock(const Utf8Block& block, const uint8_t* bytes, CellWords*& next, CellWords* end,
    const uint8_t* tableWidths, const BlockCellTemplates& templates)
{
#if defined(__SSE2__)
    auto left = unsigned(end - next);
    for (uint64_t starts = block.starts; starts != 0; starts &= starts - 1) {
        const auto i = unsigned(std::countr_zero(starts));
        unsigned character = block.values[i];
        unsigned cells = tableWidths[character];
        if (cells - 1 >= left) [[unlikely]] {
            if (cells != 0 || bytes[i] < 0xF0)
                return int(i);
            // A four-byte character, read here: the block vouches for it.
            uint32_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            character = (word & 0x07) << 18 | (word >> 8 & 0x3F) << 12 | (word >> 16 & 0x3F) << 6
                | (word >> 24 & 0x3F);
            cells = character < kTerminalTableWidthsEnd ? tableWidths[character]
                                                        : unsigned(terminalCharacterWidth(character));
            if (cells - 1 >= left)
                return int(i);
        }
        const __m128i cell = _mm_or_si128(templates.byWidth[cells], _mm_cvtsi32_si128(int(character)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next), cell);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 1), templates.rightHalf);
        next += cells;
        left -= cells;
    }
    return block.length;
#else
    (void)bytes, (void)next, (void)end, (void)tableWidths, (void)templates;
    return block.length; // no decoder gives blocks here
#endif
}

} // namespace

const uint8_t* TerminalScreen::printUtf8(const uint8_t* bytes, const uint8_t* end)
{
    const Charset charset = m_activeCharsetIsG1 ? m_charsetG1 : m_charsetG0;
    if (charset != Charset::Ascii || m_insertMode || !m_autowrap || previousCharacterJoinsNext())
        return bytes;
    const CellWords single = wordsOf({0, m_currentForeground, m_currentBackground, m_currentFlags});
    const CellWords wideLeft
        = wordsOf({0, m_currentForeground, m_currentBackground, m_currentFlags, TerminalCellSpan::WideLeft});
    const CellWords wideRight = wordsOf(
        {U' ', m_currentForeground, m_currentBackground, m_currentFlags, TerminalCellSpan::WideRight});
    // One row's cells (or a part of a very wide row's), decoded and laid
    // out before any cell of the row is touched, so the cells to write are
    // known; then copied in one go.
    constexpr int kMaxPiece = 256;
    CellWords piece[kMaxPiece + 1];
    // Little-endian: the character is the low half of the first word.
    const uint64_t lowAttributes = single.low & ~uint64_t(0xFFFFFFFF);
    const uint64_t spanDifference = single.high ^ wideLeft.high;
    const uint8_t* const tableWidths = terminalTableWidths();
    char32_t scalar = 0;
    int length = 0;
    int width = 0;
    const uint8_t* nextBlock = bytes;
    int blockGap = 32;
    const Utf8BlockDecoder decodeBlock = utf8BlockDecoder();
    const BlockCellTemplates cellTemplates(lowAttributes, single.high, wideLeft.high, wideRight);
    while (bytes < end && decodePrintable(bytes, end, tableWidths, scalar, length, width)) {
        // Only a character that takes a cell wraps; a mark joins the last.
        flushPendingScroll();
        if (m_pendingWrap) {
            liveRow(m_cursorY).wrapped = true;
            m_cursorX = 0;
            index();
        }
        const int roomInRow = m_columns - m_cursorX;
        if (width == 2 && roomInRow == 1) {
            // No room for both halves: the character goes to the next row.
            liveRow(m_cursorY).wrapped = true;
            m_cursorX = 0;
            index();
            continue;
        }
        const int room = std::min(roomInRow, kMaxPiece);
        // Narrow and wide characters alternate at random in text, so the
        // cells are laid out without a branch on the width: a right half
        // goes after every character, and the next one overwrites it when
        // this one is narrow (after the last it lies past the cells copied).
        CellWords* next = piece;
        CellWords* const pieceEnd = piece + room;
        const auto place = [&](char32_t character, int cells) {
            const uint64_t wideMask = uint64_t(0) - uint64_t(cells >> 1);
            next[0] = {lowAttributes | character, single.high ^ (spanDifference & wideMask)};
            next[1] = wideRight;
            next += cells;
        };
        // The first character is decoded and fits; the rest of the row's
        // are decoded up to the first that does not, a block at a time
        // while the blocks begin with printable characters.
        place(scalar, width);
        const uint8_t* at = bytes + length;
        while (next < pieceEnd && at < end) {
            if (decodeBlock != nullptr && end - at >= Utf8Block::kReadBytes && at >= nextBlock) {
                Utf8Block block;
                decodeBlock(at, block);
                const int taken = placeBlock(block, at, next, pieceEnd, tableWidths, cellTemplates);
                at += taken;
                if (taken < block.length)
                    break; // a mark, or a character the row has no room for
                // A block that stops early (not only for a character running
                // past it) stops before something unusual: character by
                // character past that before the next block, and further
                // each time while blocks take only a few characters, which
                // the character path does for less.
                if (taken >= Utf8Block::kBytes - 3)
                    continue;
                blockGap = taken >= 16 ? 16 : std::min(blockGap * 2, 1024);
                nextBlock = at + blockGap;
            }
            if (!decodePrintable(at, end, tableWidths, scalar, length, width) || width > pieceEnd - next)
                break;
            place(scalar, width);
            at += length;
        }
        const int used = int(next - piece);
        TerminalCell* out = printableCells(liveRow(m_cursorY), m_cursorX, m_cursorX + used) + m_cursorX;
        std::memcpy(static_cast<void*>(out), piece, size_t(used) * sizeof(CellWords));
        bytes = at;
        m_cursorX += used;
        m_pendingWrap = m_cursorX == m_columns;
        if (m_pendingWrap)
            m_cursorX = m_columns - 1;
    }
    return bytes;
}

void TerminalScreen::eraseInLine(int mode)
{
    flushPendingScroll();
    switch (mode) {
    case 0:
        eraseCells(m_cursorY, m_cursorX, m_columns);
        liveRow(m_cursorY).wrapped = false;
        break;
    case 1:
        eraseCells(m_cursorY, 0, std::min(m_cursorX, m_columns - 1) + 1);
        break;
    case 2:
        eraseRow(m_screen[m_cursorY]);
        break;
    default:
        break;
    }
}

void TerminalScreen::eraseInDisplay(int mode)
{
    flushPendingScroll();
    switch (mode) {
    case 0:
        eraseInLine(0);
        for (int row = m_cursorY + 1; row < m_rows; ++row)
            eraseRow(m_screen[row]);
        break;
    case 1:
        eraseCells(m_cursorY, 0, std::min(m_cursorX, m_columns - 1) + 1);
        for (int row = 0; row < m_cursorY; ++row)
            eraseRow(m_screen[row]);
        break;
    case 3:
        scrollback.clear();
        [[fallthrough]];
    case 2:
        for (TerminalLine& line : m_screen)
            eraseRow(line);
        break;
    default:
        break;
    }
}

void TerminalScreen::eraseCharacters(int count)
{
    flushPendingScroll();
    eraseCells(m_cursorY, m_cursorX, m_cursorX + std::min(count, m_columns - m_cursorX));
}

void TerminalScreen::insertLines(int count)
{
    flushPendingScroll();
    if (m_cursorY < m_scrollTop || m_cursorY > m_scrollBottom)
        return;
    const int k = std::min(count, m_scrollBottom - m_cursorY + 1);
    const auto first = m_screen.begin() + m_cursorY;
    const auto last = m_screen.begin() + m_scrollBottom + 1;
    // Rows pushed past the bottom margin come round to the cursor row and are erased.
    std::rotate(first, last - k, last);
    for (int row = m_cursorY; row < m_cursorY + k; ++row)
        eraseRow(m_screen[row]);
    m_cursorX = 0;
    m_pendingWrap = false;
}

void TerminalScreen::deleteLines(int count)
{
    flushPendingScroll();
    if (m_cursorY < m_scrollTop || m_cursorY > m_scrollBottom)
        return;
    const int k = std::min(count, m_scrollBottom - m_cursorY + 1);
    const auto first = m_screen.begin() + m_cursorY;
    const auto last = m_screen.begin() + m_scrollBottom + 1;
    std::rotate(first, first + k, last);
    for (int row = m_scrollBottom - k + 1; row <= m_scrollBottom; ++row)
        eraseRow(m_screen[row]);
    m_cursorX = 0;
    m_pendingWrap = false;
}

TerminalLine* TerminalScreen::cursorRowToShift()
{
    TerminalLine& line = liveRow(m_cursorY);
    line.wrapped = false;
    m_pendingWrap = false;
    // Shifting a row blank on the current background changes nothing.
    if (line.blank && line.blankBackground == m_currentBackground)
        return nullptr;
    writableCells(line);
    return &line;
}

void TerminalScreen::insertCharacters(int count)
{
    flushPendingScroll();
    TerminalLine* row = cursorRowToShift();
    if (!row)
        return;
    TerminalLine& line = *row;
    const int k = std::min(count, m_columns - m_cursorX);
    std::move_backward(line.cells.begin() + m_cursorX, line.cells.end() - k, line.cells.end());
    std::fill(line.cells.begin() + m_cursorX, line.cells.begin() + m_cursorX + k, erasedCell());
    repairWideCells(line.cells);
}

void TerminalScreen::deleteCharacters(int count)
{
    flushPendingScroll();
    TerminalLine* row = cursorRowToShift();
    if (!row)
        return;
    TerminalLine& line = *row;
    const int k = std::min(count, m_columns - m_cursorX);
    std::move(line.cells.begin() + m_cursorX + k, line.cells.end(), line.cells.begin() + m_cursorX);
    std::fill(line.cells.end() - k, line.cells.end(), erasedCell());
    repairWideCells(line.cells);
}

void TerminalScreen::resetTabStops()
{
    m_tabStops.assign(m_columns, false);
    for (int column = 8; column < m_columns; column += 8)
        m_tabStops[column] = true;
}

void TerminalScreen::setTabStop()
{
    flushPendingScroll();
    m_tabStops[m_cursorX] = true;
}

void TerminalScreen::clearTabStop()
{
    flushPendingScroll();
    m_tabStops[m_cursorX] = false;
}

void TerminalScreen::clearAllTabStops()
{
    flushPendingScroll();
    std::fill(m_tabStops.begin(), m_tabStops.end(), false);
}

std::vector<int> TerminalScreen::tabStops() const
{
    std::vector<int> stops;
    for (int column = 0; column < m_columns; ++column) {
        if (m_tabStops[column])
            stops.push_back(column);
    }
    return stops;
}

void TerminalScreen::horizontalTab()
{
    flushPendingScroll();
    m_pendingWrap = false;
    int column = m_cursorX + 1;
    while (column < m_columns - 1 && !m_tabStops[column])
        ++column;
    m_cursorX = std::min(column, m_columns - 1);
}

void TerminalScreen::setAlternateScreen(bool enable, bool clear, bool saveCursor)
{
    if (enable == m_usingAlternateScreen)
        return;
    settleScreen();
    if (enable) {
        if (saveCursor)
            m_savedMainCursor = {m_cursorX, m_cursorY};
        m_usingAlternateScreen = true;
        if (clear) {
            m_alternate = blankScreen(m_columns, m_rows);
            alternateGeneration = 0;
        }
        std::swap(m_screen, m_alternate);
        std::swap(screenGeneration, alternateGeneration);
        m_cursorX = 0;
        m_cursorY = 0;
    } else {
        std::swap(m_screen, m_alternate);
        std::swap(screenGeneration, alternateGeneration);
        m_usingAlternateScreen = false;
        if (saveCursor) {
            m_cursorX = std::min(m_columns - 1, m_savedMainCursor.x);
            m_cursorY = std::min(m_rows - 1, m_savedMainCursor.y);
        }
    }
    m_scrollTop = 0;
    m_scrollBottom = m_rows - 1;
    m_pendingWrap = false;
}

void TerminalScreen::fullReset()
{
    flushPendingScroll();
    partialCells = nullptr;
    m_screen = blankScreen(m_columns, m_rows);
    m_alternate = blankScreen(m_columns, m_rows);
    screenGeneration = 0;
    alternateGeneration = 0;
    scrollback.clear();
    m_currentForeground = TerminalColor::defaultForeground();
    m_currentBackground = TerminalColor::defaultBackground();
    m_currentFlags = {};
    m_cursorX = 0;
    m_cursorY = 0;
    m_cursorVisible = true;
    m_cursorStyle = CursorStyle::Block;
    m_usingAlternateScreen = false;
    m_applicationCursorKeys = false;
    m_bracketedPaste = false;
    m_autowrap = true;
    m_originMode = false;
    m_insertMode = false;
    m_pendingWrap = false;
    m_scrollTop = 0;
    m_scrollBottom = m_rows - 1;
    m_charsetG0 = Charset::Ascii;
    m_charsetG1 = Charset::Ascii;
    m_activeCharsetIsG1 = false;
    resetTabStops();
}
