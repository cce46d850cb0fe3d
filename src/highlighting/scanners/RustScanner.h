// The literal recognisers of the Rust scanner. charLiteralEnd also reads the
// character literals of Java, Kotlin and C# and the runes of Go.
#pragma once

#include <QStringView>

#include <optional>

// From a single quote: a character literal of one unit ('a'), or an escape
// closed by the first quote 3 to 11 units after the opening one ('\n',
// '\'', '\u{10FFFF}'). Empty for an empty literal ('') and when the closing
// quote is not within reach, so a lone quote never swallows a line.
std::optional<qsizetype> charLiteralEnd(QStringView text, qsizetype position);

// From `position`: a string literal with an optional "b" prefix, either
// quoted (backslash escapes, an unterminated one ends before its LF) or raw
// (r, any number of "#", a double quote; it ends at a double quote followed
// by as many "#", with no escapes and line breaks inside). An unterminated
// raw string runs to the text's end. Empty when no literal starts here, as
// for a word that merely begins with "b" or "r".
std::optional<qsizetype> rustStringLiteralEnd(QStringView text, qsizetype position);

// From a "#": an outer (#[...]) or inner (#![...]) attribute, to the "]"
// that balances its first "[", across lines; the text length when the
// brackets never balance. Empty when no "[" opens one.
std::optional<qsizetype> rustAttributeEnd(QStringView text, qsizetype position);
