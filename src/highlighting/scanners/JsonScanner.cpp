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

bool colonFollows(QStringView text, qsizetype position)
{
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
            return position + 1;
        if (unit == u'"') {
            const qsizetype end = quotedStringEnd(text, position, u'"');
            return context.token(position, end, colonFollows(text, end) ? theme.propertyName : theme.string);
        }
        if (isAsciiDigit(unit) || (unit == u'-' && isAsciiDigit(context.unitAt(position + 1))))
            return context.token(position, jsonNumberEnd(text, position), theme.number);
        // Comments start with units no earlier rule takes.
        if (cson && (unit == u'#' || unit == u'/')) {
            const std::optional<qsizetype> commentEnd
                = unit == u'#' ? lineEnd(text, position) : slashCommentEnd(text, position);
            if (commentEnd)
                return context.token(position, *commentEnd, theme.comment);
        }
        if (isIdentifierStart(unit)) {
            const qsizetype end = identifierEnd(text, position);
            const QStringView word = text.mid(position, end - position);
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
        return position + 1;
    });
}
