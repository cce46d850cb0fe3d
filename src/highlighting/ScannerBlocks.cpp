// The shared recognisers. Each is a plain forward walk over the units; see the
// header for what each recognises.
#include "highlighting/ScannerBlocks.h"

#include <QChar>

#include <algorithm>
#include <vector>

namespace scan
{

namespace
{

// Digit separators count as part of a decimal run, so "1'000" and "1_000" are read whole.
bool isDecimalRunUnit(char16_t unit)
{
    return isAsciiDigit(unit) || unit == u'_' || unit == u'\'';
}

// Returns the first position whose unit `accept` rejects, or the text's length. A position already
// at or past the end comes back unchanged.
qsizetype skipWhile(QStringView text, qsizetype position, bool (*accept)(char16_t))
{
    const qsizetype length = text.size();
    while (position < length && accept(text[position].unicode()))
        ++position;
    return position;
}

} // namespace

// The search runs in slices that end where the next cancel check is due. Each slice first reports
// its start to the checkpoint, so a search over a huge span still checks the flag every
// kPassCheckUnits units.
qsizetype findAnyOfPastCheck(
    PassCheckpoint& checkpoint, const QChar* text, qsizetype from, qsizetype length, char16_t a, char16_t b, char16_t c)
{
    qsizetype i = from;
    while (true) {
        checkpoint.reached(i);
        const qsizetype stop = checkpoint.bound(length);
        i = findAnyOf(text, i, stop, a, b, c);
        // A hit before the slice's end is the answer. A slice that already reaches `length` ends
        // the search, whatever it found.
        if (i < stop || stop >= length)
            return i;
    }
}

// Reads the body after an opening quote. A backslash takes the next unit with it, whatever that
// is. The result is just after the closing quote, at an unescaped LF (which is not included), or
// the text's length. For example, text "a\"b" from 1 skips the escape at 2 and returns 6.
qsizetype quotedStringEndLong(QStringView text, qsizetype from, char16_t quote)
{
    const qsizetype length = text.size();
    qsizetype i = from;
    // Starting the checkpoint kPassCheckUnits back makes a check due at `from` itself once `from`
    // is at least kPassCheckUnits.
    PassCheckpoint checkpoint(i - kPassCheckUnits);
    while (i < length) {
        i = findAnyOf(checkpoint, text.data(), i, length, u'\\', quote, u'\n');
        if (i >= length)
            break;
        const char16_t unit = text[i].unicode();
        // A backslash as the last unit ends the string at the text's length rather than past it.
        if (unit == u'\\')
            i = std::min(i + 2, length);
        else if (unit == quote)
            return i + 1;
        else
            return i;
    }
    return length;
}

// The same sliced walk as findAnyOfPastCheck, with nonBlankFromShort doing the search in each
// slice.
qsizetype nonBlankFromLong(const QChar* text, qsizetype from, qsizetype length)
{
    PassCheckpoint checkpoint(from - kPassCheckUnits);
    qsizetype i = from;
    while (true) {
        checkpoint.reached(i);
        const qsizetype stop = checkpoint.bound(length);
        i = nonBlankFromShort(text, i, stop);
        if (i < stop || stop >= length)
            return i;
    }
}

// The position of the first LF or CR at or after `position`, or the text's length. The break
// itself is not included, and no other Unicode line break ends the line. CR appears twice only
// because the search takes three units.
qsizetype lineEnd(QStringView text, qsizetype position)
{
    PassCheckpoint checkpoint(position);
    return findAnyOf(checkpoint, text.data(), position, text.size(), u'\n', u'\r', u'\r');
}

// A line whose break directly follows a backslash goes on past that break. For example, in "a\",
// LF, "b", LF from 0, the first break at 2 follows a backslash, so the search goes on and returns
// 4.
qsizetype lineEndWithContinuations(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position >= length)
        return position;
    qsizetype start = position;
    PassCheckpoint checkpoint(position);
    while (true) {
        const qsizetype end = findAnyOf(checkpoint, text.data(), start, length, u'\n', u'\r', u'\r');
        // A break at `position` itself never continues, because the unit before it belongs to an
        // earlier line. With no break left, the text's length is the end.
        if (end <= position || text[end - 1] != u'\\' || end == length)
            return end;
        start = end + 1;
        if (start >= length)
            return end;
    }
}

// True when only spaces and tabs lie between `position` and the last CR or LF before it, or the
// text's start. A position past the end is treated as the text's length.
bool isAtLineStart(QStringView text, qsizetype position)
{
    if (position <= 0)
        return true;
    for (qsizetype i = std::min(position, text.size()) - 1; i >= 0; --i) {
        const char16_t unit = text[i].unicode();
        if (unit == u'\n' || unit == u'\r')
            return true;
        if (unit != u' ' && unit != u'\t')
            return false;
    }
    return true;
}

qsizetype blockCommentEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    PassCheckpoint checkpoint(position);
    // Each "*" found: the comment ends when "/" follows it.
    for (qsizetype i = std::max<qsizetype>(position, 0) + 2; i + 1 < length; ++i) {
        // The search stops one unit short of the end, so text[i + 1] is always in range.
        i = findAnyOf(checkpoint, text.data(), i, length - 1, u'*', u'*', u'*');
        if (i + 1 >= length)
            break;
        if (text[i + 1] == u'/')
            return i + 2;
    }
    return std::max(length, position);
}

qsizetype nestedBlockCommentEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    int depth = 1;
    qsizetype i = std::max<qsizetype>(position, 0) + 2;
    PassCheckpoint checkpoint(i);
    while (i + 1 < length) {
        // Only "/" and "*" can open or close: the units between are passed
        // eight at a time.
        i = findAnyOf(checkpoint, text.data(), i, length - 1, u'/', u'*', u'*');
        if (i + 1 >= length)
            break;
        const char16_t unit = text[i].unicode();
        const char16_t next = text[i + 1].unicode();
        if (unit == u'/' && next == u'*') {
            ++depth;
            i += 2;
        } else if (unit == u'*' && next == u'/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return std::max(length, position);
}

// Walks from a "<" counting "<" against ">". Comments and C++ literals are stepped over, so a ">"
// inside them does not count. For example, "<a<b>>" goes to depths 1, 2, 1 and 0 and returns 6. No
// closing ">" within kAngleGroupLookahead units gives nullopt.
std::optional<qsizetype> angleGroupEnd(QStringView text, qsizetype position)
{
    if (unitAt(text, position) != u'<')
        return std::nullopt;
    // Every nested recogniser sees only the look-ahead window, so a literal
    // or comment that never closes cannot carry the walk past it either.
    const QStringView window = text.first(std::min(text.size(), position + kAngleGroupLookahead));
    const qsizetype length = window.size();
    int depth = 0;
    qsizetype i = position;
    while (i < length) {
        const char16_t unit = window[i].unicode();
        if (unit == u'<') {
            ++depth;
            ++i;
        } else if (unit == u'>') {
            ++i;
            if (--depth == 0)
                return i;
        } else if (isSlashPair(window, i, u'/')) {
            i = lineEnd(window, i);
        } else if (isSlashPair(window, i, u'*')) {
            i = blockCommentEnd(window, i);
        } else if (const auto literalEnd = cppStringLiteralEnd(window, i)) {
            // Always moves at least one unit, even if the literal's end is not after `i`.
            i = std::max(*literalEnd, i + 1);
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// An optional sign, then ASCII digits. An "e" with neither still ends right after it, or after the
// sign.
qsizetype exponentDigitsEnd(QStringView text, qsizetype position)
{
    const char16_t sign = unitAt(text, position);
    if (sign == u'+' || sign == u'-')
        ++position;
    return skipWhile(text, position, isAsciiDigit);
}

// Identifier units and "'" after the digits belong to the number, so suffixes such as "u", "ULL"
// or "f" are coloured with it.
qsizetype numberSuffixEnd(QStringView text, qsizetype position)
{
    return skipWhile(text, position, [](char16_t unit) { return isIdentifierPart(unit) || unit == u'\''; });
}

// Takes a 0x, 0b or 0o prefix with its digits. Otherwise it takes a decimal run, an optional "."
// and fraction, and an optional exponent, then the suffix. For example, "1.5e-3f" reads "1", ".",
// "5", then "e-3", then "f". A prefix with no digits after it still ends after the prefix.
qsizetype numberEnd(QStringView text, qsizetype position)
{
    qsizetype i = position;
    if (unitAt(text, i) == u'0' && i + 1 < text.size()) {
        const char16_t prefix = text[i + 1].unicode();
        if (prefix == u'x' || prefix == u'X') {
            i = skipWhile(
                text, i + 2, [](char16_t unit) { return isHexDigit(unit) || unit == u'_' || unit == u'\''; });
            return numberSuffixEnd(text, i);
        }
        if (prefix == u'b' || prefix == u'B') {
            i = skipWhile(text, i + 2,
                [](char16_t unit) { return unit == u'0' || unit == u'1' || unit == u'_' || unit == u'\''; });
            return numberSuffixEnd(text, i);
        }
        if (prefix == u'o' || prefix == u'O') {
            i = skipWhile(text, i + 2, [](char16_t unit) {
                return (unit >= u'0' && unit <= u'7') || unit == u'_' || unit == u'\'';
            });
            return numberSuffixEnd(text, i);
        }
    }
    // A leading "." starts a fraction directly, so ".5" is one number.
    if (unitAt(text, i) == u'.') {
        ++i;
    } else {
        i = skipWhile(text, i, isDecimalRunUnit);
        if (unitAt(text, i) == u'.')
            ++i;
    }
    i = skipWhile(text, i, isDecimalRunUnit);
    const char16_t exponent = unitAt(text, i);
    if (exponent == u'e' || exponent == u'E')
        i = exponentDigitsEnd(text, i + 1);
    return numberSuffixEnd(text, i);
}

// Accepts an optional u8, u, U or L prefix. A following R" makes a raw string; otherwise a quote
// must follow. For example, "using" takes "u" as a prefix, finds "s" and gives nullopt.
std::optional<qsizetype> cppStringLiteralEndFrom(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position < 0 || position >= length)
        return std::nullopt;
    // Only a quote or a prefix letter can start a literal; most units are
    // neither, and this runs at nearly every position of a C++ text.
    const char16_t first = text[position].unicode();
    if (first != u'"' && first != u'\'' && first != u'u' && first != u'U' && first != u'L' && first != u'R')
        return std::nullopt;
    qsizetype i = position;
    if (i + 1 < length && text[i] == u'u' && text[i + 1] == u'8')
        i += 2;
    else if (text[i] == u'u' || text[i] == u'U' || text[i] == u'L')
        i += 1;
    if (unitAt(text, i) == u'R' && unitAt(text, i + 1) == u'"')
        return cppRawStringEnd(text, i);
    if (i >= length)
        return std::nullopt;
    const char16_t quote = text[i].unicode();
    if (quote != u'"' && quote != u'\'')
        return std::nullopt;
    return quotedStringEnd(text, i, quote);
}

// The delimiter between R" and "(" may hold at most kRawStringDelimiterLimit units and no LF;
// otherwise this is no raw string. For example, R"x(a)x" has the delimiter "x", closes at the ")"
// at 5 and returns 8. An unclosed raw string runs to the text's length.
std::optional<qsizetype> cppRawStringEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (unitAt(text, position) != u'R' || unitAt(text, position + 1) != u'"')
        return std::nullopt;
    const qsizetype delimiterStart = position + 2;
    qsizetype open = delimiterStart;
    while (true) {
        // Reading past the limit, or reaching the text's end before "(", means this is not a raw
        // string.
        if (open >= length || open - delimiterStart > kRawStringDelimiterLimit)
            return std::nullopt;
        const char16_t unit = text[open].unicode();
        if (unit == u'(')
            break;
        if (unit == u'\n')
            return std::nullopt;
        ++open;
    }
    const QStringView delimiter = text.mid(delimiterStart, open - delimiterStart);
    // The closing sequence is ")", the delimiter and a double quote; the
    // delimiter is short, so compare it in place at each ")".
    const qsizetype closingLength = delimiter.size() + 2;
    PassCheckpoint checkpoint(open);
    // The search bound stops where a full closing sequence can no longer fit.
    for (qsizetype i = open + 1; i + closingLength <= length; ++i) {
        i = findAnyOf(checkpoint, text.data(), i, length - closingLength + 1, u')', u')', u')');
        if (i + closingLength > length)
            break;
        if (text[i + closingLength - 1] == u'"' && text.mid(i + 1, delimiter.size()) == delimiter)
            return i + closingLength;
    }
    return length;
}

// Needs a "/" with a unit after it that is neither "/" nor "*". It looks at most
// kRegexLiteralLookahead units ahead. A CR or LF, or reaching the limit, gives nullopt.
std::optional<qsizetype> regexLiteralEnd(QStringView text, qsizetype position)
{
    if (unitAt(text, position) != u'/')
        return std::nullopt;
    const char16_t second = unitAt(text, position + 1);
    if (position + 1 >= text.size() || second == u'/' || second == u'*')
        return std::nullopt;
    const qsizetype length = std::min(text.size(), position + 1 + kRegexLiteralLookahead);
    // Inside "[...]", a "/" does not end the literal. A body made only of bracket units does not
    // count as a body.
    bool inClass = false;
    bool hasBody = false;
    qsizetype i = position + 1;
    while (true) {
        if (i >= length)
            return std::nullopt;
        char16_t unit = text[i].unicode();
        // Each backslash skips the unit after it. The unit reached after the escapes is then
        // judged like any other, so in "/\//" the third "/" ends the literal.
        if (unit == u'\\') {
            while (unit == u'\\') {
                i += 2;
                if (i >= length)
                    return std::nullopt;
                unit = text[i].unicode();
            }
            hasBody = true;
        }
        if (unit == u'\n' || unit == u'\r')
            return std::nullopt;
        if (unit == u'[') {
            inClass = true;
        } else if (unit == u']') {
            inClass = false;
        } else if (unit == u'/' && !inClass) {
            break;
        } else {
            hasBody = true;
        }
        ++i;
    }
    // An empty body is rejected. Otherwise any identifier units after the closing "/" are taken as
    // flags, so "/a/gi" ends after "gi".
    if (!hasBody)
        return std::nullopt;
    return skipWhile(text, i + 1, isIdentifierPart);
}

// Ends just after the first run of three quotes, or at the text's length. Backslashes are not
// treated as escapes.
qsizetype tripleQuotedStringEnd(QStringView text, qsizetype position, char16_t quote)
{
    const qsizetype length = text.size();
    qsizetype i = std::max<qsizetype>(position, 0);
    PassCheckpoint checkpoint(i);
    while (true) {
        // A run of three starts at a quote: the units between are passed
        // eight at a time.
        i = findAnyOf(checkpoint, text.data(), i, length, quote, quote, quote);
        if (i >= length)
            return length;
        // Runs of one or two quotes are passed over whole. A run of four or more closes after its
        // first three.
        qsizetype run = 1;
        while (run < 3 && i + run < length && text[i + run] == quote)
            ++run;
        if (run == 3)
            return i + 3;
        i += run;
    }
}

// When the unit after `position` cannot start an identifier, only the unit at `position` is taken.
// Otherwise identifier units and dots run on, so "@Foo.bar(" from 0 ends at 8.
qsizetype atNameEnd(QStringView text, qsizetype position)
{
    if (!isIdentifierStart(unitAt(text, position + 1)))
        return position + 1;
    return skipWhile(
        text, position + 1, [](char16_t unit) { return isIdentifierPart(unit) || unit == u'.'; });
}

bool containsLowercaseLetter(QStringView word)
{
    return std::any_of(word.begin(), word.end(), [](QChar unit) { return unit.isLower(); });
}

// Needs an uppercase first unit and some lowercase letter: "Foo" qualifies, while "FOO" and "F" do
// not.
bool detail::isCapitalisedWord(QStringView word)
{
    return !word.isEmpty() && word[0].isUpper() && containsLowercaseLetter(word);
}

// Needs at least two units, no lowercase letter and at least one letter. It also needs an
// underscore or more than two units. So "MAX" and "A_" qualify, while "OK", "X1" and "_1" do not.
bool detail::looksLikeMacroName(QStringView word)
{
    if (word.size() < 2)
        return false;
    bool hasLetter = false;
    bool hasUnderscore = false;
    for (QChar unit : word) {
        if (unit.isLetter()) {
            if (unit.isLower())
                return false;
            hasLetter = true;
        } else if (unit == u'_') {
            hasUnderscore = true;
        }
    }
    return hasLetter && (hasUnderscore || word.size() > 2);
}

} // namespace scan
