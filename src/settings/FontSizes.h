// Fonts at the sizes the settings and the layout give. Every length in the
// window, font sizes included, is a device-independent pixel: a size of 13 is
// a font 13 pixels high, whatever dots per inch the screen reports, so text
// keeps its proportion to the bars, margins and columns around it.
#pragma once

#include <QFont>
#include <QString>

// `font` at `size`, rounded to a whole pixel and at least 1 (a font has no
// fractional pixel size).
QFont fontOfSize(QFont font, qreal size);

// The size `font` is set to, in the same units; 0 when it has none.
qreal sizeOfFont(const QFont& font);

// The application's proportional font at `size` and `weight`.
QFont systemFontOfSize(qreal size, QFont::Weight weight = QFont::Normal);

// The system's monospaced font at `size` and `weight`.
QFont monospacedSystemFont(qreal size, QFont::Weight weight = QFont::Normal);

// The installed family `family` at `size`; the monospaced system font at
// that size, regular weight, when the name is empty or names no installed
// family (Qt would otherwise substitute a family of its own choice).
QFont monospacedFontNamed(const QString& family, qreal size);
