// The state of one terminal tab: the shown screen and the hidden one, the
// cursor, modes, scroll region, tab stops, the scroll-back, and the byte
// parser that turns a child's output into operations on them. Pure logic:
// the grid view only reads it, the pane feeds it and sets its callbacks.
#pragma once

#include "terminal/IncrementalUTF8Decoder.h"
#include "terminal/ScrollbackBuffer.h"
#include "terminal/TerminalCell.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class TerminalEmulator
{
public:
    enum class Charset : uint8_t { Ascii, DecSpecial };
    enum class ParserState : uint8_t {
        EscapeIntermediate,
        Ground,
        Escape,
        Csi,
        Osc,
        OscEscape,
        ConsumeUntilST,
        ConsumeUntilSTEscape,
    };
    // The cursor shape a program asked for with CSI n SP q.
    enum class CursorStyle : uint8_t { Block, Underline, Bar };
    struct CursorPosition {
        int x = 0;
        int y = 0;
        bool operator==(const CursorPosition&) const = default;
    };

    // Parameter bounds: a sequence keeps at most kMaxParameters parameters
    // and each value saturates at kMaxParameterValue, so no sequence can grow
    // memory or overflow arithmetic on positions.
    static constexpr int kMaxParameters = 32;
    static constexpr int kMaxParameterValue = 65535;
    static constexpr int kDefaultScrollbackLimit = 10000;

    TerminalEmulator(int columns, int rows);

    // Called after every change the view must redraw (once per fed chunk).
    std::function<void()> onUpdate;
    // Called for each BEL.
    std::function<void()> onBell;
    // Bytes to write back to the child (status replies).
    std::function<void(const QByteArray&)> onResponse;

    // Input ----------------------------------------------------------------
    // Feeds one chunk of the child's output (UTF-8 carried across chunks).
    void feed(QByteArrayView data);
    // Feeds text through the same state machine, without the UTF-8 decoder.
    void feedText(QStringView text);
    // Shows a saved history text: line feeds become CR LF, one more CR LF
    // ends it, and the parser is left in the ground state whatever the text
    // held, so the shell's first output is read normally.
    void feedRestoredHistory(const QString& history);

    // Size and lines ----------------------------------------------------------
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    void resize(int columns, int rows);

    // Absolute line numbering: on the main screen the scroll-back lines come
    // first, then the screen rows; on the alternate screen only its rows.
    int lineCount() const;
    // The cells of an absolute line; a blank row for any index out of range.
    const TerminalRow& lineCells(int index) const;
    bool lineWrapped(int index) const;

    const TerminalRow& screenRow(int row) const { return cellsOf(screen_[row]); }
    bool screenWrapped(int row) const { return screen_[row].wrapped; }
    // The screen not being shown (the main screen while the alternate shows).
    const TerminalRow& alternateScreenRow(int row) const { return cellsOf(alternate_[row]); }
    bool alternateWrapped(int row) const { return alternate_[row].wrapped; }

    int scrollbackCount() const { return scrollback_.count(); }
    const TerminalRow& scrollbackLine(int i) const { return cellsOf(scrollback_.at(i)); }
    bool scrollbackWrapped(int i) const { return scrollback_.at(i).wrapped; }
    int64_t droppedScrollbackLineCount() const { return droppedScrollbackLineCount_; }
    int scrollbackLimit() const { return scrollback_.limit(); }
    void setScrollbackLimit(int limit);
    void clearScrollback();

    // Cursor, modes and rendition -------------------------------------------
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    bool cursorVisible() const { return cursorVisible_; }
    CursorStyle cursorStyle() const { return cursorStyle_; }
    bool usingAlternateScreen() const { return usingAlternateScreen_; }
    bool applicationCursorKeys() const { return applicationCursorKeys_; }
    bool bracketedPaste() const { return bracketedPaste_; }
    bool autowrap() const { return autowrap_; }
    bool originMode() const { return originMode_; }
    bool insertMode() const { return insertMode_; }
    bool pendingWrap() const { return pendingWrap_; }
    int scrollTop() const { return scrollTop_; }
    int scrollBottom() const { return scrollBottom_; }
    TerminalColor currentForeground() const { return currentForeground_; }
    TerminalColor currentBackground() const { return currentBackground_; }
    TerminalCellFlags currentFlags() const { return currentFlags_; }
    CursorPosition savedCursor() const { return savedCursor_; }
    CursorPosition savedMainCursor() const { return savedMainCursor_; }
    Charset charsetG0() const { return charsetG0_; }
    Charset charsetG1() const { return charsetG1_; }
    bool activeCharsetIsG1() const { return activeCharsetIsG1_; }
    ParserState parserState() const { return parserState_; }
    std::vector<int> tabStops() const;

    // Screen operations ------------------------------------------------------
    void scrollUp();
    void scrollDown();
    void index();
    void reverseIndex();
    void moveCursorWithinScrollRegion(int x, int y);
    void setCursorPosition(int column, int row);
    void printScalar(char32_t scalar);
    void eraseInDisplay(int mode);
    void eraseInLine(int mode);
    void eraseCharacters(int count);
    void insertLines(int count);
    void deleteLines(int count);
    void insertCharacters(int count);
    void deleteCharacters(int count);
    void setAlternateScreen(bool enable, bool clear, bool saveCursor);
    void fullReset();
    void resetTabStops();

    // History text -------------------------------------------------------------
    // The last `maxLines` logical lines of the main screen's history as text
    // with SGR sequences wherever the attributes change; "" when empty.
    // With `omitCursorLine`, the logical line holding the main screen's
    // cursor is left out.
    QString serializeHistory(int maxLines, bool omitCursorLine = false) const;
    // The one SGR sequence that sets exactly these attributes from any state.
    static QString sgrSequence(TerminalColor foreground, TerminalColor background, TerminalCellFlags flags);

private:
    // Parser (TerminalParser.cpp)
    void processText(QStringView text);
    void processScalar(char32_t scalar);
    void executeControl(char32_t control);
    void escapeDispatch(char32_t scalar);
    void handleCSIScalar(char32_t scalar);
    void beginCSI()
    {
        parserState_ = ParserState::Csi;
        csiPrivateMarker_ = 0;
        csiHasIntermediate_ = false;
        csiIntermediate_ = 0;
        csiParamsEmpty_ = true;
        parameterCount_ = 0;
        currentParameter_ = -1;
        collectingSubParameters_ = false;
        currentSubParameter_ = -1;
        subParameterTotal_ = 0;
    }
    void finishParameter()
    {
        if (parameterCount_ < kMaxParameters) {
            if (collectingSubParameters_)
                pushSubParameter();
            else
                subParameterCount_[parameterCount_] = 0;
            parameters_[parameterCount_++] = currentParameter_;
        }
        currentParameter_ = -1;
        collectingSubParameters_ = false;
        currentSubParameter_ = -1;
    }
    void appendParameterDigit(int digit)
    {
        int& target = collectingSubParameters_ ? currentSubParameter_ : currentParameter_;
        target = std::min(std::max(target, 0) * 10 + digit, kMaxParameterValue);
    }
    // Reads the digits and ';' separators of a control sequence's parameters
    // from `bytes` on; returns where they end.
    const uint8_t* readPlainParameters(const uint8_t* bytes, const uint8_t* end)
    {
        if (collectingSubParameters_) {
            for (; bytes < end && ((*bytes >= '0' && *bytes <= '9') || *bytes == ';'); ++bytes) {
                csiParamsEmpty_ = false;
                if (*bytes == ';')
                    finishParameter();
                else
                    appendParameterDigit(*bytes - '0');
            }
            return bytes;
        }
        // The value being read stays in a register until its separator.
        const uint8_t* start = bytes;
        int value = currentParameter_;
        for (; bytes < end; ++bytes) {
            const unsigned digit = unsigned(*bytes) - '0';
            if (digit <= 9) {
                value = std::min(std::max(value, 0) * 10 + int(digit), kMaxParameterValue);
                continue;
            }
            if (*bytes != ';')
                break;
            currentParameter_ = value;
            finishParameter();
            value = -1;
        }
        currentParameter_ = value;
        if (bytes != start)
            csiParamsEmpty_ = false;
        return bytes;
    }
    void beginSubParameter();
    void pushSubParameter();
    // The sub-parameters after parameter i's colon ("38:2::1:2:3" has 2, -1,
    // 1, 2, 3; -1 for an empty one); none without a colon.
    std::span<const int> subParameters(int i) const;
    bool hasSubParameters(int i) const { return i < parameterCount_ && subParameterCount_[i] > 0; }
    // Parameter i's value; the default when it is missing, empty or carries
    // sub-parameters (which only SGR reads).
    int parameter(int i, int defaultValue) const
    {
        if (i >= parameterCount_ || parameters_[i] < 0 || subParameterCount_[i] > 0)
            return defaultValue;
        return parameters_[i];
    }
    int countParameter(int i) const { return std::max(parameter(i, 1), 1); }
    void dispatchCSI(char32_t final);
    void setMargins();
    void setCursorStyle(int style);
    // ESC 7 / CSI s and ESC 8 / CSI u: the restored cursor is kept on screen.
    void saveCursor() { savedCursor_ = {cursorX_, cursorY_}; }
    void restoreCursor()
    {
        cursorX_ = std::min(columns_ - 1, savedCursor_.x);
        cursorY_ = std::min(rows_ - 1, savedCursor_.y);
        pendingWrap_ = false;
    }
    void horizontalTab();
    void printAsciiRun(const uint8_t* bytes, int length);
    void scrollUpTimes(int64_t count);
    void scrollDownTimes(int count);
    // `count` index operations in one step (a run of line feeds).
    void indexTimes(int count);
    // At printable text after a pending scroll up, reads ahead: text
    // between scrolls up that the chunk scrolls out of the scroll-back again
    // is not printed, it only moves the cursor. Returns where reading goes
    // on (`bytes` when nothing was skipped); `scannedTo` is where the look
    // ended, before which no new look starts.
    const uint8_t* skipHiddenText(const uint8_t* bytes, const uint8_t* end, const uint8_t*& scannedTo);
    // CSI S and CSI T in a row (colours between them included) add up and
    // run once, before anything else happens to the screen or the chunk
    // ends, so a stream of huge scroll counts costs one scroll per chunk.
    void flushPendingScroll()
    {
        if (pendingScrollUp_ != 0 || pendingScrollDown_ != 0)
            runPendingScroll();
    }
    void runPendingScroll();

    // Rendition, modes and reports (TerminalRendition.cpp)
    void applySGR();
    void applySGRWithSubParameters(int i);
    void setModes(bool set);
    void reportDeviceStatus();
    void respond(const QByteArray& bytes);

    // The absolute line `index` (numbered as for lineCells()); null when out
    // of range. (TerminalEmulator.cpp)
    const TerminalLine* lineAt(int index) const;
    // A line's cells; for a blank line a shared row of erased cells on its
    // background.
    const TerminalRow& cellsOf(const TerminalLine& line) const
    {
        return line.blank ? blankRow(line.blankBackground) : line.cells;
    }
    const TerminalRow& blankRow(TerminalColor background) const;

    // Screen helpers (TerminalOperations.cpp)
    TerminalCell erasedCell() const { return TerminalCell::erased(currentBackground_); }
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
        const TerminalColor background = currentBackground_;
        for (; first != last; ++first) {
            first->blank = true;
            first->blankBackground = background;
            first->wrapped = false;
            first->generation = screenGeneration_;
        }
    }
    // Erases every row of the shown screen without touching them: a row
    // whose generation is not the screen's is erased on wipeBackground_.
    // Such rows are brought up to date by liveRow() before use, and all of
    // them before anyone outside the parser looks (settleScreen).
    void wipeScreen();
    bool isWiped(const TerminalLine& line) const { return line.generation != screenGeneration_; }
    TerminalLine& liveRow(int row)
    {
        TerminalLine& line = screen_[row];
        if (isWiped(line)) [[unlikely]] {
            line.blank = true;
            line.blankBackground = wipeBackground_;
            line.wrapped = false;
            line.generation = screenGeneration_;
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
    // cells outside [partialFrom_, partialTo_) are erased on
    // partialBackground_ but not written yet. The row is known by its cells'
    // storage and is completed before anything else reads or writes its
    // cells and before it leaves the screen.
    bool isPartialRow(const TerminalLine& line) const
    {
        return partialCells_ != nullptr && line.cells.data() == partialCells_;
    }
    void completePartialRow();
    // Puts a line that leaves the top of the screen into the scroll-back;
    // the partly written row goes in with its cells as they are.
    void appendToScrollback(TerminalLine& line)
    {
        if (isPartialRow(line)) {
            partialCells_ = nullptr;
            droppedScrollbackLineCount_
                += scrollback_.append(line, {partialFrom_, partialTo_, partialBackground_});
        } else {
            droppedScrollbackLineCount_ += scrollback_.append(line);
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

    int columns_;
    int rows_;
    int cursorX_ = 0;
    int cursorY_ = 0;
    bool cursorVisible_ = true;
    CursorStyle cursorStyle_ = CursorStyle::Block;
    bool usingAlternateScreen_ = false;
    bool applicationCursorKeys_ = false;
    bool bracketedPaste_ = false;
    bool autowrap_ = true;
    bool originMode_ = false;
    bool insertMode_ = false;
    bool pendingWrap_ = false;

    std::vector<TerminalLine> screen_;
    std::vector<TerminalLine> alternate_;
    ScrollbackBuffer scrollback_ {kDefaultScrollbackLimit};
    int64_t droppedScrollbackLineCount_ = 0;
    TerminalRow blankRow_;
    // The rows shown for blank scroll-back lines, one per background; emptied
    // when the width changes or when it grows large (between chunks, when no
    // reader holds one).
    mutable std::vector<std::pair<TerminalColor, std::unique_ptr<TerminalRow>>> blankRows_;
    uint16_t screenGeneration_ = 0;
    uint16_t alternateGeneration_ = 0; // the generation of the hidden screen
    TerminalColor wipeBackground_ = TerminalColor::defaultBackground();
    TerminalCell* partialCells_ = nullptr;
    int partialFrom_ = 0;
    int partialTo_ = 0;
    TerminalColor partialBackground_ = TerminalColor::defaultBackground();
    int64_t pendingScrollUp_ = 0;
    int pendingScrollDown_ = 0;
    TerminalColor pendingScrollBackground_ = TerminalColor::defaultBackground();

    TerminalColor currentForeground_ = TerminalColor::defaultForeground();
    TerminalColor currentBackground_ = TerminalColor::defaultBackground();
    TerminalCellFlags currentFlags_;
    CursorPosition savedCursor_;
    CursorPosition savedMainCursor_;
    int scrollTop_ = 0;
    int scrollBottom_ = 0;
    std::vector<bool> tabStops_;
    Charset charsetG0_ = Charset::Ascii;
    Charset charsetG1_ = Charset::Ascii;
    bool activeCharsetIsG1_ = false;

    ParserState parserState_ = ParserState::Ground;
    char32_t escapeIntermediate_ = 0;
    char32_t csiPrivateMarker_ = 0; // 0 when none
    bool csiHasIntermediate_ = false;
    char32_t csiIntermediate_ = 0; // the last intermediate byte
    bool csiParamsEmpty_ = true;
    int parameterCount_ = 0;
    int currentParameter_ = -1; // -1: no digit yet
    bool collectingSubParameters_ = false;
    int currentSubParameter_ = -1;
    int subParameterTotal_ = 0;
    std::array<int, kMaxParameters> subParameterValues_ {};
    std::array<uint8_t, kMaxParameters> subParameterStart_ {};
    std::array<uint8_t, kMaxParameters> subParameterCount_ {};
    std::array<int, kMaxParameters> parameters_ {}; // -1 stands for "use the default"
    IncrementalUTF8Decoder utf8Decoder_;
};
