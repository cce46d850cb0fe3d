// Creation, line reading, the scroll-back and resizing of the screen. The
// screen operations, the scrolls, rendition and the history text live in
// their own files.
#include "terminal/TerminalScreen.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

TerminalScreen::TerminalScreen(int columns, int rows)
    : m_columns(std::max(columns, 2))
    , m_rows(std::max(rows, 2))
{
    m_screen = blankScreen(m_columns, m_rows);
    m_alternate = blankScreen(m_columns, m_rows);
    m_blankRow.assign(m_columns, TerminalCell::blank());
    m_scrollBottom = m_rows - 1;
    resetTabStops();
}

std::vector<TerminalLine> TerminalScreen::blankScreen(int columns, int rows)
{
    std::vector<TerminalLine> lines(rows);
    for (TerminalLine& line : lines)
        line.cells.assign(columns, TerminalCell::blank());
    return lines;
}

int TerminalScreen::lineCount() const
{
    return m_usingAlternateScreen ? m_rows : scrollback.count() + m_rows;
}

const TerminalLine* TerminalScreen::lineAt(int index) const
{
    if (index < 0)
        return nullptr;
    if (!m_usingAlternateScreen) {
        if (index < scrollback.count())
            return &scrollback.at(index);
        index -= scrollback.count();
    }
    return index < m_rows ? &m_screen[index] : nullptr;
}

const TerminalRow& TerminalScreen::lineCells(int index) const
{
    const TerminalLine* line = lineAt(index);
    return line ? cellsOf(*line) : m_blankRow;
}

const TerminalRow& TerminalScreen::blankRow(TerminalColor background) const
{
    for (const auto& [color, row] : blankRows) {
        if (color == background)
            return *row;
    }
    blankRows.emplace_back(
        background, std::make_unique<TerminalRow>(m_columns, TerminalCell::erased(background)));
    return *blankRows.back().second;
}

bool TerminalScreen::lineWrapped(int index) const
{
    const TerminalLine* line = lineAt(index);
    return line && line->wrapped;
}

void TerminalScreen::setScrollbackLimit(int limit)
{
    const int dropped = scrollback.setLimit(limit);
    if (dropped == 0)
        return;
    m_droppedScrollbackLineCount += dropped;
    if (onUpdate)
        onUpdate();
}

void TerminalScreen::clearScrollback()
{
    if (scrollback.isEmpty())
        return;
    scrollback.clear();
    if (onUpdate)
        onUpdate();
}

void TerminalScreen::scrollUp()
{
    TerminalLine line = std::move(liveRow(m_scrollTop));
    if (!m_usingAlternateScreen && m_scrollTop == 0)
        appendToScrollback(line);
    else if (isPartialRow(line))
        partialCells = nullptr; // discarded with its row
    // `line` now holds storage to reuse: the scrolled row itself, or a line
    // the scroll-back dropped or no longer needed.
    eraseRow(line);
    // A line feed on a full screen moves every row, so the rows move as
    // bytes, as Qt moves its relocatable types: a TerminalLine (a vector and
    // plain fields) never points into itself. The top row was moved from
    // and owns nothing; the bottom slot is left holding a copy of the row
    // now above it, which is overwritten without being destroyed.
    TerminalLine* const rows = m_screen.data();
    std::memmove(static_cast<void*>(rows + m_scrollTop), static_cast<const void*>(rows + m_scrollTop + 1),
        size_t(m_scrollBottom - m_scrollTop) * sizeof(TerminalLine));
    std::construct_at(rows + m_scrollBottom, std::move(line));
}

void TerminalScreen::resize(int columns, int rows)
{
    columns = std::max(columns, 2);
    rows = std::max(rows, 2);
    if (columns == m_columns && rows == m_rows)
        return;
    settleScreen();

    bool cursorWaitsToWrap = false;
    if (columns != m_columns) {
        // The alternate screen belongs to a full-screen program, which redraws
        // it at the new size: it is cut or padded. The main screen and the
        // scroll-back lay their lines out again at the new width.
        for (TerminalLine& line : m_usingAlternateScreen ? m_screen : m_alternate)
            cutOrPadLine(line, columns);
        cursorWaitsToWrap = reflowMainScreen(columns, rows);
        blankRows.clear();
        m_blankRow.assign(columns, TerminalCell::blank());
        m_columns = columns;
        if (m_usingAlternateScreen) {
            resizeHiddenRows(m_screen, rows, m_columns);
            m_cursorX = std::min(m_cursorX, m_columns - 1);
            m_cursorY = std::min(m_cursorY, rows - 1);
        } else {
            resizeHiddenRows(m_alternate, rows, m_columns);
        }
    } else if (m_usingAlternateScreen) {
        resizeHiddenRows(m_screen, rows, m_columns);
        m_cursorY = std::min(m_cursorY, rows - 1);
        resizeMainScreenRows(m_alternate, rows, m_savedMainCursor.y);
    } else {
        resizeMainScreenRows(m_screen, rows, m_cursorY);
        resizeHiddenRows(m_alternate, rows, m_columns);
    }

    m_rows = rows;
    m_scrollTop = 0;
    m_scrollBottom = m_rows - 1;
    m_pendingWrap = cursorWaitsToWrap && m_autowrap;
    m_savedCursor = {std::min(m_savedCursor.x, m_columns - 1), std::min(m_savedCursor.y, m_rows - 1)};
    // Rows that came from the scroll-back or were added are up to date. The
    // main screen keeps its wrapped flags (its lines were laid out again);
    // the alternate screen's were cut with it.
    std::vector<TerminalLine>& alternateLines = m_usingAlternateScreen ? m_screen : m_alternate;
    for (TerminalLine& line : alternateLines)
        line.wrapped = false;
    for (TerminalLine& line : m_screen)
        line.generation = screenGeneration;
    for (TerminalLine& line : m_alternate)
        line.generation = alternateGeneration;
    resetTabStops();
    if (onUpdate)
        onUpdate();
}

void TerminalScreen::cutOrPadLine(TerminalLine& line, int columns)
{
    if (line.blank) {
        if (line.blankBackground == TerminalColor::defaultBackground())
            return; // blank cells fill any width
        // New columns take the default background, not the erase's colour.
        line.cells.assign(size_t(m_columns), TerminalCell::erased(line.blankBackground));
        line.blank = false;
    }
    const bool cut = int(line.cells.size()) > columns;
    line.cells.resize(size_t(columns), TerminalCell::blank());
    if (cut)
        repairWideCells(line.cells);
}

void TerminalScreen::resizeHiddenRows(std::vector<TerminalLine>& lines, int newRows, int columns)
{
    const int oldRows = static_cast<int>(lines.size());
    lines.resize(newRows);
    for (int i = oldRows; i < newRows; ++i)
        lines[i].cells.assign(columns, TerminalCell::blank());
}

namespace
{

// A row counts as empty when nothing in it would show: blank characters on
// the default background without flags; the foreground does not matter.
bool isEmptyRow(const TerminalLine& line)
{
    if (line.blank)
        return line.blankBackground == TerminalColor::defaultBackground();
    return std::all_of(line.cells.begin(), line.cells.end(), [](const TerminalCell& cell) {
        return cell.character == U' ' && cell.background == TerminalColor::defaultBackground()
            && cell.flags.isEmpty();
    });
}

} // namespace

namespace
{

// A logical line: the cells of the rows printing wrapped together, without
// the blank cells (default background, no flags) at its end, which any new
// row is padded with anyway. The cells from `shown` on are the spaces an
// erase left on a coloured background: they are kept up to the row end they
// fall in, but never start a row of their own.
struct LogicalLine {
    TerminalRow cells;
    size_t shown = 0;
};

bool isPaddingCell(const TerminalCell& cell)
{
    return cell.character == U' ' && cell.background == TerminalColor::defaultBackground()
        && cell.flags.isEmpty() && cell.span == TerminalCellSpan::Single;
}

bool isFillCell(const TerminalCell& cell, TerminalColor background)
{
    return cell.character == U' ' && cell.background == background && cell.flags.isEmpty()
        && cell.span == TerminalCellSpan::Single;
}

// Lays out one logical line in rows of `columns` cells, appending them to
// `rows`; `starts` gets the offset in the line of each row's first cell. A
// wide character that would not fit in a row's last column starts the next
// row, as when it was printed.
void layOutLine(
    const LogicalLine& line, int columns, std::vector<TerminalLine>& rows, std::vector<size_t>& starts)
{
    const size_t width = size_t(columns);
    const size_t count = line.cells.size();
    auto startRow = [&](size_t offset) {
        rows.push_back(TerminalLine {});
        starts.push_back(offset);
    };
    startRow(0);
    if (count == 0) {
        rows.back().blank = true;
        return;
    }
    size_t column = 0;
    for (size_t i = 0; i < count;) {
        const bool wide = line.cells[i].isWideLeft() && i + 1 < count && line.cells[i + 1].isWideRight();
        const size_t span = wide ? 2 : 1;
        if (column + span > width) {
            if (i >= line.shown)
                break; // the fill ends with its row
            rows.back().wrapped = true;
            startRow(i);
            column = 0;
        }
        TerminalRow& cells = rows.back().cells;
        if (cells.empty())
            cells.assign(width, TerminalCell::blank());
        cells[column] = line.cells[i];
        if (wide)
            cells[column + 1] = line.cells[i + 1];
        else if (cells[column].span != TerminalCellSpan::Single)
            cells[column] = orphanedHalf(cells[column]);
        column += span;
        i += span;
    }
}

// The row of `offset` among the rows of a line laid out from `firstRow`.
int rowOfOffset(const std::vector<size_t>& starts, size_t firstRow, size_t rowCount, size_t offset)
{
    const auto begin = starts.begin() + std::ptrdiff_t(firstRow);
    const auto end = begin + std::ptrdiff_t(rowCount);
    return int(std::upper_bound(begin, end, offset) - starts.begin()) - 1;
}

} // namespace

bool TerminalScreen::reflowMainScreen(int newColumns, int newRows)
{
    std::vector<TerminalLine>& mainLines = m_usingAlternateScreen ? m_alternate : m_screen;
    CursorPosition cursor
        = m_usingAlternateScreen ? m_savedMainCursor : CursorPosition {m_cursorX, m_cursorY};
    const int oldRows = int(mainLines.size());
    cursor.y = std::clamp(cursor.y, 0, oldRows - 1);
    cursor.x = std::clamp(cursor.x, 0, m_columns - 1);

    // The screen's text ends at the cursor's row or the last row that shows
    // anything, whichever is lower; empty rows below it are not text.
    int lastRow = oldRows - 1;
    while (lastRow > cursor.y && isEmptyRow(mainLines[size_t(lastRow)]))
        --lastRow;
    const bool screenFull = lastRow == oldRows - 1;

    // Join the scroll-back and the screen into logical lines, noting where
    // the screen's first row and the cursor fall in them.
    std::vector<LogicalLine> lines;
    size_t screenTopLine = 0, screenTopOffset = 0, cursorLine = 0, cursorOffset = 0;
    const int scrollbackRows = scrollback.count();
    bool continues = false;
    auto lineAtRow = [&](int row) -> const TerminalLine& {
        return row < scrollbackRows ? scrollback.at(row) : mainLines[size_t(row - scrollbackRows)];
    };
    const int rowCount = scrollbackRows + lastRow + 1;
    for (int row = 0; row < rowCount; ++row) {
        const TerminalLine& line = lineAtRow(row);
        if (!continues)
            lines.emplace_back();
        LogicalLine& logical = lines.back();
        if (row == scrollbackRows) {
            screenTopLine = lines.size() - 1;
            screenTopOffset = logical.cells.size();
        }
        if (row == scrollbackRows + cursor.y) {
            cursorLine = lines.size() - 1;
            cursorOffset = logical.cells.size() + size_t(cursor.x);
        }
        const TerminalRow& cells = cellsOf(line);
        size_t end = cells.size();
        // A wide character that did not fit left the last cell of the row
        // before it unused.
        if (line.wrapped && row + 1 < rowCount && end > 0 && isPaddingCell(cells[end - 1])) {
            const TerminalRow& next = cellsOf(lineAtRow(row + 1));
            if (!next.empty() && next.front().isWideLeft())
                --end;
        }
        continues = line.wrapped && row + 1 < rowCount;
        if (continues) {
            logical.cells.insert(logical.cells.end(), cells.begin(), cells.begin() + std::ptrdiff_t(end));
            logical.shown = logical.cells.size();
            continue;
        }
        while (end > 0 && isPaddingCell(cells[end - 1]))
            --end;
        const size_t rowStart = logical.cells.size();
        logical.cells.insert(logical.cells.end(), cells.begin(), cells.begin() + std::ptrdiff_t(end));
        size_t shown = logical.cells.size();
        if (end > 0) {
            const TerminalColor fill = cells[end - 1].background;
            while (shown > rowStart && isFillCell(logical.cells[shown - 1], fill))
                --shown;
        }
        logical.shown = shown;
    }
    // The cursor stays on its cell, even past the line's text. Right after
    // the text, it is where printing that text at the new width leaves it.
    bool cursorAfterText = false;
    if (!lines.empty()) {
        LogicalLine& line = lines[cursorLine];
        cursorAfterText = cursorOffset > 0 && cursorOffset == line.shown;
        if (line.cells.size() <= cursorOffset)
            line.cells.resize(cursorOffset + 1, TerminalCell::blank());
        line.shown = std::max(line.shown, cursorOffset + 1);
    }

    std::vector<TerminalLine> laidOut;
    std::vector<size_t> starts;
    int newScreenTop = 0;
    int newCursorRow = 0;
    int newCursorColumn = 0;
    bool cursorWaitsToWrap = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t firstRow = laidOut.size();
        layOutLine(lines[i], newColumns, laidOut, starts);
        const size_t count = laidOut.size() - firstRow;
        if (i == screenTopLine)
            newScreenTop = rowOfOffset(starts, firstRow, count, screenTopOffset);
        if (i == cursorLine) {
            newCursorRow = rowOfOffset(starts, firstRow, count, cursorOffset);
            newCursorColumn = int(cursorOffset - starts[size_t(newCursorRow)]);
            if (cursorAfterText && newCursorColumn == 0 && size_t(newCursorRow) > firstRow) {
                // The text fills its last row: the cursor waits in the last
                // column to wrap, instead of on a row of its own.
                laidOut.pop_back();
                starts.pop_back();
                laidOut.back().wrapped = false;
                --newCursorRow;
                newCursorColumn = newColumns - 1;
                cursorWaitsToWrap = true;
            }
        }
        TerminalRow().swap(lines[i].cells);
    }

    // A full screen keeps its text against the bottom; otherwise the screen
    // keeps its first line at the top (taking lines back from the scroll-back
    // when it grows), unless the text would run off its bottom.
    const int total = int(laidOut.size());
    int top = screenFull ? std::max(total - newRows, 0)
                         : std::max(newScreenTop - std::max(newRows - oldRows, 0), 0);
    if (total - top > newRows)
        top = total - newRows;

    scrollback.clear();
    for (int row = 0; row < top; ++row)
        m_droppedScrollbackLineCount += scrollback.append(laidOut[size_t(row)]);
    mainLines.clear();
    mainLines.reserve(size_t(newRows));
    for (int row = top; row < total; ++row)
        mainLines.push_back(std::move(laidOut[size_t(row)]));
    while (int(mainLines.size()) < newRows)
        mainLines.push_back(TerminalLine {{}, false, true, TerminalColor::defaultBackground()});

    cursor = {std::min(newCursorColumn, newColumns - 1), std::clamp(newCursorRow - top, 0, newRows - 1)};
    if (m_usingAlternateScreen) {
        m_savedMainCursor = cursor;
        return false;
    }
    m_cursorX = cursor.x;
    m_cursorY = cursor.y;
    return cursorWaitsToWrap && newCursorRow >= top;
}

void TerminalScreen::resizeMainScreenRows(std::vector<TerminalLine>& lines, int newRows, int& cursorRow)
{
    int count = static_cast<int>(lines.size());
    if (newRows > count) {
        // Text stays anchored to the bottom while scroll-back lines exist.
        while (count < newRows && !scrollback.isEmpty()) {
            TerminalLine line = scrollback.takeLast();
            lines.insert(lines.begin(), std::move(line));
            ++count;
            ++cursorRow;
        }
        while (count < newRows) {
            lines.push_back(TerminalLine {TerminalRow(m_columns, TerminalCell::blank()), false});
            ++count;
        }
    } else if (newRows < count) {
        int toRemove = count - newRows;
        // Empty rows below the cursor go first ...
        while (toRemove > 0 && cursorRow < count - 1 && isEmptyRow(lines.back())) {
            lines.pop_back();
            --count;
            --toRemove;
        }
        // ... then the top rows move to the scroll-back.
        if (toRemove > 0) {
            for (int i = 0; i < toRemove; ++i) {
                TerminalLine line = std::move(lines[i]);
                m_droppedScrollbackLineCount += scrollback.append(line);
                cursorRow = std::max(cursorRow - 1, 0);
            }
            lines.erase(lines.begin(), lines.begin() + toRemove);
        }
    }
    cursorRow = std::clamp(cursorRow, 0, newRows - 1);
}

void TerminalScreen::finishInput()
{
    flushPendingScroll();
    settleScreen();
    if (blankRows.size() > 64)
        blankRows.clear();
}
