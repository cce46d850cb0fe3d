// The value types of a terminal screen: colours, cell attributes, one cell,
// a row of cells and a line (a row with its soft-wrap flag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A cell colour: an index into the 256-colour palette, a direct RGB colour or
// one of the terminal's two default colours. Payload bytes not used by a kind
// stay zero, so member-wise equality is equality case by case.
struct TerminalColor {
    enum class Kind : uint8_t { DefaultForeground, DefaultBackground, Palette, Rgb };

    Kind kind = Kind::DefaultForeground;
    uint8_t red = 0; // the palette index for Kind::Palette
    uint8_t green = 0;
    uint8_t blue = 0;

    static constexpr TerminalColor defaultForeground() { return {Kind::DefaultForeground, 0, 0, 0}; }
    static constexpr TerminalColor defaultBackground() { return {Kind::DefaultBackground, 0, 0, 0}; }
    static constexpr TerminalColor palette(uint8_t index) { return {Kind::Palette, index, 0, 0}; }
    static constexpr TerminalColor rgb(uint8_t r, uint8_t g, uint8_t b) { return {Kind::Rgb, r, g, b}; }

    constexpr bool isPalette() const { return kind == Kind::Palette; }
    constexpr bool isRgb() const { return kind == Kind::Rgb; }
    constexpr bool isDefault() const
    {
        return kind == Kind::DefaultForeground || kind == Kind::DefaultBackground;
    }
    constexpr uint8_t paletteIndex() const { return red; }

    constexpr bool operator==(const TerminalColor&) const = default;
};

// Character attributes as an 8-bit option set.
struct TerminalCellFlags {
    enum : uint8_t {
        Bold = 1,
        Dim = 2,
        Italic = 4,
        Underline = 8,
        Inverse = 16,
        Strikethrough = 32,
        Conceal = 64,
    };

    uint8_t raw = 0;

    constexpr bool has(uint8_t flag) const { return (raw & flag) != 0; }
    constexpr void set(uint8_t flag) { raw = static_cast<uint8_t>(raw | flag); }
    constexpr void clear(uint8_t flag) { raw = static_cast<uint8_t>(raw & ~flag); }
    constexpr bool isEmpty() const { return raw == 0; }

    constexpr bool operator==(const TerminalCellFlags&) const = default;
};

// Which part of a character a cell shows: a character of its own, or the
// left or right half of a character two cells wide.
enum class TerminalCellSpan : uint8_t { Single, WideLeft, WideRight };

// One character cell. `character` is a Unicode scalar, or a handle for a
// character with combining marks (TerminalCharacters.h). The right half of a
// wide character holds a blank; the left half holds the character.
struct TerminalCell {
    char32_t character = U' ';
    TerminalColor foreground = TerminalColor::defaultForeground();
    TerminalColor background = TerminalColor::defaultBackground();
    TerminalCellFlags flags;
    TerminalCellSpan span = TerminalCellSpan::Single;

    constexpr bool isWideRight() const { return span == TerminalCellSpan::WideRight; }
    constexpr bool isWideLeft() const { return span == TerminalCellSpan::WideLeft; }

    // The cell of new screens, resize padding and resets.
    static constexpr TerminalCell blank() { return {}; }
    // The cell of every erase, inserted line and opened position: it takes the
    // background the shell set, so cleared areas keep that colour.
    static constexpr TerminalCell erased(TerminalColor background)
    {
        return {U' ', TerminalColor::defaultForeground(), background, {}, TerminalCellSpan::Single};
    }

    constexpr bool operator==(const TerminalCell&) const = default;
};

using TerminalRow = std::vector<TerminalCell>;

// The blank that takes the place of the half left behind when the other half
// of a wide character is overwritten, erased or moved away.
constexpr TerminalCell orphanedHalf(const TerminalCell& half)
{
    return {U' ', half.foreground, half.background, {}, TerminalCellSpan::Single};
}

// Blanks every half of a wide character whose other half is missing, as
// after cutting a row or moving cells within it.
inline void repairWideCells(TerminalRow& row)
{
    const size_t count = row.size();
    for (size_t i = 0; i < count; ++i) {
        TerminalCell& cell = row[i];
        if (cell.isWideLeft() && (i + 1 == count || !row[i + 1].isWideRight()))
            cell = orphanedHalf(cell);
        else if (cell.isWideRight() && (i == 0 || !row[i - 1].isWideLeft()))
            cell = orphanedHalf(cell);
    }
}

// A row with its wrapped flag: true when the row's text continues on the next
// row because printing wrapped at the right edge.
struct TerminalLine {
    TerminalRow cells;
    bool wrapped = false;
    // A row of erased cells on `blankBackground`. Its `cells` are not read:
    // they are storage to reuse (or none), so erasing or scrolling in a row
    // costs no cell writes until something is printed in it.
    bool blank = false;
    TerminalColor blankBackground = TerminalColor::defaultBackground();
    // On a screen: the erase of the whole screen the line last saw (see
    // TerminalEmulator::wipeScreen). It fills the record's padding.
    uint16_t generation = 0;
};
static_assert(sizeof(TerminalLine) == 32);
