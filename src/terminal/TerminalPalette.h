// The terminal's 256-colour palette: 16 theme colours (or the built-in ones),
// the 6 x 6 x 6 colour cube and 24 greys. Pure values, no widgets.
#pragma once

#include <QColor>
#include <QList>

#include <array>

class TerminalPalette
{
public:
    // The 16 colours used when the theme does not give exactly 16.
    static const std::array<QColor, 16>& builtinColors();

    // Palette colour `index`: below 16 from `ansiColors` when it holds exactly
    // 16 colours (else the built-in ones), 16-231 the colour cube, 232-255
    // greys, anything above white.
    static QColor color(int index, const QList<QColor>& ansiColors);

    // All 256 colours at once, for drawing without per-cell work.
    static std::array<QColor, 256> table(const QList<QColor>& ansiColors);
};
