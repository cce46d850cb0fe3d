// The string and number recognisers of the TOML scanner.
#pragma once

#include <QStringView>

// From a quote: the end of a TOML string. Three quotes open a multi-line
// string that ends after the next three (no escapes are read) or runs to the
// text's end. A single-quoted literal string runs to the next "'" or LF, that
// unit included, without escapes. A double-quoted string reads backslash
// escapes and ends after its quote, or before an LF when unterminated.
qsizetype tomlStringEnd(QStringView text, qsizetype position);

// From a digit, or a "." before one: the number (as numberEnd), then the run
// of digits, "-", ":", "T", "Z", "+" and "." after it, so that a date, a time
// or an offset date-time is one token.
qsizetype tomlNumberEnd(QStringView text, qsizetype position);
