// The TOML scanner: "#" comments where a shell word could begin, table
// headers at line starts, basic, literal and multi-line strings, numbers and
// date-times as single tokens, punctuation, keys (a name before "=" or "."),
// and the constants true and false. It keeps no state between tokens and
// reads none of the mode's lists.
#include "highlighting/scanners/TomlScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/HtmlScanner.h"
#include "highlighting/scanners/Scanners.h"
#include "highlighting/scanners/ShellScanner.h"

using namespace scan;

namespace
{

bool isDateTimeUnit(char16_t unit)
{
    switch (unit) {
    case u'-':
    case u':':
    case u'T':
    case u'Z':
    case u'+':
    case u'.':
        return true;
    default:
        return isAsciiDigit(unit);
    }
}

// A table header starts only in the first column: leading blanks make "["
// ordinary punctuation.
bool isHeaderStart(QStringView text, qsizetype position)
{
    return position == 0 || text[position - 1] == u'\n';
}

// From a "[" at a line start: through the first run of "]" on its line, or
// to the line's end when the line has none.
qsizetype headerEnd(QStringView text, qsizetype position)
{
    const qsizetype end = lineEnd(text, position);
    PassCheckpoint checkpoint(position);
    qsizetype i = findAnyOf(checkpoint, text.data(), position + 1, end, u']', u']', u']');
    while (i < end && text[i] == u']')
        ++i;
    return i;
}

} // namespace

qsizetype tomlStringEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    const char16_t quote = unitAt(text, position);
    if (unitAt(text, position + 1) == quote && unitAt(text, position + 2) == quote)
        return tripleQuotedStringEnd(text, position + 3, quote);
    if (quote != u'\'')
        return quotedStringEnd(text, position);
    PassCheckpoint checkpoint(position);
    const qsizetype end = findAnyOf(checkpoint, text.data(), position + 1, length, u'\'', u'\n', u'\n');
    return end < length ? end + 1 : length;
}

qsizetype tomlNumberEnd(QStringView text, qsizetype position)
{
    qsizetype i = numberEnd(text, position);
    while (isDateTimeUnit(unitAt(text, i)))
        ++i;
    return i;
}

void scanTOML(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (unit == u'#' && isShellCommentStart(text, position))
            return context.token(position, lineEnd(text, position), theme.comment);
        if (unit == u'[' && isHeaderStart(text, position))
            return context.token(position, headerEnd(text, position), theme.className);
        if (unit == u'"' || unit == u'\'')
            return context.token(position, tomlStringEnd(text, position), theme.string);
        if (numberStartsAt(text, position))
            return context.token(position, tomlNumberEnd(text, position), theme.number);
        if (!isIdentifierStart(unit)) {
            if (isCodePunctuation(unit))
                return context.token(position, position + 1, theme.punctuation);
            return position + 1;
        }
        const qsizetype end = dashedNameEnd(text, position, u'.');
        qsizetype after = end;
        while (context.unitAt(after) == u' ')
            ++after;
        const char16_t next = context.unitAt(after);
        if (next == u'=' || next == u'.')
            return context.token(position, end, theme.propertyName);
        const QStringView word = text.mid(position, end - position);
        if (word == u"true" || word == u"false")
            return context.token(position, end, theme.constant);
        return context.token(position, end, theme.identifier);
    });
}
