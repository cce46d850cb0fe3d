// The string recogniser of the C# scanner.
#pragma once

#include <QStringView>

#include <optional>

// From `position`: a string literal with up to two prefix units, "@"
// (verbatim) and "$" (interpolated) in either order, then a double quote.
// Without "@", three double quotes open a raw string that ends after the
// next three, or runs to the text's end. A verbatim string takes line breaks and
// backslashes as content, "" as an escaped quote, and runs to the text's end
// when unterminated. A regular string has backslash escapes and ends before
// the LF of an unterminated line. Interpolation holes are part of the
// string. Empty when no literal starts here.
std::optional<qsizetype> csharpStringLiteralEnd(QStringView text, qsizetype position);
