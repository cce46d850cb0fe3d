// The text side of the terminal view's selection and links, over an
// emulator's absolute lines: which columns of a line are selected, the
// selected text with wrapped rows joined, keeping a selection on its text
// while the scroll-back drops old lines, word runs and link columns.
// Pure functions, no widgets.
#pragma once

#include "terminal/TerminalCell.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TerminalEmulator;

// A cell: an absolute line (scroll-back first on the main screen) and a column.
struct TerminalGridPosition {
    int line = 0;
    int column = 0;
    auto operator<=>(const TerminalGridPosition&) const = default;
};

// Selected cells from `start` to `end`, both included; start is never after end.
struct TerminalGridSelection {
    TerminalGridPosition start;
    TerminalGridPosition end;
    bool operator==(const TerminalGridSelection&) const = default;

    static TerminalGridSelection between(TerminalGridPosition a, TerminalGridPosition b)
    {
        return a <= b ? TerminalGridSelection {a, b} : TerminalGridSelection {b, a};
    }
};

// The selected columns (first, last) of a line of `count` cells; none when the
// line is outside the selection or has no cells.
std::optional<std::pair<int, int>> selectedColumns(
    const std::optional<TerminalGridSelection>& selection, int line, int count);

// The selection widened to whole user-perceived characters: one that a
// program printed over several cells (a flag's two regional indicators, an
// emoji and its skin tone, a syllable in jamo) is selected whole or not at
// all. Only cells near each end are read.
TerminalGridSelection selectionOverWholeCharacters(
    const TerminalEmulator& emulator, const TerminalGridSelection& selection);

// The selected text: lines joined by line feeds except where a row wrapped,
// a row's trailing blanks dropped unless the row wrapped, each character once
// (a wide character's two cells give it once); none when nothing would be
// copied.
std::optional<QString> selectedText(const TerminalEmulator& emulator, const TerminalGridSelection& selection);

// The selection after `dropped` lines left the front of the scroll-back:
// moved up with its text, cut at line 0, or gone when all of it left.
std::optional<TerminalGridSelection> selectionAfterDroppedLines(
    const TerminalGridSelection& selection, int64_t dropped);

// True for letters, digits and the extra word characters.
bool isTerminalWordCharacter(char32_t character, const std::u32string& wordCharacters);

// The run of word characters around `column` as (first, last); none when the
// cell is outside the row or not a word character.
std::optional<std::pair<int, int>> wordColumnsAt(
    const TerminalRow& row, int column, const std::u32string& wordCharacters);

// The row's characters as text (UTF-16), each character once.
QString terminalRowText(const TerminalRow& row);

// The text of the logical line around an absolute line (the rows joined to
// it by wrapping, at most 16 either way), without the trailing blanks of its
// last row, and for each UTF-16 unit the cell it came from.
struct TerminalLineText {
    QString text;
    std::vector<TerminalGridPosition> cells;
};
TerminalLineText terminalLogicalLineText(const TerminalEmulator& emulator, int line);

// Marks (with 1) the columns of `line` covered by web addresses, found in
// its whole logical line, so an address wrapped over several rows is a link
// on each of them; `marks` is resized to the row. Returns whether any column
// is a link.
bool markLinkColumns(const TerminalEmulator& emulator, int line, std::vector<uint8_t>& marks);

// Whether marks of markLinkColumns hold any link column.
inline bool marksAnyLink(const std::vector<uint8_t>& marks)
{
    return std::find(marks.begin(), marks.end(), uint8_t(1)) != marks.end();
}

// The web address covering a cell, found in the cell's logical line.
std::optional<QUrl> terminalLinkAt(const TerminalEmulator& emulator, TerminalGridPosition position);

// The link columns of lines, each kept until a row of its logical line
// changes: a line's marks are found again only when the cells or wrapped
// flags of its rows differ from those they were found in, so a repaint of
// unchanged lines runs no link search. Lines without "://" are not kept.
class TerminalLinkCache
{
public:
    // The marks of markLinkColumns for `line`.
    const std::vector<uint8_t>& marks(const TerminalEmulator& emulator, int line);
    void clear() { entries.clear(); }
    // How many times a line's links were searched for.
    int searches() const { return m_searches; }

private:
    struct Entry {
        int first = 0; // the logical line's rows, relative to the line
        int last = 0;
        std::vector<TerminalCell> cells; // the rows' cells, one after another
        std::vector<uint8_t> wrapped;
        std::vector<uint8_t> marks;
    };
    static bool holds(const Entry& entry, const TerminalEmulator& emulator, int line, int first, int last);

    // By line, numbered so that the main screen's lines keep their key when
    // the scroll-back drops lines from its front.
    std::unordered_map<int64_t, Entry> entries;
    std::vector<uint8_t> m_none;
    int m_searches = 0;
};
