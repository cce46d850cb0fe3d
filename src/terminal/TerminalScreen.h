// The screen of one terminal tab: the shown screen and the hidden one, the
// cursor, modes, scroll region, tab stops and the scroll-back, with the
// operations that change them. It carries out what the parser reads
// (TerminalHandler); TerminalEmulator joins the two. Pure logic: the grid
// view only reads it.
#pragma once

#include "terminal/ScrollbackBuffer.h"
#include "terminal/TerminalCell.h"
#include "terminal/TerminalHandler.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class TerminalScreen : public TerminalHandler
{
public:
    struct CursorPosition {
        int x = 0;
        int y = 0;
        bool operator==(const CursorPosition&) const = default;
    };

    static constexpr int kDefaultScrollbackLimit = 10000;

    TerminalScreen(int columns, int rows);

    // Called after every change the view must redraw (once per fed chunk).
    std::function<void()> onUpdate;
    // Called for each BEL.
    std::function<void()> onBell;
    // Bytes to write back to the child (status replies).
    std::function<void(const QByteArray&)> onResponse;

    // Size and lines ----------------------------------------------------------
    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    void resize(int columns, int rows);

    // Absolute line numbering: on the main screen the scroll-back lines come
    // first, then the screen rows; on the alternate screen only its rows.
    int lineCount() const;
    // The cells of an absolute line; a blank row for any index out of range.
    const TerminalRow& lineCells(int index) const;
    bool lineWrapped(int index) const;

    const TerminalRow& screenRow(int row) const { return cellsOf(m_screen[row]); }
    bool screenWrapped(int row) const { return m_screen[row].wrapped; }
    // The screen not being shown (the main screen while the alternate shows).
    const TerminalRow& alternateScreenRow(int row) const { return cellsOf(m_alternate[row]); }
    bool alternateWrapped(int row) const { return m_alternate[row].wrapped; }

    int scrollbackCount() const { return scrollback.count(); }
    const TerminalRow& scrollbackLine(int i) const { return cellsOf(scrollback.at(i)); }
    bool scrollbackWrapped(int i) const { return scrollback.at(i).wrapped; }
    int64_t droppedScrollbackLineCount() const { return m_droppedScrollbackLineCount; }
    int scrollbackLimit() const { return scrollback.limit(); }
    void setScrollbackLimit(int limit);
    void clearScrollback();

    // Cursor, modes and rendition -------------------------------------------
    int cursorX() const { return m_cursorX; }
    int cursorY() const { return m_cursorY; }
    bool cursorVisible() const { return m_cursorVisible; }
    CursorStyle cursorStyle() const { return m_cursorStyle; }
    bool usingAlternateScreen() const { return m_usingAlternateScreen; }
    bool applicationCursorKeys() const { return m_applicationCursorKeys; }
    bool bracketedPaste() const { return m_bracketedPaste; }
    bool autowrap() const { return m_autowrap; }
    bool originMode() const { return m_originMode; }
    bool insertMode() const { return m_insertMode; }
    bool pendingWrap() const { return m_pendingWrap; }
    int scrollTop() const { return m_scrollTop; }
    int scrollBottom() const { return m_scrollBottom; }
    TerminalColor currentForeground() const { return m_currentForeground; }
    TerminalColor currentBackground() const { return m_currentBackground; }
    TerminalCellFlags currentFlags() const { return m_currentFlags; }
    CursorPosition savedCursor() const { return m_savedCursor; }
    CursorPosition savedMainCursor() const { return m_savedMainCursor; }
    Charset charsetG0() const { return m_charsetG0; }
    Charset charsetG1() const { return m_charsetG1; }
    bool activeCharsetIsG1() const { return m_activeCharsetIsG1; }
    std::vector<int> tabStops() const;

    // Screen operations ------------------------------------------------------
    // One line up within the region, the top row into the scroll-back when
    // the region starts at the main screen's top.
    void scrollUp();
    void scrollDown();
    void index();
    void moveCursorWithinScrollRegion(int x, int y);
    void printScalar(char32_t scalar);
    void setAlternateScreen(bool enable, bool clear, bool saveCursor);
    void resetTabStops();

    // What the parser reads (TerminalHandler), final so that the parser
    // built for the screen calls them directly. Every operation but the
    // scrolls and the rendition first runs the scrolls still waiting.
    void print(char32_t scalar) final;
    void printAscii(const uint8_t* text, int length) final;
    // Decodes and writes a row's worth at a time, as printScalar would one
    // by one. Stops before a control, an incomplete or ill-formed sequence
    // and a character that joins the one before it.
    const uint8_t* printUtf8(const uint8_t* bytes, const uint8_t* end) final;
    // Text between scrolls up that the same chunk scrolls out of the
    // scroll-back again is not printed, it only moves the cursor.
    bool readsAheadAtText() const final { return pendingScrollUp != 0; }
    TextsTaken takeTextsBetweenScrolls(TerminalScrollTexts& texts) final;
    void bell() final;
    void backspace() final;
    void horizontalTab() final;
    void carriageReturn() final;
    void lineFeed(int count) final;
    void reverseIndex() final;
    void useCharsetG1(bool g1) final;
    void designateCharset(int slot, Charset charset) final;
    // ESC 7 / CSI s and ESC 8 / CSI u: the restored cursor is kept on screen.
    void saveCursor() final;
    void restoreCursor() final;
    void setTabStop() final;
    void fullReset() final;
    void cursorUp(int count) final;
    void cursorDown(int count) final;
    void cursorForward(int count) final;
    void cursorBackward(int count) final;
    void cursorNextLine(int count) final;
    void cursorPreviousLine(int count) final;
    void cursorToColumn(int column) final;
    void cursorToRow(int row) final;
    void setCursorPosition(int column, int row) final;
    void setCursorStyle(CursorStyle style) final;
    void eraseInDisplay(int mode) final;
    void eraseInLine(int mode) final;
    void eraseCharacters(int count) final;
    void insertLines(int count) final;
    void deleteLines(int count) final;
    void insertCharacters(int count) final;
    void deleteCharacters(int count) final;
    // CSI S and CSI T in a row (colours between them included) add up and
    // run once, before anything else happens to the screen or the input
    // ends, so a stream of huge scroll counts costs one scroll per chunk.
    void scrollUpLines(int count) final;
    void scrollDownLines(int count) final;
    void setScrollRegion(int top, int bottom) final;
    void clearTabStop() final;
    void clearAllTabStops() final;
    void setMode(int mode, bool privateMode, bool set) final;
    void reportDeviceStatus(int kind) final;
    void reportDeviceAttributes() final;
    // The rendition changes only what is printed and erased from now on; a
    // scroll still waiting keeps the background of its own time.
    void resetRendition() final
    {
        m_currentForeground = TerminalColor::defaultForeground();
        m_currentBackground = TerminalColor::defaultBackground();
        m_currentFlags = {};
    }
    void setRenditionFlags(uint8_t flags) final { m_currentFlags.set(flags); }
    void clearRenditionFlags(uint8_t flags) final { m_currentFlags.clear(flags); }
    void setForeground(TerminalColor color) final { m_currentForeground = color; }
    void setBackground(TerminalColor color) final { m_currentBackground = color; }

    // History text -------------------------------------------------------------
    // The last `maxLines` logical lines of the main screen's history as text
    // with SGR sequences wherever the attributes change; "" when empty.
    // With `omitCursorLine`, the logical line holding the main screen's
    // cursor is left out.
    QString serializeHistory(int maxLines, bool omitCursorLine = false) const;
    // The one SGR sequence that sets exactly these attributes from any state.
    static QString sgrSequence(TerminalColor foreground, TerminalColor background, TerminalCellFlags flags);

protected:
    // Brings the screen up to date at the end of a piece of input: the
    // waiting scrolls run and every row is ready for readers.
    void finishInput();
    void flushPendingScroll()
    {
        if (pendingScrollUp != 0 || pendingScrollDown != 0)
            runPendingScroll();
    }

private:
    // True when the character last printed is a joined one ending in a
    // zero-width joiner, which takes the next character into its cell.
    bool previousCharacterJoinsNext() const;
    void scrollUpTimes(int64_t count);
    void scrollDownTimes(int count);
    // `count` index operations in one step (a run of line feeds).
    void indexTimes(int count);
    void runPendingScroll();

    void respond(const QByteArray& bytes);

    // The absolute line `index` (numbered as for lineCells()); null when out
    // of range. (TerminalScreen.cpp)
    const TerminalLine* lineAt(int index) const;
    // A line's cells; for a blank line a shared row of erased cells on its
    // background.
    const TerminalRow& cellsOf(const TerminalLine& line) const
    {
        return line.blank ? blankRow(line.blankBackground) : line.cells;
    }
    const TerminalRow& blankRow(TerminalColor background) const;

    // Screen helpers (TerminalScreenOperations.cpp)
    TerminalCell erasedCell() const { return TerminalCell::erased(m_currentBackground); }
    void eraseCells(int row, int from, int to);
    // Before cells [from, to) of a row are overwritten: a wide character
    // with one half inside and one outside loses the outside half too.
    void splitWideCharacters(TerminalRow& row, int from, int to);
    // The cell the last printed character went to; none at a row's start.
    TerminalCell* previousPrintedCell();
    // Marks the line as erased on the current background; its cells are
    // written only when something is put in it (writableCells).
    void eraseRow(TerminalLine& line);
    // eraseRow for a range of lines.
    void markErased(std::vector<TerminalLine>::iterator first, std::vector<TerminalLine>::iterator last)
    {
        const TerminalColor background = m_currentBackground;
        for (; first != last; ++first) {
            first->blank = true;
            first->blankBackground = background;
            first->wrapped = false;
            first->generation = screenGeneration;
        }
    }
    // Erases every row of the shown screen without touching them: a row
    // whose generation is not the screen's is erased on wipeBackground.
    // Such rows are brought up to date by liveRow() before use, and all of
    // them before anyone outside the parser looks (settleScreen).
    void wipeScreen();
    bool isWiped(const TerminalLine& line) const { return line.generation != screenGeneration; }
    TerminalLine& liveRow(int row)
    {
        TerminalLine& line = m_screen[row];
        if (isWiped(line)) [[unlikely]] {
            line.blank = true;
            line.blankBackground = wipeBackground;
            line.wrapped = false;
            line.generation = screenGeneration;
        }
        return line;
    }
    // The line's cells, written out first when the line is blank.
    TerminalRow& writableCells(TerminalLine& line);
    // The cursor's row made ready for characters to be inserted or deleted
    // in it (its wrap and any pending wrap cleared); null when it is blank
    // on the current background, where shifting changes nothing.
    TerminalLine* cursorRowToShift();
    // Text printed into an erased row writes only its own cells: that row's
    // cells outside [partialFrom, partialTo) are erased on
    // partialBackground but not written yet. The row is known by its cells'
    // storage and is completed before anything else reads or writes its
    // cells and before it leaves the screen.
    bool isPartialRow(const TerminalLine& line) const
    {
        return partialCells != nullptr && line.cells.data() == partialCells;
    }
    void completePartialRow();
    // Puts a line that leaves the top of the screen into the scroll-back;
    // the partly written row goes in with its cells as they are.
    void appendToScrollback(TerminalLine& line)
    {
        if (isPartialRow(line)) {
            partialCells = nullptr;
            m_droppedScrollbackLineCount
                += scrollback.append(line, {partialFrom, partialTo, partialBackground});
        } else {
            m_droppedScrollbackLineCount += scrollback.append(line);
        }
    }
    // The cells of the cursor's row, ready for printing [from, to).
    TerminalCell* printableCells(TerminalLine& line, int from, int to);
    // Brings every row up to date for readers: wiped rows and the partly
    // written row.
    void settleScreen();
    static std::vector<TerminalLine> blankScreen(int columns, int rows);
    void resizeMainScreenRows(std::vector<TerminalLine>& lines, int newRows, int& cursorRow);
    static void resizeHiddenRows(std::vector<TerminalLine>& lines, int newRows, int columns);
    // Cuts or pads a line of the alternate screen to a new width.
    void cutOrPadLine(TerminalLine& line, int columns);
    // Lays the scroll-back and the main screen out again at a new width:
    // rows joined by wrapping are one line, re-wrapped at `newColumns`; the
    // cursor stays on its character. Leaves the main screen `newRows` rows.
    // True when the shown cursor is left waiting to wrap after text that
    // fills its row.
    bool reflowMainScreen(int newColumns, int newRows);

    int m_columns;
    int m_rows;
    int m_cursorX = 0;
    int m_cursorY = 0;
    bool m_cursorVisible = true;
    CursorStyle m_cursorStyle = CursorStyle::Block;
    bool m_usingAlternateScreen = false;
    bool m_applicationCursorKeys = false;
    bool m_bracketedPaste = false;
    bool m_autowrap = true;
    bool m_originMode = false;
    bool m_insertMode = false;
    bool m_pendingWrap = false;

    std::vector<TerminalLine> m_screen;
    std::vector<TerminalLine> m_alternate;
    ScrollbackBuffer scrollback {kDefaultScrollbackLimit};
    int64_t m_droppedScrollbackLineCount = 0;
    TerminalRow m_blankRow;
    // The rows shown for blank scroll-back lines, one per background; emptied
    // when the width changes or when it grows large (between chunks, when no
    // reader holds one).
    mutable std::vector<std::pair<TerminalColor, std::unique_ptr<TerminalRow>>> blankRows;
    uint16_t screenGeneration = 0;
    uint16_t alternateGeneration = 0; // the generation of the hidden screen
    TerminalColor wipeBackground = TerminalColor::defaultBackground();
    TerminalCell* partialCells = nullptr;
    int partialFrom = 0;
    int partialTo = 0;
    TerminalColor partialBackground = TerminalColor::defaultBackground();
    int64_t pendingScrollUp = 0;
    int pendingScrollDown = 0;
    TerminalColor pendingScrollBackground = TerminalColor::defaultBackground();

    TerminalColor m_currentForeground = TerminalColor::defaultForeground();
    TerminalColor m_currentBackground = TerminalColor::defaultBackground();
    TerminalCellFlags m_currentFlags;
    CursorPosition m_savedCursor;
    CursorPosition m_savedMainCursor;
    int m_scrollTop = 0;
    int m_scrollBottom = 0;
    std::vector<bool> m_tabStops;
    Charset m_charsetG0 = Charset::Ascii;
    Charset m_charsetG1 = Charset::Ascii;
    bool m_activeCharsetIsG1 = false;
};
