// Colour literals in the text ("#" and six hexadecimal digits): finding the
// literal at an index and writing a colour back as "#RRGGBB". Pure
// functions, used by the pane's colour editing.
#pragma once

#include "highlighting/TextRange.h"
#include "text/TextBlocks.h"

#include <QColor>
#include <QRegularExpression>
#include <QString>

#include <optional>

// "#" followed by exactly six hexadecimal digits in either case and a word
// boundary; null when it failed to compile.
const QRegularExpression* hexColorRegex();

struct ColorLiteral {
    TextRange range;
    QColor color;
};

// The first literal that `index` touches: anywhere from before its "#" to
// just after its last digit, on an opening quote right before it, or just
// after a closing quote right after it. The index is clamped to the text;
// only a few units around it are read.
std::optional<ColorLiteral> colorLiteralAtIndex(qsizetype index, const TextBlocks& text);

// "#RRGGBB" in upper-case hexadecimal, each component of the colour in sRGB
// rounded to 0...255.
QString hexColorString(const QColor& color);
