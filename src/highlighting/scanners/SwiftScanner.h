// The string recognisers of the Swift scanner.
#pragma once

#include <QStringView>

#include <optional>

// From `position`: a string literal with its leading "#" marks (a raw string)
// or none, then a double quote; three double quotes open a multi-line
// literal. The end of that literal, or empty when none starts there.
std::optional<qsizetype> swiftStringLiteralEnd(QStringView text, qsizetype position);

// From the opening quote at `quoteIndex` of a one-line literal with `marks`
// "#" marks: the index after the closing quote and its marks. Without marks
// a backslash escapes the next unit; with marks it is an ordinary unit and a
// quote closes only when followed by as many marks. An LF or CR ends an
// unterminated literal just before it; the text's end gives its length.
qsizetype swiftStringEnd(QStringView text, qsizetype quoteIndex, qsizetype marks);

// From the first of three opening quotes of a multi-line literal with
// `marks` "#" marks: the index after the three closing quotes and their
// marks, or the text length when they never come. No escapes are seen.
qsizetype swiftMultilineStringEnd(QStringView text, qsizetype quoteIndex, qsizetype marks);
