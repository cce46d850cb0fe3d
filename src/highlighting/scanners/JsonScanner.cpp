// The JSON and CSON scanner. One scanner serves both: the CSON flag adds
// comments ("#", "//", "/* */"), bare keys, identifiers and operator
// characters. It keeps no state between tokens; the literal words it knows
// (true, false, null, ...) come only from the mode's keywords.
#include "highlighting/scanners/JsonScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

// From the opening double quote: the index after the closing one, or before
// the LF that ends an unterminated string, or the text length.
qsizetype jsonStringEnd(QStringView text, qsizetype position)
{
    return quotedStringEnd(text, position, u'"');
}

bool colonFollows(QStringView text, qsizetype position)
{
    // The result is false when no unit remains after the blanks. The colon may follow after
    // blanks, as in "\"a\" : 1".
    const auto next = skipBlanks(text, position);
    return next && text[*next] == u':';
}

bool isJsonPunctuation(char16_t unit)
{
    return unit == u'{' || unit == u'}' || unit == u'[' || unit == u']' || unit == u':' || unit == u',';
}

bool isCsonOperator(char16_t unit)
{
    switch (unit) {
    case u'+':
    case u'-':
    case u'*':
    case u'/':
    case u'%':
    case u'=':
    case u'<':
    case u'>':
    case u'!':
    case u'&':
    case u'|':
    case u'^':
    case u'~':
    case u'?':
    case u'.':
        return true;
    default:
        return false;
    }
}

} // namespace

// The number ends at the first unit it cannot take. "-012" ends at index 2 after the lone "0", so
// "12" becomes a second number. "1." ends after the point, with no fraction digits required.
qsizetype jsonNumberEnd(QStringView text, qsizetype position)
{
    qsizetype i = position;
    if (unitAt(text, i) == u'-')
        ++i;
    if (unitAt(text, i) == u'0') {
        ++i;
    } else {
        while (isAsciiDigit(unitAt(text, i)))
            ++i;
    }
    if (unitAt(text, i) == u'.') {
        ++i;
        while (isAsciiDigit(unitAt(text, i)))
            ++i;
    }
    const char16_t exponent = unitAt(text, i);
    // The exponent letter is consumed together with whatever exponentDigitsEnd reads after it.
    if (exponent == u'e' || exponent == u'E')
        i = exponentDigitsEnd(text, i + 1);
    return i;
}

void scanJSON(ScanContext& context, bool cson)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (cson) {
            // -1 means no comment starts here; every real comment end is at least the position
            // itself.
            qsizetype commentEnd = -1;
            // In CSON, "//" and "#" both run to the line's end.
            if (isSlashPair(text, position, u'/') || unit == u'#')
                commentEnd = lineEnd(text, position);
            else if (isSlashPair(text, position, u'*'))
                commentEnd = blockCommentEnd(text, position);
            if (commentEnd >= 0) {
                context.colorToken(position, commentEnd, theme.comment);
                return commentEnd;
            }
        }
        if (unit == u'"') {
            const qsizetype end = jsonStringEnd(text, position);
            // A string followed by ":" is an object key and takes the property colour; any other
            // string is a value.
            context.colorToken(position, end, colonFollows(text, end) ? theme.propertyName : theme.string);
            return end;
        }
        // A "-" starts a number only when a digit follows it directly. Otherwise it falls through:
        // to a CSON operator, or skipped in JSON. In JSON, "-.5" is not a number.
        if (isAsciiDigit(unit) || (unit == u'-' && isAsciiDigit(context.unitAt(position + 1)))) {
            const qsizetype end = jsonNumberEnd(text, position);
            context.colorToken(position, end, theme.number);
            return end;
        }
        if (isIdentifierStart(unit)) {
            // The whole word is consumed even when it gets no colour, so its later letters are not
            // re-read as separate tokens.
            const qsizetype end = identifierEnd(text, position);
            const QStringView word = text.mid(position, end - position);
            // In CSON, a bare word before ":" is a key; this test comes before the keyword test,
            // so "null: 1" colours "null" as a key.
            if (cson && colonFollows(text, end)) {
                context.colorToken(position, end, theme.propertyName);
            } else if (context.isModeKeyword(word, LowercaseWord(word))) {
                context.colorToken(position, end, theme.constant);
            } else if (cson) {
                context.colorToken(position, end, theme.identifier);
            }
            return end;
        }
        if (isJsonPunctuation(unit)) {
            context.colorToken(position, position + 1, theme.punctuation);
            return position + 1;
        }
        if (cson && isCsonOperator(unit)) {
            context.colorToken(position, position + 1, theme.operatorColor);
            return position + 1;
        }
        // Any other unit, and in plain JSON every operator character, is skipped uncoloured.
        return position + 1;
    });
}
