// Selection and link columns over an emulator's lines.
#include "terminal/TerminalGridSelection.h"

#include "highlighting/LinkDetection.h"
#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalEmulator.h"
#include "text/GraphemeClusters.h"

#include <QChar>

#include <algorithm>

std::optional<std::pair<int, int>> selectedColumns(
    const std::optional<TerminalGridSelection>& selection, int line, int count)
{
    if (!selection || count < 1 || line < selection->start.line || line > selection->end.line)
        return std::nullopt;
    const int from = line == selection->start.line ? std::min(selection->start.column, count - 1) : 0;
    const int to = line == selection->end.line ? std::min(selection->end.column, count - 1) : count - 1;
    // Catches an inverted pair, which only a selection whose start column lies after its end
    // column on a single line can give.
    if (to < from)
        return std::nullopt;
    return std::pair {from, to};
}

namespace
{

// Cells read on either side of a selection's end to find the character it
// falls in: a character spread over more cells than this is cut.
constexpr int kClusterCells = 32;

// The first (`toStart`) or last cell of the character that cell `column` of
// `row` is part of.
int characterEdgeColumn(const TerminalRow& row, int column, bool toStart)
{
    const int count = int(row.size());
    // A column outside the row has no character to widen to, so it is returned unchanged.
    if (column < 0 || column >= count)
        return column;
    // Only the window [first, last] is turned into text. A cell's index in the row minus `first`
    // is its index in `starts`.
    const int first = std::max(0, column - kClusterCells);
    const int last = std::min(count - 1, column + kClusterCells);
    // The cells' text, and where each cell's units start in it (a wide
    // character's right half adds none).
    QString text;
    std::vector<qsizetype> starts;
    for (int i = first; i <= last; ++i) {
        starts.push_back(text.size());
        if (!row[size_t(i)].isWideRight())
            appendTerminalCharacter(text, row[size_t(i)].character);
    }
    // The extra entry is the text's end, so startOf(column + 1) is valid even when `column` is
    // `last`.
    starts.push_back(text.size());
    const auto startOf = [&](int i) { return starts[size_t(i - first)]; };
    if (toStart) {
        // The edge moves left while its cell's units start after the grapheme boundary. For
        // example, with a flag's two indicators in cells 4 and 5, column 5 and the boundary at
        // cell 4's start, the edge stops at 4.
        const qsizetype boundary = graphemes::nearestBoundary(QStringView(text), startOf(column), false);
        int edge = column;
        while (edge > first && startOf(edge) > boundary)
            --edge;
        // A wide character starts at its left half.
        while (edge > first && row[size_t(edge)].isWideRight())
            --edge;
        return edge;
    }
    // The search starts from the end of the cell's units. The edge then moves right while the next
    // cell starts before that boundary.
    const qsizetype boundary = graphemes::nearestBoundary(QStringView(text), startOf(column + 1), true);
    int edge = column;
    while (edge < last && startOf(edge + 1) < boundary)
        ++edge;
    // A wide character ends with its right half.
    while (edge < last && row[size_t(edge + 1)].isWideRight())
        ++edge;
    return edge;
}

} // namespace

TerminalGridSelection selectionOverWholeCharacters(
    const TerminalEmulator& emulator, const TerminalGridSelection& selection)
{
    // An end whose line is outside the emulator keeps its column.
    TerminalGridSelection widened = selection;
    const int lineCount = emulator.lineCount();
    if (selection.start.line >= 0 && selection.start.line < lineCount)
        widened.start.column
            = characterEdgeColumn(emulator.lineCells(selection.start.line), selection.start.column, true);
    if (selection.end.line >= 0 && selection.end.line < lineCount)
        widened.end.column
            = characterEdgeColumn(emulator.lineCells(selection.end.line), selection.end.column, false);
    return widened;
}

std::optional<QString> selectedText(const TerminalEmulator& emulator, const TerminalGridSelection& selection)
{
    const int lineCount = emulator.lineCount();
    if (selection.start.line >= lineCount)
        return std::nullopt;
    const int first = std::max(selection.start.line, 0);
    const int last = std::min(lineCount - 1, selection.end.line);
    std::u32string text;
    for (int line = first; line <= last; ++line) {
        // The line feed goes in before the row's columns are checked. Rows joined by wrapping are
        // concatenated with nothing between them.
        if (line > first && !emulator.lineWrapped(line - 1))
            text += U'\n';
        const TerminalRow& cells = emulator.lineCells(line);
        const auto columns = selectedColumns(selection, line, int(cells.size()));
        if (!columns)
            continue;
        // Where this row's piece begins, so that trimming blanks never reaches into earlier rows.
        const size_t pieceStart = text.size();
        int column = columns->first;
        // A selection that starts on a wide character's right half takes
        // the character; every other right half adds nothing.
        if (cells[size_t(column)].isWideRight() && column > 0)
            --column;
        for (; column <= columns->second; ++column) {
            if (!cells[size_t(column)].isWideRight())
                appendTerminalCharacter(text, cells[size_t(column)].character);
        }
        // A row's trailing blanks are not text: dropped when nothing but
        // blanks follows the selection on a row that does not wrap.
        const bool blankAfter = std::all_of(cells.begin() + columns->second + 1, cells.end(),
            [](const TerminalCell& cell) { return cell.character == U' '; });
        if (blankAfter && !emulator.lineWrapped(line)) {
            while (text.size() > pieceStart && text.back() == U' ')
                text.pop_back();
        }
    }
    // For example, a selection over only the trailing blanks of a row that does not wrap is
    // trimmed to nothing here.
    if (text.empty())
        return std::nullopt;
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

std::optional<TerminalGridSelection> selectionAfterDroppedLines(
    const TerminalGridSelection& selection, int64_t dropped)
{
    if (dropped < 1)
        return selection;
    if (selection.end.line - dropped < 0)
        return std::nullopt;
    TerminalGridSelection moved = selection;
    moved.end.line = int(selection.end.line - dropped);
    if (selection.start.line - dropped < 0)
        moved.start = {0, 0};
    else
        moved.start.line = int(selection.start.line - dropped);
    return moved;
}

bool isTerminalWordCharacter(char32_t character, const std::u32string& wordCharacters)
{
    // Letters and digits by Unicode category, plus any character listed in `wordCharacters`.
    return QChar::isLetterOrNumber(character) || wordCharacters.find(character) != std::u32string::npos;
}

std::optional<std::pair<int, int>> wordColumnsAt(
    const TerminalRow& row, int column, const std::u32string& wordCharacters)
{
    const int count = int(row.size());
    // A wide character's right half belongs to the character on its left.
    const auto isWord = [&](int i) {
        if (row[size_t(i)].isWideRight() && i > 0)
            --i;
        const char32_t character = row[size_t(i)].character;
        // A cell for which isTerminalCluster holds counts as a word character, whatever its text.
        return isTerminalCluster(character) || isTerminalWordCharacter(character, wordCharacters);
    };
    if (column < 0 || column >= count || !isWord(column))
        return std::nullopt;
    int first = column;
    // The run grows one cell at a time in each direction until a non-word cell or the row's edge.
    while (first > 0 && isWord(first - 1))
        --first;
    int last = column;
    while (last + 1 < count && isWord(last + 1))
        ++last;
    return std::pair {first, last};
}

QString terminalRowText(const TerminalRow& row)
{
    QString text;
    // One unit per cell is reserved. Characters needing more units make the string grow past this.
    text.reserve(qsizetype(row.size()));
    for (const TerminalCell& cell : row) {
        if (!cell.isWideRight())
            appendTerminalCharacter(text, cell.character);
    }
    return text;
}

namespace
{

// Rows joined to `line` by wrapping are read this far in either direction.
constexpr int kMaxLinkRows = 16;

// A quick test run before any link search. It is true at the first '/' whose two preceding cells
// hold ':' and '/'.
bool rowsHoldScheme(const TerminalEmulator& emulator, int first, int last)
{
    // "://" may be split over two rows, so the rows are read as one sequence.
    char32_t before2 = 0;
    char32_t before1 = 0;
    for (int line = first; line <= last; ++line) {
        for (const TerminalCell& cell : emulator.lineCells(line)) {
            if (cell.character == U'/' && before1 == U'/' && before2 == U':')
                return true;
            before2 = before1;
            before1 = cell.character;
        }
    }
    return false;
}

// The first and last row of the logical line holding row `line`: the rows
// joined to it by wrapping, at most kMaxLinkRows either way.
std::pair<int, int> logicalLineBounds(const TerminalEmulator& emulator, int line)
{
    int first = line;
    while (first > 0 && line - first < kMaxLinkRows && emulator.lineWrapped(first - 1))
        --first;
    int last = line;
    // The walk goes forward while the current last row wraps, at most 16 rows ahead.
    while (last + 1 < emulator.lineCount() && last - line < kMaxLinkRows && emulator.lineWrapped(last))
        ++last;
    return {first, last};
}

} // namespace

TerminalLineText terminalLogicalLineText(const TerminalEmulator& emulator, int line)
{
    TerminalLineText result;
    const int lineCount = emulator.lineCount();
    if (line < 0 || line >= lineCount)
        return result;
    const auto [first, last] = logicalLineBounds(emulator, line);
    for (int row = first; row <= last; ++row) {
        const TerminalRow& cells = emulator.lineCells(row);
        // Trailing blanks of the row that ends the line are no part of it.
        int end = int(cells.size());
        // Only an unwrapped last row is trimmed. When the 16-row limit stops the walk on a
        // wrapping row, its blanks stay.
        if (row == last && !emulator.lineWrapped(row)) {
            while (end > 0 && cells[size_t(end - 1)].character == U' ')
                --end;
        }
        for (int column = 0; column < end; ++column) {
            const TerminalCell& cell = cells[size_t(column)];
            if (cell.isWideRight())
                continue;
            const qsizetype before = result.text.size();
            appendTerminalCharacter(result.text, cell.character);
            // Each unit the character added gets that cell, so text index i maps back to cells[i].
            result.cells.insert(result.cells.end(), size_t(result.text.size() - before), {row, column});
        }
    }
    return result;
}

bool markLinkColumns(const TerminalEmulator& emulator, int line, std::vector<uint8_t>& marks)
{
    const TerminalRow& row = emulator.lineCells(line);
    // The marks are sized and zeroed before the early return, so a false result still leaves a
    // row-sized vector of zeros.
    marks.assign(row.size(), 0);
    const auto [first, last] = logicalLineBounds(emulator, line);
    if (!rowsHoldScheme(emulator, first, last))
        return false;
    const TerminalLineText text = terminalLogicalLineText(emulator, line);
    bool any = false;
    for (const TextRange& range : linkRanges(text.text)) {
        // The loop also stops at the end of the unit-to-cell map.
        for (qsizetype i = range.location; i < range.end() && i < qsizetype(text.cells.size()); ++i) {
            const TerminalGridPosition cell = text.cells[size_t(i)];
            // Units from other rows of the logical line are read, but only this row's columns are
            // marked.
            if (cell.line != line)
                continue;
            marks[size_t(cell.column)] = 1;
            // Both halves of a wide character.
            if (size_t(cell.column) + 1 < row.size() && row[size_t(cell.column) + 1].isWideRight())
                marks[size_t(cell.column) + 1] = 1;
            any = true;
        }
    }
    return any;
}

bool TerminalLinkCache::holds(
    const Entry& entry, const TerminalEmulator& emulator, int line, int first, int last)
{
    // The bounds are compared relative to the line, the same way they were stored.
    if (entry.first != first - line || entry.last != last - line)
        return false;
    auto cell = entry.cells.begin();
    for (int row = first; row <= last; ++row) {
        if (entry.wrapped[size_t(row - first)] != uint8_t(emulator.lineWrapped(row)))
            return false;
        const TerminalRow& cells = emulator.lineCells(row);
        // The remaining stored cells are counted first, so std::equal never reads past the
        // vector's end.
        if (entry.cells.end() - cell < std::ptrdiff_t(cells.size())
            || !std::equal(cells.begin(), cells.end(), cell))
            return false;
        cell += std::ptrdiff_t(cells.size());
    }
    // Leftover stored cells mean the rows now hold fewer cells than when the marks were found.
    return cell == entry.cells.end();
}

const std::vector<uint8_t>& TerminalLinkCache::marks(const TerminalEmulator& emulator, int line)
{
    const auto [first, last] = logicalLineBounds(emulator, line);
    // Lines without "://" are not stored. The shared zero vector is refilled on each such call, so
    // the reference is only good until the next call.
    if (!rowsHoldScheme(emulator, first, last)) {
        m_none.assign(emulator.lineCells(line).size(), 0);
        return m_none;
    }
    const int64_t key = emulator.usingAlternateScreen()
        ? -int64_t(line) - 1
        : int64_t(line) + emulator.droppedScrollbackLineCount();
    const auto found = entries.find(key);
    if (found != entries.end() && holds(found->second, emulator, line, first, last))
        return found->second.marks;
    // The map is capped at 4096 entries by emptying it entirely, not by evicting single entries.
    if (entries.size() >= 4096)
        entries.clear();
    // This creates the entry or reuses a stale one. Every field is overwritten below.
    Entry& entry = entries[key];
    entry.first = first - line;
    entry.last = last - line;
    entry.cells.clear();
    entry.wrapped.clear();
    for (int row = first; row <= last; ++row) {
        const TerminalRow& cells = emulator.lineCells(row);
        entry.cells.insert(entry.cells.end(), cells.begin(), cells.end());
        entry.wrapped.push_back(uint8_t(emulator.lineWrapped(row)));
    }
    ++m_searches;
    // The result is ignored: the marks themselves are returned, and marksAnyLink answers the same
    // question.
    markLinkColumns(emulator, line, entry.marks);
    return entry.marks;
}

std::optional<QUrl> terminalLinkAt(const TerminalEmulator& emulator, TerminalGridPosition position)
{
    const TerminalRow& row = emulator.lineCells(position.line);
    if (position.column < 0 || position.column >= int(row.size()))
        return std::nullopt;
    // A right half adds no units to the line's text, so its left half is looked up instead.
    if (row[size_t(position.column)].isWideRight() && position.column > 0)
        --position.column;
    const TerminalLineText text = terminalLogicalLineText(emulator, position.line);
    // The cell's first unit. A trimmed trailing blank, or a cell beyond the 16-row window, has
    // none.
    const auto unit = std::find(text.cells.begin(), text.cells.end(), position);
    if (unit == text.cells.end())
        return std::nullopt;
    return linkURLInString(qsizetype(unit - text.cells.begin()), text.text);
}
