// Helpers that make terminal tests read as byte input and expected screen.
#pragma once

#include "terminal/TerminalCharacters.h"
#include "terminal/TerminalEmulator.h"

#include <QString>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Readable failure messages for the cell types.
inline void PrintTo(const TerminalColor& color, std::ostream* out)
{
    // Each of the four kinds prints as the factory call the tests use in their expectations, such
    // as palette(9) or rgb(1,2,255).
    switch (color.kind) {
    case TerminalColor::Kind::DefaultForeground:
        *out << "defaultForeground";
        break;
    case TerminalColor::Kind::DefaultBackground:
        *out << "defaultBackground";
        break;
    case TerminalColor::Kind::Palette:
        *out << "palette(" << int(color.paletteIndex()) << ")";
        break;
    case TerminalColor::Kind::Rgb:
        *out << "rgb(" << int(color.red) << "," << int(color.green) << "," << int(color.blue) << ")";
        break;
    }
}

// The character prints in hex after U+, and the stream is set back to decimal before the colours
// and flag bits.
inline void PrintTo(const TerminalCell& cell, std::ostream* out)
{
    *out << "{U+" << std::hex << uint32_t(cell.character) << std::dec << " fg ";
    PrintTo(cell.foreground, out);
    *out << " bg ";
    PrintTo(cell.background, out);
    *out << " flags " << int(cell.flags.raw) << "}";
}

namespace terminaltest
{

inline void feed(TerminalEmulator& terminal, std::string_view bytes)
{
    // QByteArrayView only points into the caller's bytes, so they are passed without a copy.
    terminal.feed(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

inline std::string rowText(const TerminalRow& row, bool trimTrailing = true)
{
    std::u32string text;
    for (const TerminalCell& cell : row) {
        // The right half of a wide character is skipped, so each wide character is written once.
        // Every other cell adds its character, blanks included.
        if (!cell.isWideRight())
            appendTerminalCharacter(text, cell.character);
    }
    // Only trailing spaces are cut, so gaps inside a row stay. The UCS-4 text is returned as
    // UTF-8.
    if (trimTrailing) {
        while (!text.empty() && text.back() == U' ')
            text.pop_back();
    }
    return QString::fromUcs4(text.data(), qsizetype(text.size())).toStdString();
}

// The shown screen as one string per row, trailing blanks trimmed.
inline std::vector<std::string> screenLines(const TerminalEmulator& terminal)
{
    std::vector<std::string> lines;
    for (int row = 0; row < terminal.rows(); ++row)
        lines.push_back(rowText(terminal.screenRow(row)));
    return lines;
}

inline std::vector<std::string> scrollbackLines(const TerminalEmulator& terminal)
{
    std::vector<std::string> lines;
    // Index 0 is the oldest scroll-back line.
    for (int i = 0; i < terminal.scrollbackCount(); ++i)
        lines.push_back(rowText(terminal.scrollbackLine(i)));
    return lines;
}

inline const TerminalCell& cellAt(const TerminalEmulator& terminal, int column, int row)
{
    // The arguments are column, then row, matching cursorX and cursorY.
    return terminal.screenRow(row)[column];
}

// Prints "1\r\n2\r\n...": lines numbered from `first` to `last`.
inline std::string numberedLines(int first, int last)
{
    // No line break follows the last number, so the cursor ends on that line. With n numbers on r
    // rows, n - r lines scroll off; for example, 1 to 7 on two rows leaves 6 and 7 on screen.
    std::string text;
    for (int i = first; i <= last; ++i)
        text += (i > first ? "\r\n" : "") + std::to_string(i);
    return text;
}

} // namespace terminaltest
