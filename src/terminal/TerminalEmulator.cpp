// Creation, line reading, the scroll-back and resizing of the emulator. The
// parser, the screen operations, rendition and the history text live in
// their own files.
#include "terminal/TerminalEmulator.h"

#include <algorithm>
#include <utility>

TerminalEmulator::TerminalEmulator(int columns, int rows)
    : columns_(std::max(columns, 2))
    , rows_(std::max(rows, 2))
{
    screen_ = blankScreen(columns_, rows_);
    alternate_ = blankScreen(columns_, rows_);
    blankRow_.assign(columns_, TerminalCell::blank());
    scrollBottom_ = rows_ - 1;
    resetTabStops();
}

std::vector<TerminalLine> TerminalEmulator::blankScreen(int columns, int rows)
{
    std::vector<TerminalLine> lines(rows);
    for (TerminalLine& line : lines)
        line.cells.assign(columns, TerminalCell::blank());
    return lines;
}

int TerminalEmulator::lineCount() const
{
    return usingAlternateScreen_ ? rows_ : scrollback_.count() + rows_;
}

const TerminalLine* TerminalEmulator::lineAt(int index) const
{
    if (index < 0)
        return nullptr;
    if (!usingAlternateScreen_) {
        if (index < scrollback_.count())
            return &scrollback_.at(index);
        index -= scrollback_.count();
    }
    return index < rows_ ? &screen_[index] : nullptr;
}

const TerminalRow& TerminalEmulator::lineCells(int index) const
{
    const TerminalLine* line = lineAt(index);
    return line ? cellsOf(*line) : blankRow_;
}

const TerminalRow& TerminalEmulator::blankRow(TerminalColor background) const
{
    for (const auto& [color, row] : blankRows_) {
        if (color == background)
            return *row;
    }
    blankRows_.emplace_back(
        background, std::make_unique<TerminalRow>(columns_, TerminalCell::erased(background)));
    return *blankRows_.back().second;
}

bool TerminalEmulator::lineWrapped(int index) const
{
    const TerminalLine* line = lineAt(index);
    return line && line->wrapped;
}

void TerminalEmulator::setScrollbackLimit(int limit)
{
    const int dropped = scrollback_.setLimit(limit);
    if (dropped == 0)
        return;
    droppedScrollbackLineCount_ += dropped;
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::clearScrollback()
{
    if (scrollback_.isEmpty())
        return;
    scrollback_.clear();
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::scrollUp()
{
    TerminalLine line = std::move(liveRow(scrollTop_));
    std::move(
        screen_.begin() + scrollTop_ + 1, screen_.begin() + scrollBottom_ + 1, screen_.begin() + scrollTop_);
    if (!usingAlternateScreen_ && scrollTop_ == 0)
        appendToScrollback(line);
    else if (isPartialRow(line))
        partialCells_ = nullptr; // discarded with its row
    // `line` now holds storage to reuse: the scrolled row itself, or a line
    // the scroll-back dropped or no longer needed.
    eraseRow(line);
    screen_[scrollBottom_] = std::move(line);
}

void TerminalEmulator::resize(int columns, int rows)
{
    columns = std::max(columns, 2);
    rows = std::max(rows, 2);
    if (columns == columns_ && rows == rows_)
        return;
    settleScreen();

    if (columns != columns_) {
        // Never re-flowed: a cut line loses its cells for good.
        for (auto* lines : {&screen_, &alternate_}) {
            for (TerminalLine& line : *lines) {
                if (line.blank)
                    continue; // erased cells fill the new width too
                line.cells.resize(columns, TerminalCell::blank());
                repairWideCells(line.cells);
            }
        }
        scrollback_.resizeColumns(columns);
        blankRows_.clear();
        cursorX_ = std::min(cursorX_, columns - 1);
        blankRow_.assign(columns, TerminalCell::blank());
    }
    columns_ = columns;

    if (usingAlternateScreen_) {
        resizeHiddenRows(screen_, rows, columns_);
        cursorY_ = std::min(cursorY_, rows - 1);
        resizeMainScreenRows(alternate_, rows, savedMainCursor_.y);
        savedMainCursor_.x = std::min(savedMainCursor_.x, columns_ - 1);
    } else {
        resizeMainScreenRows(screen_, rows, cursorY_);
        resizeHiddenRows(alternate_, rows, columns_);
    }

    rows_ = rows;
    scrollTop_ = 0;
    scrollBottom_ = rows_ - 1;
    pendingWrap_ = false;
    // Rows that came from the scroll-back or were added are up to date.
    for (TerminalLine& line : screen_) {
        line.wrapped = false;
        line.generation = screenGeneration_;
    }
    for (TerminalLine& line : alternate_) {
        line.wrapped = false;
        line.generation = alternateGeneration_;
    }
    scrollback_.forgetWrapping();
    resetTabStops();
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::resizeHiddenRows(std::vector<TerminalLine>& lines, int newRows, int columns)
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

void TerminalEmulator::resizeMainScreenRows(std::vector<TerminalLine>& lines, int newRows, int& cursorRow)
{
    int count = static_cast<int>(lines.size());
    if (newRows > count) {
        // Text stays anchored to the bottom while scroll-back lines exist.
        while (count < newRows && !scrollback_.isEmpty()) {
            TerminalLine line = scrollback_.takeLast();
            lines.insert(lines.begin(), std::move(line));
            ++count;
            ++cursorRow;
        }
        while (count < newRows) {
            lines.push_back(TerminalLine {TerminalRow(columns_, TerminalCell::blank()), false});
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
                droppedScrollbackLineCount_ += scrollback_.append(line);
                cursorRow = std::max(cursorRow - 1, 0);
            }
            lines.erase(lines.begin(), lines.begin() + toRemove);
        }
    }
    cursorRow = std::clamp(cursorRow, 0, newRows - 1);
}
