// Selection and link columns over an emulator's lines.
#include "terminal/TerminalGridSelection.h"

#include "highlighting/LinkDetection.h"
#include "terminal/TerminalEmulator.h"

#include <QChar>

#include <algorithm>

std::optional<std::pair<int, int>> selectedColumns(
    const std::optional<TerminalGridSelection>& selection, int line, int count)
{
    if (!selection || count < 1 || line < selection->start.line || line > selection->end.line)
        return std::nullopt;
    const int from = line == selection->start.line ? std::min(selection->start.column, count - 1) : 0;
    const int to = line == selection->end.line ? std::min(selection->end.column, count - 1) : count - 1;
    if (to < from)
        return std::nullopt;
    return std::pair {from, to};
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
        if (line > first && !emulator.lineWrapped(line - 1))
            text += U'\n';
        const TerminalRow& cells = emulator.lineCells(line);
        const auto columns = selectedColumns(selection, line, int(cells.size()));
        if (!columns)
            continue;
        const size_t pieceStart = text.size();
        for (int column = columns->first; column <= columns->second; ++column)
            text += cells[size_t(column)].character;
        if (columns->second == int(cells.size()) - 1 && !emulator.lineWrapped(line)) {
            while (text.size() > pieceStart && text.back() == U' ')
                text.pop_back();
        }
    }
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
    return QChar::isLetterOrNumber(character) || wordCharacters.find(character) != std::u32string::npos;
}

std::optional<std::pair<int, int>> wordColumnsAt(
    const TerminalRow& row, int column, const std::u32string& wordCharacters)
{
    const int count = int(row.size());
    if (column < 0 || column >= count
        || !isTerminalWordCharacter(row[size_t(column)].character, wordCharacters))
        return std::nullopt;
    int first = column;
    while (first > 0 && isTerminalWordCharacter(row[size_t(first - 1)].character, wordCharacters))
        --first;
    int last = column;
    while (last + 1 < count && isTerminalWordCharacter(row[size_t(last + 1)].character, wordCharacters))
        ++last;
    return std::pair {first, last};
}

QString terminalRowText(const TerminalRow& row)
{
    QString text;
    text.reserve(qsizetype(row.size()));
    for (const TerminalCell& cell : row) {
        if (QChar::requiresSurrogates(cell.character)) {
            text += QChar(QChar::highSurrogate(cell.character));
            text += QChar(QChar::lowSurrogate(cell.character));
        } else {
            text += QChar(char16_t(cell.character));
        }
    }
    return text;
}

bool markLinkColumns(const TerminalRow& row, std::vector<uint8_t>& marks)
{
    marks.assign(row.size(), 0);
    bool hasScheme = false;
    for (size_t i = 0; i + 2 < row.size(); ++i) {
        if (row[i].character == U':' && row[i + 1].character == U'/' && row[i + 2].character == U'/') {
            hasScheme = true;
            break;
        }
    }
    if (!hasScheme)
        return false;
    for (const TerminalCell& cell : row) {
        if (QChar::requiresSurrogates(cell.character))
            return false;
    }
    const QString text = terminalRowText(row);
    bool any = false;
    for (const TextRange& range : linkRanges(text)) {
        for (qsizetype i = range.location; i < range.end() && i < qsizetype(marks.size()); ++i)
            marks[size_t(i)] = 1;
        any = true;
    }
    return any;
}
