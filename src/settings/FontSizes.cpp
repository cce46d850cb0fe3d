/*
 * Builds QFonts whose sizes are set in whole pixels rather than points. Every constructor passes
 * through fontOfSize, and sizeOfFont reads a size back in the same units. The monospaced helpers
 * mark fonts as fixed-pitch.
 */
#include "settings/FontSizes.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

QFont fontOfSize(QFont font, qreal size)
{
    // NaN or infinity becomes 1, and std::round rounds halves away from zero (12.5 gives 13). The
    // result is then clamped to 1 through 4096.
    const qreal rounded = std::isfinite(size) ? std::round(size) : 1.0;
    font.setPixelSize(int(std::clamp<qreal>(rounded, 1, 4096)));
    return font;
}

qreal sizeOfFont(const QFont& font)
{
    // pixelSize() is -1 when the size was set in points. QFontInfo then reports the pixels the
    // font resolves to.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    // A font given in points: the pixels it resolves to.
    return std::max(QFontInfo(font).pixelSize(), 0);
}

QFont systemFontOfSize(qreal size, QFont::Weight weight)
{
    QFont font = fontOfSize(QGuiApplication::font(), size);
    font.setWeight(weight);
    return font;
}

QFont monospacedSystemFont(qreal size, QFont::Weight weight)
{
    QFont font = fontOfSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setWeight(weight);
    return font;
}

QFont monospacedFontNamed(const QString& family, qreal size)
{
    if (family.isEmpty() || !QFontDatabase::families().contains(family))
        return monospacedSystemFont(size);
    QFont font(family);
    font.setStyleHint(QFont::Monospace);
    return fontOfSize(font, size);
}
