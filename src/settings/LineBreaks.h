// What ends a line of text, in its two meanings, each written once for
// every library: the line breaks the editor's text is split at, and the
// wider set of every Unicode newline that files and expressions may use.
#pragma once

#include <QChar>

// LF, CR (CR LF being one break), NEL (U+0085), LINE SEPARATOR (U+2028)
// and PARAGRAPH SEPARATOR (U+2029): where the text storage ends its lines,
// and so where every command, scanner and search that works a line at a
// time ends one.
constexpr bool isLineBreak(char16_t unit) noexcept
{
    return unit == u'\n' || unit == u'\r' || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}
constexpr bool isLineBreak(QChar c) noexcept
{
    return isLineBreak(c.unicode());
}

// A line break, VT (U+000B) or FF (U+000C): every newline Unicode names,
// and what PCRE's (*ANY) takes as one (where "." stops and "$" matches).
constexpr bool isUnicodeNewline(char16_t unit) noexcept
{
    return isLineBreak(unit) || unit == 0x0B || unit == 0x0C;
}
constexpr bool isUnicodeNewline(QChar c) noexcept
{
    return isUnicodeNewline(c.unicode());
}
