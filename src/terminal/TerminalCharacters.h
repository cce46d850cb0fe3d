// The characters a terminal cell holds: how many cells a Unicode scalar
// takes (from utf8proc's tables: two for East Asian wide and fullwidth
// characters and emoji, none for combining marks and joiners), and cells
// that hold a character followed by combining marks or joined by a
// zero-width joiner. Such a cell's `character` is a handle above the Unicode
// range into one process-wide table of these sequences; the same sequence
// always gets the same handle.
#pragma once

#include <QString>

#include <cstdint>

#include <string>

// The first handle; every value below it is a plain Unicode scalar.
constexpr char32_t kTerminalClusterBase = 0x110000;

constexpr bool isTerminalCluster(char32_t character)
{
    return character >= kTerminalClusterBase;
}

// Cells a scalar takes when printed: 0 (it joins the character before it),
// 1 or 2. Control characters never get here.
int terminalCharacterWidth(char32_t scalar);
// The widths of the scalars below kTerminalTableWidthsEnd (the Basic
// Multilingual Plane and the plane of emoji and historic scripts), one byte
// each, as terminalCharacterWidth gives them: a table made once, for the
// text runs.
inline constexpr char32_t kTerminalTableWidthsEnd = 0x20000;
const uint8_t* terminalTableWidths();

// `character` (a scalar or a handle) followed by `scalar`. When the table is
// full or the sequence is already long, the scalar is left out and
// `character` comes back unchanged, so hostile output cannot grow memory.
char32_t terminalJoinedCharacter(char32_t character, char32_t scalar);

// The last scalar of a character (the scalar itself for a plain one).
char32_t terminalLastScalar(char32_t character);

// The scalars of a character, appended.
void appendTerminalCharacter(std::u32string& text, char32_t character);
void appendTerminalCharacter(QString& text, char32_t character);
QString terminalCharacterText(char32_t character);
