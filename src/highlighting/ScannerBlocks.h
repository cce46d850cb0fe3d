// The building blocks every language scanner is made of: unit classes, word
// tests and recognisers that find where a token ends.
//
// Conventions shared by all of them:
// - Positions are UTF-16 unit indices into the scanned text. Units are
//   compared with ASCII characters only; "letter" means A-Z and a-z unless a
//   comment says otherwise. Blanks are space, tab, LF and CR.
// - A recogniser takes the text and a start position and returns the end of
//   what it recognises: the index just past the token. Where a token may be
//   absent the result is optional and empty means "no such token here".
// - Recognisers never read outside the text, never return an end before the
//   position they were given, and never allocate (except cppRawStringEnd,
//   which compares a delimiter in place). Out-of-range positions are safe.
// - Look-ahead that could walk far (angleGroupEnd) is bounded, so a pass stays
//   linear however many unmatched brackets the text holds.
// - A recogniser whose token may run on over many lines (a comment or string
//   that never closes) checks the pass's cancel flag as it goes (see
//   PassCancellation.h), and so may throw ColorPassCancelled.
#pragma once

#include "highlighting/PassCancellation.h"

#include <QStringView>
#include <QtAlgorithms>

#include <algorithm>
#include <cstdint>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace scan
{

// The unit at `position`, or 0 outside the text; lets a recogniser peek ahead
// without a separate bound check (no rule compares with NUL).
inline char16_t unitAt(QStringView text, qsizetype position)
{
    return position >= 0 && position < text.size() ? text[position].unicode() : char16_t(0);
}

// The first index in [from, length) of `text` holding `a`, `b` or `c`;
// `length` when there is none. Strings and comments are passed with it eight
// units at a time.
inline qsizetype findAnyOf(const QChar* text, qsizetype from, qsizetype length, char16_t a, char16_t b, char16_t c)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text);
    qsizetype i = std::max<qsizetype>(from, 0);
#ifdef __SSE2__
    const __m128i wantA = _mm_set1_epi16(short(a));
    const __m128i wantB = _mm_set1_epi16(short(b));
    const __m128i wantC = _mm_set1_epi16(short(c));
    for (; i + 8 <= length; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(block, wantA), _mm_cmpeq_epi16(block, wantB)), _mm_cmpeq_epi16(block, wantC));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return i + qCountTrailingZeroBits(quint32(mask)) / 2;
    }
#endif
    for (; i < length; ++i) {
        const char16_t unit = units[i];
        if (unit == a || unit == b || unit == c)
            return i;
    }
    return std::max(length, from);
}

// findAnyOf for a walk that may pass many units: it stops at each check the
// checkpoint has due on the way.
// findAnyOf with the checkpoint, from where the search reached a check.
qsizetype findAnyOfPastCheck(
    PassCheckpoint& checkpoint, const QChar* text, qsizetype from, qsizetype length, char16_t a, char16_t b, char16_t c);

inline qsizetype findAnyOf(
    PassCheckpoint& checkpoint, const QChar* text, qsizetype from, qsizetype length, char16_t a, char16_t b, char16_t c)
{
    // Most searches end before the next check is due.
    const qsizetype stop = checkpoint.bound(length);
    const qsizetype i = findAnyOf(text, from, stop, a, b, c);
    if (i < stop || stop >= length) [[likely]]
        return i;
    return findAnyOfPastCheck(checkpoint, text, i, length, a, b, c);
}

constexpr bool isAsciiDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}
constexpr bool isAsciiLetter(char16_t unit)
{
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}
constexpr bool isHexDigit(char16_t unit)
{
    return isAsciiDigit(unit) || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}
// "_" or an ASCII letter.
constexpr bool isIdentifierStart(char16_t unit)
{
    return unit == u'_' || isAsciiLetter(unit);
}
// An ASCII letter, digit or "_": one bit test, as every unit of every word
// is asked.
constexpr bool isIdentifierPart(char16_t unit)
{
    // Bits 48-57 (digits) of the first word; 65-90 ("A"-"Z"), 95 ("_") and
    // 97-122 ("a"-"z") of the second.
    constexpr std::uint64_t low = 0x03FF000000000000ULL;
    constexpr std::uint64_t high = 0x07FFFFFE87FFFFFEULL;
    return unit < 128 && (((unit < 64 ? low : high) >> (unit & 63)) & 1);
}
// Space, tab, LF or CR.
constexpr bool isBlankUnit(char16_t unit)
{
    return unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r';
}

// The punctuation of the code scanners: brackets, braces, parentheses, ";"
// and ",".
constexpr bool isCodePunctuation(char16_t unit)
{
    switch (unit) {
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u';':
    case u',':
        return true;
    default:
        return false;
    }
}

// A digit at `position`, or "." followed by a digit.
inline bool numberStartsAt(QStringView text, qsizetype position)
{
    const char16_t unit = unitAt(text, position);
    return isAsciiDigit(unit) || (unit == u'.' && isAsciiDigit(unitAt(text, position + 1)));
}

// End of the run of ASCII letters, digits and "_" starting at `position`.
// Inline, as every word of every scanner ends here.
inline qsizetype identifierEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position >= length)
        return std::max<qsizetype>(position, 0);
    const QChar* units = text.data();
    qsizetype i = position + 1;
    while (i < length && isIdentifierPart(units[i].unicode()))
        ++i;
    return i;
}
// As identifierEnd, "$" also allowed in the run.
inline qsizetype javaScriptIdentifierEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position >= length)
        return std::max<qsizetype>(position, 0);
    const QChar* units = text.data();
    qsizetype i = position + 1;
    // The identifier bits of isIdentifierPart with "$" (36) added.
    constexpr std::uint64_t low = 0x03FF001000000000ULL;
    constexpr std::uint64_t high = 0x07FFFFFE87FFFFFEULL;
    while (i < length) {
        const char16_t unit = units[i].unicode();
        if (unit >= 128 || !(((unit < 64 ? low : high) >> (unit & 63)) & 1))
            break;
        ++i;
    }
    return i;
}

// First index at or after `position` holding LF or CR; the text length when
// none (so at an LF it returns that same index).
qsizetype lineEnd(QStringView text, qsizetype position);
// lineEnd, continued past line breaks preceded by a backslash (a continued
// line ending in CR LF ends before the LF).
qsizetype lineEndWithContinuations(QStringView text, qsizetype position);
// Only spaces and tabs lie between the previous line break (or the text's
// start) and `position`.
bool isAtLineStart(QStringView text, qsizetype position);
// A "/" at `position` followed by `second`. Inline: some scanners ask at
// every position.
inline bool isSlashPair(QStringView text, qsizetype position, char16_t second)
{
    return unitAt(text, position) == u'/' && position + 1 < text.size() && text[position + 1] == second;
}

// From a "/*": the index after the first "*/" found from position + 2; the
// text length when none. Comments do not nest.
qsizetype blockCommentEnd(QStringView text, qsizetype position);
// From a "/*": as blockCommentEnd, with inner "/*" ... "*/" pairs nesting.
qsizetype nestedBlockCommentEnd(QStringView text, qsizetype position);

// A "//" comment at `position`: its lineEnd; a "/*" comment: its
// blockCommentEnd, or its nestedBlockCommentEnd where `nested`; empty when
// no comment starts there.
// Inline, as every code scanner asks at every position.
inline std::optional<qsizetype> slashCommentEnd(QStringView text, qsizetype position, bool nested = false)
{
    if (unitAt(text, position) != u'/')
        return std::nullopt;
    const char16_t second = unitAt(text, position + 1);
    if (second == u'/')
        return lineEnd(text, position);
    if (second == u'*')
        return nested ? nestedBlockCommentEnd(text, position) : blockCommentEnd(text, position);
    return std::nullopt;
}

// nonBlankFrom (below) without the checks of the cancel flag: the stretch
// is short.
inline qsizetype nonBlankFromShort(const QChar* text, qsizetype from, qsizetype length)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text);
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi16(u' ');
    const __m128i tab = _mm_set1_epi16(u'\t');
    const __m128i lineFeed = _mm_set1_epi16(u'\n');
    const __m128i carriageReturn = _mm_set1_epi16(u'\r');
    for (; i + 8 <= length; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i blanks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(block, space), _mm_cmpeq_epi16(block, tab)),
            _mm_or_si128(_mm_cmpeq_epi16(block, lineFeed), _mm_cmpeq_epi16(block, carriageReturn)));
        const int others = ~_mm_movemask_epi8(blanks) & 0xFFFF;
        if (others != 0)
            return i + qCountTrailingZeroBits(quint32(others)) / 2;
    }
#endif
    while (i < length && isBlankUnit(units[i]))
        ++i;
    return i;
}
// nonBlankFrom past its first kPassCheckUnits units.
qsizetype nonBlankFromLong(const QChar* text, qsizetype from, qsizetype length);

// The first index at or after `from` whose unit is no blank (`from` itself
// when it is not before `length`, `length` when only blanks follow). Runs of
// indentation are passed eight units at a time; blank lines may run on long,
// so the cancel flag is checked every kPassCheckUnits units.
inline qsizetype nonBlankFrom(const QChar* text, qsizetype from, qsizetype length)
{
    const qsizetype stop = length - from > kPassCheckUnits ? from + kPassCheckUnits : length;
    const qsizetype i = nonBlankFromShort(text, from, stop);
    if (i < stop || stop >= length) [[likely]]
        return i;
    return nonBlankFromLong(text, i, length);
}

// End of the run of blanks starting at `position` (a blank): a scanner
// passes indentation in one step.
inline qsizetype blankRunEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    const qsizetype i = std::max<qsizetype>(position, 0) + 1;
    // Most blanks stand alone, between two tokens.
    if (i < length && !isBlankUnit(text[i].unicode()))
        return i;
    return nonBlankFrom(text.data(), i, length);
}

// First index at or after `position` that is not a blank; empty when the
// text ends first. Inline, as most words are followed by at most a blank.
inline std::optional<qsizetype> skipBlanks(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    const qsizetype i = std::max<qsizetype>(position, 0);
    if (i < length && !isBlankUnit(text[i].unicode()))
        return i;
    const qsizetype end = nonBlankFrom(text.data(), i, length);
    if (end >= length)
        return std::nullopt;
    return end;
}

// The most units angleGroupEnd walks from its "<" before it gives up.
inline constexpr qsizetype kAngleGroupLookahead = 1024;

// From a "<": the index after the ">" that brings the nesting depth back to
// 0. Line and block comments and C++-style string and character literals are
// skipped whole. Empty when the text ends, or kAngleGroupLookahead units pass,
// before the group closes. Scanners call it through ScanContext, which
// remembers the groups a walk has seen; this form walks afresh every call.
std::optional<qsizetype> angleGroupEnd(QStringView text, qsizetype position);

// After "e", "E", "p" or "P": one optional sign, then decimal digits (none
// required).
qsizetype exponentDigitsEnd(QStringView text, qsizetype position);
// End of the run of ASCII letters, digits, "_" and apostrophes.
qsizetype numberSuffixEnd(QStringView text, qsizetype position);
// The number recogniser of most scanners, where numberStartsAt holds:
// "0x"/"0b"/"0o" literals with "_" and apostrophe separators, decimals with a
// fraction and a signed exponent, a leading or trailing point, and any letter
// suffix glued to the number.
qsizetype numberEnd(QStringView text, qsizetype position);

// A C++ string or character literal with an optional u8, u, U or L prefix,
// or a raw string (R"delim(...)delim"). An unterminated quoted literal ends
// before its LF (CR does not end it); empty when no literal starts here.
// Inline, as only a quote or a prefix letter can start a literal, and the
// C++ scanner asks at nearly every position.
std::optional<qsizetype> cppStringLiteralEndFrom(QStringView text, qsizetype position);
inline std::optional<qsizetype> cppStringLiteralEnd(QStringView text, qsizetype position)
{
    switch (unitAt(text, position)) {
    case u'"':
    case u'\'':
    case u'u':
    case u'U':
    case u'L':
    case u'R':
        return cppStringLiteralEndFrom(text, position);
    default:
        return std::nullopt;
    }
}
// From the "R" of R"delim(...)delim": the index after the closing
// sequence, or the text length when it never comes; empty when LF or the end
// comes before the "(", or the delimiter is longer than
// kRawStringDelimiterLimit.
std::optional<qsizetype> cppRawStringEnd(QStringView text, qsizetype position);

// The longest raw-string delimiter cppRawStringEnd looks for (the language's
// own limit); a longer run before "(" is no raw string.
inline constexpr qsizetype kRawStringDelimiterLimit = 16;

// The most units regexLiteralEnd walks before it gives up; a failed look-ahead
// is retried at the next "/", so an unbounded one would make a long line of
// slashes quadratic.
inline constexpr qsizetype kRegexLiteralLookahead = 4096;

// From a "/" not followed by "/" or "*": a one-line regular-expression literal
// with escapes and bracket classes (a "/" inside a class does not end it),
// then its flag letters. Empty when the line or text ends first (or the body
// passes kRegexLiteralLookahead units), or when only brackets stand between
// the slashes.
std::optional<qsizetype> regexLiteralEnd(QStringView text, qsizetype position);

// From a quote at `position` that is `quote`: the index after the next unit
// equal to it. A backslash skips the unit after it (never past the end); an
// LF ends an unterminated string just before it; the text length when the
// text ends first. The string form of most scanners, inline so that their
// string loops stay in their scan loops, with the quote a constant where the
// scanner knows it.
// quotedStringEnd (below) past its first kPassCheckUnits units, from `from`
// (not inside an escape).
qsizetype quotedStringEndLong(QStringView text, qsizetype from, char16_t quote);

inline qsizetype quotedStringEnd(QStringView text, qsizetype position, char16_t quote)
{
    const qsizetype length = text.size();
    qsizetype i = std::max<qsizetype>(position, 0) + 1;
    // Nearly every string ends within one check stretch; a longer one goes
    // on out of line, checking the cancel flag.
    const qsizetype stop = length - i > kPassCheckUnits ? i + kPassCheckUnits : length;
    while (i < stop) {
        i = findAnyOf(text.data(), i, stop, u'\\', quote, u'\n');
        if (i >= stop)
            break;
        // A backslash first, as a quote that is a backslash escapes.
        const char16_t unit = text[i].unicode();
        if (unit == u'\\')
            i = std::min(i + 2, length);
        else if (unit == quote)
            return i + 1;
        else
            return i;
    }
    if (i >= length)
        return std::max(length, position);
    return quotedStringEndLong(text, i, quote);
}
// quotedStringEnd with the quote read at `position` (any unit).
inline qsizetype quotedStringEnd(QStringView text, qsizetype position)
{
    return quotedStringEnd(text, position, unitAt(text, position));
}

// From `position` (just after an opening triple quote): the index after the
// first run of three `quote` units; the text length when none comes.
qsizetype tripleQuotedStringEnd(QStringView text, qsizetype position, char16_t quote);

// From an "@": followed by an identifier start, the end of the run of ASCII
// letters, digits, "_" and "." after it; otherwise position + 1.
qsizetype atNameEnd(QStringView text, qsizetype position);

// Some unit of the word is a lowercase letter (Unicode).
bool containsLowercaseLetter(QStringView word);

namespace detail
{
bool isCapitalisedWord(QStringView word);
bool looksLikeMacroName(QStringView word);
} // namespace detail

// Both word-shape tests below fail at once for a word that starts with a
// lower-case ASCII letter, as most words do: only the others are looked at
// unit by unit.
// The capitalised test: the first unit is an uppercase letter (Unicode) and
// some unit is lowercase, as in a class name.
inline bool isCapitalisedWord(QStringView word)
{
    return !word.isEmpty() && !(word[0] >= u'a' && word[0] <= u'z') && detail::isCapitalisedWord(word);
}
// At least 2 units, at least one letter and no lowercase one, and either an
// "_" or more than 2 units: FOO, A_B, X86_64; not AB, A1, Foo or "__".
inline bool looksLikeMacroName(QStringView word)
{
    return !word.isEmpty() && !(word[0] >= u'a' && word[0] <= u'z') && detail::looksLikeMacroName(word);
}

} // namespace scan
