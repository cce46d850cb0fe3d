// The string recognisers of the Python scanner.
#pragma once

#include <QStringView>

#include <optional>

// The index of the opening quote of a string literal starting at `position`:
// the position itself at a quote, or the quote after one to three prefix
// letters (r, u, b, f in either case). Empty when no literal starts there, as
// for a word that merely begins with such letters.
std::optional<qsizetype> pythonStringQuoteIndex(QStringView text, qsizetype position);

// From the opening quote at `quoteIndex`: the end of the literal. Three
// quotes open a triple-quoted literal that ends after the next three (no
// escapes inside) or runs to the text's end. Otherwise a backslash escapes
// the next unit (a line break too), the quote closes the literal, and an LF
// ends an unterminated one just before it.
qsizetype pythonStringEnd(QStringView text, qsizetype quoteIndex);
