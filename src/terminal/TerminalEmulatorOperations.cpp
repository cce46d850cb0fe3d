// The screen operations the parser performs: cursor motion, index and
// reverse index, printing with wrap and insert mode, erasing, inserting and
// deleting, tab stops, the alternate screen and the full reset. None of them
// calls onUpdate; the parser does once per chunk.
#include "terminal/TerminalEmulator.h"

#include "terminal/TerminalCharacters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

namespace
{

// DEC special graphics: the line-drawing characters of ESC ( 0.
struct DecSpecialGraphicsMap {
    // Indexed by a 7-bit character; zero means the character prints as itself.
    char32_t map[128] = {};
    constexpr DecSpecialGraphicsMap()
    {
        // Characters not listed here keep their ASCII meaning under this charset.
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

// constexpr, so the table is filled at compile time and lookups cost one load.
constexpr DecSpecialGraphicsMap kDecSpecialGraphics;

// Cells are written as two 64-bit words: copying the struct member by member
// went through the stack and stalled on store forwarding, which dominated
// printing and erasing.
static_assert(sizeof(TerminalCell) == 16 && std::is_trivially_copyable_v<TerminalCell>);
// printAsciiRun puts the character into the low 32 bits of the first word, which is its place only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

struct CellWords {
    uint64_t low; // the character and the foreground
    uint64_t high; // the background and the flags
};

// memcpy is how the bytes of a trivially copyable struct are read as integers without undefined
// behaviour.
CellWords wordsOf(const TerminalCell& cell)
{
    CellWords words;
    std::memcpy(&words, &cell, sizeof words);
    return words;
}

// The two words are loaded once and stored count times. A count of 0 or below writes nothing.
void fillCells(TerminalCell* out, int count, const TerminalCell& cell)
{
    const CellWords words = wordsOf(cell);
    for (int i = 0; i < count; ++i)
        std::memcpy(static_cast<void*>(out + i), &words, sizeof words);
}

} // namespace

// Stamping the current generation records that the row has already seen the latest whole-screen
// erase. Clearing wrapped is needed because an erased row continues nothing.
void TerminalEmulator::eraseRow(TerminalLine& line)
{
    // Only marked: the cells are written when something is put in the row.
    line.blank = true;
    line.blankBackground = currentBackground_;
    line.wrapped = false;
    line.generation = screenGeneration_;
}

// Erases the whole screen without touching a row. It advances screenGeneration_ and records the
// background in wipeBackground_. Rows stamped with an older generation are those that have not yet
// seen this erase.
void TerminalEmulator::wipeScreen()
{
    partialCells_ = nullptr; // its row is erased too
    // The stamp is 16 bits, so an increment past 65535 would wrap to 0. At the top, the rows are
    // instead erased directly and the count starts again.
    if (screenGeneration_ == UINT16_MAX) {
        // Start the count again: every row is marked, none is left behind.
        screenGeneration_ = 0;
        markErased(screen_.begin(), screen_.end());
        return;
    }
    ++screenGeneration_;
    wipeBackground_ = currentBackground_;
}

// Returns the row with every cell really written. A partial row is completed, and a blank row is
// sized to columns_ and filled with erased cells on its own background. Callers use this before
// any write that may touch cells outside a printed span, such as shifting or joining.
TerminalRow& TerminalEmulator::writableCells(TerminalLine& line)
{
    // This must come first: a partial row already has blank false, so only completePartialRow
    // fills the cells on either side of its text.
    if (isPartialRow(line))
        completePartialRow();
    if (line.blank) {
        line.cells.resize(columns_);
        fillCells(line.cells.data(), columns_, TerminalCell::erased(line.blankBackground));
        line.blank = false;
    }
    return line.cells;
}

// A partial row has real cells only in [partialFrom_, partialTo_). This writes erased cells on
// both sides. For example, with 80 columns and text in 10..15, cells 0..9 and 15..79 are filled.
void TerminalEmulator::completePartialRow()
{
    if (partialCells_ == nullptr)
        return;
    const TerminalCell erased = TerminalCell::erased(partialBackground_);
    fillCells(partialCells_, partialFrom_, erased);
    fillCells(partialCells_ + partialTo_, columns_ - partialTo_, erased);
    partialCells_ = nullptr;
}

// Returns the row's base pointer for printing into [from, to), and the caller writes that span. A
// blank row becomes the one partial row, with only the span written. A row already partial widens
// its span. Any other row gets the wide characters at the span's edges split.
TerminalCell* TerminalEmulator::printableCells(TerminalLine& line, int from, int to)
{
    if (line.blank) {
        // Only the printed cells are written; the rest waits in partialCells_.
        if (partialCells_ != nullptr && line.cells.data() != partialCells_)
            completePartialRow();
        if (line.cells.size() != size_t(columns_))
            line.cells.resize(columns_);
        line.blank = false;
        partialCells_ = line.cells.data();
        partialFrom_ = from;
        partialTo_ = to;
        partialBackground_ = line.blankBackground;
        return partialCells_;
    }
    TerminalCell* cells = line.cells.data();
    if (cells != partialCells_) {
        splitWideCharacters(line.cells, from, to);
        return cells;
    }
    // More text in the partly written row: the erased cells between the old
    // and the new text are written. Only this path writes into such a row
    // (any other write completes it first), so it holds no wide character
    // to split.
    const TerminalCell erased = TerminalCell::erased(partialBackground_);
    // The tracked span must cover every written cell. For example, with text in 10..15 and a new
    // print at 20..25, cells 15..19 are filled here and the span becomes 10..25.
    if (from > partialTo_)
        fillCells(cells + partialTo_, from - partialTo_, erased);
    if (to < partialFrom_)
        fillCells(cells + to, partialFrom_ - to, erased);
    partialFrom_ = std::min(partialFrom_, from);
    partialTo_ = std::max(partialTo_, to);
    // Once the span covers the whole row, nothing is left to fill and the row stops being partial.
    if (partialFrom_ == 0 && partialTo_ == columns_)
        partialCells_ = nullptr;
    return cells;
}

// Completes the partial row and passes every screen row through liveRow. This leaves no deferred
// work on the screen before it is swapped or before a reply is sent.
void TerminalEmulator::settleScreen()
{
    completePartialRow();
    for (int row = 0; row < rows_; ++row)
        liveRow(row);
}

// Prepares cells [from, to) to be overwritten. If from lands on a right half, its left half
// (outside the span) is blanked. If to lands on a right half, that half loses its left half and is
// blanked. Edges at 0 or columns_ have no outside neighbour.
void TerminalEmulator::splitWideCharacters(TerminalRow& row, int from, int to)
{
    if (from > 0 && from < columns_ && row[from].isWideRight())
        row[from - 1] = orphanedHalf(row[from - 1]);
    if (to > 0 && to < columns_ && row[to].isWideRight())
        row[to] = orphanedHalf(row[to]);
}

void TerminalEmulator::eraseCells(int row, int from, int to)
{
    TerminalLine& line = liveRow(row);
    // An empty range does nothing, and so does a row already blank on the current background.
    if (from >= to || (line.blank && line.blankBackground == currentBackground_))
        return;
    // A full-width erase only marks the row, but it keeps the wrapped flag, unlike eraseRow.
    // Callers that want the flag cleared clear it themselves.
    if (from == 0 && to == columns_) {
        const bool wrapped = line.wrapped;
        eraseRow(line);
        line.wrapped = wrapped;
        return;
    }
    TerminalRow& cells = writableCells(line);
    splitWideCharacters(cells, from, to);
    fillCells(cells.data() + from, to - from, erasedCell());
}

// The row is kept inside the scroll region only when the cursor is already within it. For example,
// with region 5..20 and the cursor at row 2, y = 30 clamps to 20 and y = 0 stays 0. Below the
// region, the range is scrollTop_..rows_-1.
void TerminalEmulator::moveCursorWithinScrollRegion(int x, int y)
{
    cursorX_ = std::clamp(x, 0, columns_ - 1);
    const int upper = cursorY_ < scrollTop_ ? 0 : scrollTop_;
    const int lower = cursorY_ > scrollBottom_ ? rows_ - 1 : scrollBottom_;
    cursorY_ = std::clamp(y, upper, lower);
    pendingWrap_ = false;
}

void TerminalEmulator::setCursorPosition(int column, int row)
{
    cursorX_ = std::clamp(column, 0, columns_ - 1);
    // In origin mode, rows count from the top margin and cannot leave the region. For example,
    // with scrollTop_ 4, row 2 becomes row 6.
    if (originMode_)
        cursorY_ = std::clamp(scrollTop_ + row, scrollTop_, scrollBottom_);
    else
        cursorY_ = std::clamp(row, 0, rows_ - 1);
    pendingWrap_ = false;
}

// Only at the bottom margin does the region scroll. Below the region, the cursor moves down to the
// last row and then stays, with no scroll.
void TerminalEmulator::index()
{
    pendingWrap_ = false;
    if (cursorY_ == scrollBottom_)
        scrollUp();
    else if (cursorY_ < rows_ - 1)
        ++cursorY_;
}

void TerminalEmulator::reverseIndex()
{
    pendingWrap_ = false;
    if (cursorY_ == scrollTop_)
        scrollDown();
    else if (cursorY_ >= 1)
        --cursorY_;
}

// Rotates the region down by one. The bottom row's storage is reused as the new, erased top row,
// so no cells are allocated.
void TerminalEmulator::scrollDown()
{
    TerminalLine line = std::move(screen_[scrollBottom_]);
    std::move_backward(
        screen_.begin() + scrollTop_, screen_.begin() + scrollBottom_, screen_.begin() + scrollBottom_ + 1);
    eraseRow(line);
    screen_[scrollTop_] = std::move(line);
}

TerminalCell* TerminalEmulator::previousPrintedCell()
{
    // The cell the last character went to: under the cursor while a wrap is
    // pending, else left of it; a wide character's left half.
    int x = pendingWrap_ ? cursorX_ : cursorX_ - 1;
    if (x < 0)
        return nullptr;
    // writableCells makes the row real, so the caller can change the character in place.
    TerminalRow& row = writableCells(liveRow(cursorY_));
    // A right half at column 0 has no left half to step back to.
    if (row[x].isWideRight() && x > 0)
        --x;
    return &row[x];
}

void TerminalEmulator::printScalar(char32_t scalar)
{
    const Charset charset = activeCharsetIsG1_ ? charsetG1_ : charsetG0_;
    // Only the 7-bit characters that have a DEC special graphics entry are replaced; all others
    // print as they are.
    if (charset == Charset::DecSpecial && scalar < 128 && kDecSpecialGraphics.map[scalar] != 0)
        scalar = kDecSpecialGraphics.map[scalar];
    const int width = terminalCharacterWidth(scalar);
    // A scalar below 0x300 of width 1 cannot join, so it skips the lookup of the previous cell.
    if (width != 1 || scalar >= 0x300) {
        // Combining marks and joiners join the character before them, and so
        // does whatever follows a zero-width joiner; at the start of a row
        // with nothing before them they are dropped.
        TerminalCell* previous = previousPrintedCell();
        // A zero-width scalar always joins. A wider one joins only when the previous cell's
        // sequence ends in a zero-width joiner (U+200D), as in joined emoji. The joined cell keeps
        // its width, so no cells are added.
        const bool joins = width == 0
            || (previous && isTerminalCluster(previous->character)
                && terminalLastScalar(previous->character) == U'\u200D');
        if (joins) {
            if (previous)
                previous->character = terminalJoinedCharacter(previous->character, scalar);
            return;
        }
    }
    // A character printed at the last column leaves the cursor there with pendingWrap_ set. Only
    // the next printed character wraps: the row is marked wrapped, and printing goes on at column
    // 0 of the next row, scrolling at the bottom margin.
    if (pendingWrap_ && autowrap_) {
        liveRow(cursorY_).wrapped = true;
        cursorX_ = 0;
        index();
    }
    pendingWrap_ = false;
    if (width == 2 && cursorX_ == columns_ - 1) {
        // No room for both halves: the character goes to the next row, as a
        // program that measured its width expects.
        if (autowrap_) {
            liveRow(cursorY_).wrapped = true;
            cursorX_ = 0;
            index();
        } else {
            // Without autowrap, the wide character overwrites the last two columns.
            cursorX_ = columns_ - 2;
        }
    }
    TerminalRow& row = writableCells(liveRow(cursorY_));
    // Insert mode shifts the rest of the row right by width cells, and what passes the right edge
    // is lost. In the last width columns there is nothing to shift.
    const bool inserting = insertMode_ && cursorX_ < columns_ - width;
    if (inserting)
        std::move_backward(row.begin() + cursorX_, row.end() - width, row.end());
    splitWideCharacters(row, cursorX_, cursorX_ + width);
    if (width == 2) {
        row[cursorX_]
            = {scalar, currentForeground_, currentBackground_, currentFlags_, TerminalCellSpan::WideLeft};
        row[cursorX_ + 1]
            = {U' ', currentForeground_, currentBackground_, currentFlags_, TerminalCellSpan::WideRight};
    } else {
        fillCells(row.data() + cursorX_, 1, {scalar, currentForeground_, currentBackground_, currentFlags_});
    }
    // Only the insert shift can leave a wide character cut at the row's end.
    if (inserting)
        repairWideCells(row); // a wide character pushed off the end
    // For example, with 80 columns, a wide character at 78 gives 80 >= 80, so the cursor stays at
    // 79 with a wrap pending.
    if (cursorX_ + width >= columns_) {
        cursorX_ = columns_ - 1;
        pendingWrap_ = true;
    } else {
        cursorX_ += width;
    }
}

// Every byte here takes one cell, so a run is cut only at the row's end. Another charset, insert
// mode or no autowrap goes through printScalar byte by byte.
void TerminalEmulator::printAsciiRun(const uint8_t* bytes, int length)
{
    const Charset charset = activeCharsetIsG1_ ? charsetG1_ : charsetG0_;
    if (charset != Charset::Ascii || insertMode_ || !autowrap_) {
        for (int i = 0; i < length; ++i)
            printScalar(bytes[i]);
        return;
    }
    // The common case, row by row: wrap, then fill as many cells as fit.
    const CellWords attributes = wordsOf({0, currentForeground_, currentBackground_, currentFlags_});
    while (length > 0) {
        if (pendingWrap_) {
            liveRow(cursorY_).wrapped = true;
            cursorX_ = 0;
            index();
        }
        // For example, with 80 columns, the cursor at 75 and 12 bytes: 5 cells are written and a
        // wrap is left pending. The next pass wraps and writes the other 7.
        const int take = std::min(length, columns_ - cursorX_);
        // printableCells returns the row's base, so the cursor column is added to it.
        TerminalCell* out = printableCells(liveRow(cursorY_), cursorX_, cursorX_ + take) + cursorX_;
        for (int i = 0; i < take; ++i) {
            // Little-endian: the character is the low half of the first word.
            const CellWords words {(attributes.low & ~uint64_t(0xFFFFFFFF)) | bytes[i], attributes.high};
            std::memcpy(static_cast<void*>(out + i), &words, sizeof words);
        }
        bytes += take;
        length -= take;
        cursorX_ += take;
        pendingWrap_ = cursorX_ == columns_;
        if (pendingWrap_)
            cursorX_ = columns_ - 1;
    }
}

void TerminalEmulator::eraseInLine(int mode)
{
    switch (mode) {
    case 0:
        // An erase to the end of the line also ends any continuation onto the next row.
        eraseCells(cursorY_, cursorX_, columns_);
        liveRow(cursorY_).wrapped = false;
        break;
    case 1:
        // The cursor's own cell is included.
        eraseCells(cursorY_, 0, std::min(cursorX_, columns_ - 1) + 1);
        break;
    case 2:
        eraseRow(screen_[cursorY_]);
        break;
    default:
        break;
    }
}

void TerminalEmulator::eraseInDisplay(int mode)
{
    switch (mode) {
    case 0:
        eraseInLine(0);
        for (int row = cursorY_ + 1; row < rows_; ++row)
            eraseRow(screen_[row]);
        break;
    case 1:
        eraseCells(cursorY_, 0, std::min(cursorX_, columns_ - 1) + 1);
        for (int row = 0; row < cursorY_; ++row)
            eraseRow(screen_[row]);
        break;
    case 3:
        // Mode 3 also drops the scroll-back, then erases the screen as mode 2 does.
        scrollback_.clear();
        [[fallthrough]];
    case 2:
        for (TerminalLine& line : screen_)
            eraseRow(line);
        break;
    default:
        break;
    }
}

void TerminalEmulator::eraseCharacters(int count)
{
    // The count is clamped at the row's end. A count of 0 or less gives an empty range, which
    // erases nothing.
    eraseCells(cursorY_, cursorX_, cursorX_ + std::min(count, columns_ - cursorX_));
}

void TerminalEmulator::insertLines(int count)
{
    // Outside the scroll region, inserting and deleting lines does nothing.
    if (cursorY_ < scrollTop_ || cursorY_ > scrollBottom_)
        return;
    // Clamped to the rows between the cursor and the bottom margin. For example, with the cursor
    // at 10, bottom 23 and count 3, rows 21..23 rotate to 10..12 and are erased, and rows 10..20
    // move down to 13..23.
    const int k = std::min(count, scrollBottom_ - cursorY_ + 1);
    const auto first = screen_.begin() + cursorY_;
    const auto last = screen_.begin() + scrollBottom_ + 1;
    // Rows pushed past the bottom margin come round to the cursor row and are erased.
    std::rotate(first, last - k, last);
    for (int row = cursorY_; row < cursorY_ + k; ++row)
        eraseRow(screen_[row]);
    cursorX_ = 0;
    pendingWrap_ = false;
}

void TerminalEmulator::deleteLines(int count)
{
    if (cursorY_ < scrollTop_ || cursorY_ > scrollBottom_)
        return;
    const int k = std::min(count, scrollBottom_ - cursorY_ + 1);
    const auto first = screen_.begin() + cursorY_;
    const auto last = screen_.begin() + scrollBottom_ + 1;
    // Rows cursor..cursor+k-1 rotate to the bottom of the region and are erased there. The rows
    // below them move up.
    std::rotate(first, first + k, last);
    for (int row = scrollBottom_ - k + 1; row <= scrollBottom_; ++row)
        eraseRow(screen_[row]);
    cursorX_ = 0;
    pendingWrap_ = false;
}

// Returns the cursor row ready for an in-place shift, or null when the shift cannot change it. In
// both cases the wrap flag and any pending wrap are cleared.
TerminalLine* TerminalEmulator::cursorRowToShift()
{
    TerminalLine& line = liveRow(cursorY_);
    line.wrapped = false;
    pendingWrap_ = false;
    // Shifting a row blank on the current background changes nothing.
    if (line.blank && line.blankBackground == currentBackground_)
        return nullptr;
    writableCells(line);
    return &line;
}

void TerminalEmulator::insertCharacters(int count)
{
    TerminalLine* row = cursorRowToShift();
    if (!row)
        return;
    TerminalLine& line = *row;
    // k is clamped so the shift stays within the row. Cells pushed past the right edge are lost.
    const int k = std::min(count, columns_ - cursorX_);
    std::move_backward(line.cells.begin() + cursorX_, line.cells.end() - k, line.cells.end());
    std::fill(line.cells.begin() + cursorX_, line.cells.begin() + cursorX_ + k, erasedCell());
    // Shifting can cut a wide character at the cursor or push one half off the end.
    repairWideCells(line.cells);
}

void TerminalEmulator::deleteCharacters(int count)
{
    TerminalLine* row = cursorRowToShift();
    if (!row)
        return;
    TerminalLine& line = *row;
    const int k = std::min(count, columns_ - cursorX_);
    std::move(line.cells.begin() + cursorX_ + k, line.cells.end(), line.cells.begin() + cursorX_);
    std::fill(line.cells.end() - k, line.cells.end(), erasedCell());
    repairWideCells(line.cells);
}

void TerminalEmulator::resetTabStops()
{
    // A stop every 8 columns from 8 on. Column 0 never holds a stop.
    tabStops_.assign(columns_, false);
    for (int column = 8; column < columns_; column += 8)
        tabStops_[column] = true;
}

std::vector<int> TerminalEmulator::tabStops() const
{
    std::vector<int> stops;
    for (int column = 0; column < columns_; ++column) {
        if (tabStops_[column])
            stops.push_back(column);
    }
    return stops;
}

void TerminalEmulator::horizontalTab()
{
    pendingWrap_ = false;
    // The search starts right of the cursor. It stops at the next set stop or at the last column,
    // so a cursor already at the last column stays there.
    int column = cursorX_ + 1;
    while (column < columns_ - 1 && !tabStops_[column])
        ++column;
    cursorX_ = std::min(column, columns_ - 1);
}

void TerminalEmulator::setAlternateScreen(bool enable, bool clear, bool saveCursor)
{
    if (enable == usingAlternateScreen_)
        return;
    // The swap moves rows between screen_ and alternate_. Settling first leaves no partial row or
    // deferred erase attached to a screen that goes out of view.
    settleScreen();
    if (enable) {
        if (saveCursor)
            savedMainCursor_ = {cursorX_, cursorY_};
        usingAlternateScreen_ = true;
        if (clear) {
            // Only entry with clear starts a fresh alternate screen, with generation 0 to match
            // its unstamped rows. Leaving keeps the alternate contents for the next entry.
            alternate_ = blankScreen(columns_, rows_);
            alternateGeneration_ = 0;
        }
        std::swap(screen_, alternate_);
        // Each screen keeps its own erase generation, because its rows carry stamps from that
        // count.
        std::swap(screenGeneration_, alternateGeneration_);
        cursorX_ = 0;
        cursorY_ = 0;
    } else {
        std::swap(screen_, alternate_);
        std::swap(screenGeneration_, alternateGeneration_);
        usingAlternateScreen_ = false;
        if (saveCursor) {
            // Clamped to the current size, so the saved position always lands on the screen.
            cursorX_ = std::min(columns_ - 1, savedMainCursor_.x);
            cursorY_ = std::min(rows_ - 1, savedMainCursor_.y);
        }
    }
    // Switching screens always drops the scroll region back to the full screen.
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    pendingWrap_ = false;
}

void TerminalEmulator::fullReset()
{
    // Cleared first because both screens are replaced, and the pointer would otherwise point into
    // freed storage.
    partialCells_ = nullptr;
    screen_ = blankScreen(columns_, rows_);
    alternate_ = blankScreen(columns_, rows_);
    screenGeneration_ = 0;
    alternateGeneration_ = 0;
    scrollback_.clear();
    currentForeground_ = TerminalColor::defaultForeground();
    currentBackground_ = TerminalColor::defaultBackground();
    currentFlags_ = {};
    cursorX_ = 0;
    cursorY_ = 0;
    cursorVisible_ = true;
    cursorStyle_ = CursorStyle::Block;
    usingAlternateScreen_ = false;
    applicationCursorKeys_ = false;
    bracketedPaste_ = false;
    autowrap_ = true;
    originMode_ = false;
    insertMode_ = false;
    pendingWrap_ = false;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    charsetG0_ = Charset::Ascii;
    charsetG1_ = Charset::Ascii;
    activeCharsetIsG1_ = false;
    resetTabStops();
}
