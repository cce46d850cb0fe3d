// The history text: a terminal's scroll-back and main screen written as
// plain characters, line feeds between logical lines and SGR sequences where
// the attributes change; reading it back is feeding it to the parser
// (TerminalEmulator::feedRestoredHistory).
#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalScreen.h"

#include <optional>
#include <utility>

namespace
{

struct Attributes {
    TerminalColor foreground = TerminalColor::defaultForeground();
    TerminalColor background = TerminalColor::defaultBackground();
    TerminalCellFlags flags;
    bool operator==(const Attributes&) const = default;
};

Attributes attributesOf(const TerminalCell& cell)
{
    return {cell.foreground, cell.background, cell.flags};
}

// Trailing cells that would not show are dropped from the end of a line.
bool isTrimmable(const TerminalCell& cell)
{
    return cell.character == U' ' && cell.background == TerminalColor::defaultBackground()
        && !cell.flags.has(TerminalCellFlags::Underline) && !cell.flags.has(TerminalCellFlags::Inverse);
}

void appendColor(QString& text, const char* prefix, TerminalColor color)
{
    if (color.isPalette()) {
        text += QLatin1String(prefix) + QLatin1String("5;") + QString::number(color.paletteIndex());
    } else if (color.isRgb()) {
        text += QLatin1String(prefix) + QLatin1String("2;") + QString::number(color.red) + u';'
            + QString::number(color.green) + u';' + QString::number(color.blue);
    }
}

} // namespace

QString TerminalScreen::sgrSequence(
    TerminalColor foreground, TerminalColor background, TerminalCellFlags flags)
{
    QString text = QStringLiteral("\x1b[0");
    const std::pair<uint8_t, char> flagCodes[] = {
        {TerminalCellFlags::Bold, '1'},
        {TerminalCellFlags::Dim, '2'},
        {TerminalCellFlags::Italic, '3'},
        {TerminalCellFlags::Underline, '4'},
        {TerminalCellFlags::Inverse, '7'},
        {TerminalCellFlags::Conceal, '8'},
        {TerminalCellFlags::Strikethrough, '9'},
    };
    for (const auto& [flag, code] : flagCodes) {
        if (flags.has(flag)) {
            text += u';';
            text += QLatin1Char(code);
        }
    }
    appendColor(text, ";38;", foreground);
    appendColor(text, ";48;", background);
    text += u'm';
    return text;
}

QString TerminalScreen::serializeHistory(int maxLines, bool omitCursorLine) const
{
    if (maxLines <= 0)
        return {};

    // The main screen is the source even while a full-screen program shows
    // the alternate one.
    const std::vector<TerminalLine>& mainScreen = m_usingAlternateScreen ? m_alternate : m_screen;

    // Logical lines as runs of cells; rows joined by wrapping make one line.
    std::vector<std::vector<TerminalCell>> lines;
    std::vector<TerminalCell> building;
    bool haveBuilding = false;
    const int cursorRow = scrollback.count() + (m_usingAlternateScreen ? m_savedMainCursor.y : m_cursorY);
    int row = 0;
    std::optional<size_t> cursorLine; // the logical line holding the cursor row
    auto takeRow = [&](const TerminalLine& line) {
        if (row++ == cursorRow)
            cursorLine = lines.size();
        const TerminalRow& cells = cellsOf(line);
        building.insert(building.end(), cells.begin(), cells.end());
        haveBuilding = true;
        if (!line.wrapped) {
            // Trailing cells that would not show end no line, whichever row
            // they sit in, so the text is the same at every width.
            while (!building.empty() && isTrimmable(building.back()))
                building.pop_back();
            lines.push_back(std::move(building));
            building.clear();
            haveBuilding = false;
        }
    };
    for (int i = 0; i < scrollback.count(); ++i)
        takeRow(scrollback.at(i));
    for (const TerminalLine& line : mainScreen)
        takeRow(line);
    if (haveBuilding)
        lines.push_back(std::move(building));
    if (omitCursorLine && cursorLine && *cursorLine < lines.size())
        lines.erase(lines.begin() + std::ptrdiff_t(*cursorLine));
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    if (lines.empty())
        return {};
    const size_t first = lines.size() > size_t(maxLines) ? lines.size() - size_t(maxLines) : 0;

    QString text;
    Attributes current;
    for (size_t i = first; i < lines.size(); ++i) {
        if (i > first)
            text += u'\n';
        for (const TerminalCell& cell : lines[i]) {
            if (cell.isWideRight())
                continue; // the character was written with its left half
            const Attributes attributes = attributesOf(cell);
            if (!(attributes == current)) {
                text += sgrSequence(cell.foreground, cell.background, cell.flags);
                current = attributes;
            }
            appendTerminalCharacter(text, cell.character);
        }
    }
    if (!(current == Attributes {}))
        text += QStringLiteral("\x1b[0m");
    return text;
}
