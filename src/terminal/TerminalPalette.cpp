// The terminal's 256-colour palette.
#include "terminal/TerminalPalette.h"

#include <algorithm>

namespace
{

// Opaque colour from unit-range components.
QColor rgbF(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), 1.0f);
}

} // namespace

const std::array<QColor, 16>& TerminalPalette::builtinColors()
{
    // Built once, on the first call, and returned by reference.
    static const std::array<QColor, 16> colors {
        rgbF(0.1, 0.1, 0.1),
        rgbF(0.8, 0.25, 0.25),
        rgbF(0.3, 0.72, 0.36),
        rgbF(0.85, 0.72, 0.3),
        rgbF(0.32, 0.55, 0.9),
        rgbF(0.72, 0.42, 0.82),
        rgbF(0.3, 0.75, 0.78),
        rgbF(0.85, 0.85, 0.85),
        rgbF(0.4, 0.4, 0.4),
        rgbF(0.95, 0.4, 0.4),
        rgbF(0.45, 0.88, 0.5),
        rgbF(0.95, 0.87, 0.45),
        rgbF(0.5, 0.7, 1.0),
        rgbF(0.85, 0.58, 0.94),
        rgbF(0.45, 0.9, 0.92),
        rgbF(1.0, 1.0, 1.0),
    };
    return colors;
}

QColor TerminalPalette::color(int index, const QList<QColor>& ansiColors)
{
    if (index < 16) {
        // A negative index is treated as 0.
        const int n = std::max(index, 0);
        // The theme colours are used only when exactly 16 are given.
        return ansiColors.size() == 16 ? ansiColors[n] : builtinColors()[size_t(n)];
    }
    if (index <= 231) {
        static constexpr double levels[6] = {0, 0.37, 0.53, 0.68, 0.84, 1.0};
        const int i = index - 16;
        // Splits the cube index in base 6 into red, green and blue: index 196 gives i = 180, so
        // red is levels[5] and green and blue are levels[0], which is pure red.
        return rgbF(levels[i / 36], levels[(i / 6) % 6], levels[i % 6]);
    }
    if (index <= 255) {
        // A linear ramp: index 232 gives 8/255 and index 255 gives 238/255.
        const double grey = (10.0 * index - 2312.0) / 255.0;
        return rgbF(grey, grey, grey);
    }
    return rgbF(1.0, 1.0, 1.0);
}

std::array<QColor, 256> TerminalPalette::table(const QList<QColor>& ansiColors)
{
    std::array<QColor, 256> colors;
    // Each entry comes from color(), so the table and a single lookup agree.
    for (int i = 0; i < 256; ++i)
        colors[size_t(i)] = color(i, ansiColors);
    return colors;
}
