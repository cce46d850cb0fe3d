// The string recogniser of the JavaScript and TypeScript scanner.
#pragma once

#include <QStringView>

#include <optional>

// From a double quote or an apostrophe: the index after the matching quote,
// or before the LF that ends an unterminated literal (CR does not end it).
// From a backtick: a template literal, which may span lines and ends at the
// next unescaped backtick; its ${...} substitutions are part of the string.
// Either runs to the text length when it never closes. Empty when no literal
// starts at `position`.
std::optional<qsizetype> javaScriptStringEnd(QStringView text, qsizetype position);
