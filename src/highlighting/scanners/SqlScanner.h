// The quoted-token recogniser of the SQL scanner.
#pragma once

#include <QStringView>

// From a single quote, double quote or backtick: the index after the same
// character closing the token. A backslash escapes the next unit; an LF ends
// an unterminated token just before it; otherwise it runs to the text's end.
qsizetype sqlQuotedEnd(QStringView text, qsizetype position);
