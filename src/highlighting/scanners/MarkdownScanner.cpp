// The Markdown scanner. Unlike the other scanners it works line by line: a
// line is first classed as a whole (fence, heading, quote, thematic break,
// indented code) and coloured in one piece; only an ordinary line is scanned
// inside for list markers, code spans, links and emphasis markers. The mode's
// lists are not read.
#include "highlighting/scanners/MarkdownScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"
#include "settings/LineBreaks.h"

#include <QChar>

using namespace scan;

namespace
{

// The first index of `unit` in [from, limit), or `limit` when there is none.
// It keeps its last answer: a later search from an index not past that answer
// gets the same answer without walking again. The inline pass searches from
// every opener, so without this a line of openers that never close would be
// walked once per opener.
class UnitFinder
{
public:
    UnitFinder(QStringView text, char16_t unit, qsizetype limit)
        : text(text)
        , unit(unit)
        , limit(limit)
    {
    }

    qsizetype find(qsizetype from)
    {
        if (from < searchedFrom || from > found) {
            searchedFrom = from;
            PassCheckpoint checkpoint(from);
            found = findAnyOf(checkpoint, text.data(), from, limit, unit, unit, unit);
        }
        return found;
    }

private:
    QStringView text;
    char16_t unit;
    qsizetype limit;
    qsizetype searchedFrom = -1;
    qsizetype found = -2; // nothing searched yet
};

bool isMarker(char16_t unit)
{
    return unit == u'-' || unit == u'*' || unit == u'_';
}

bool startsWithFence(QStringView trimmed)
{
    return trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~");
}

// Three or more units, each a "-", "*" or "_".
bool isThematicBreak(QStringView trimmed)
{
    if (trimmed.size() <= 2)
        return false;
    for (const QChar unit : trimmed) {
        if (!isMarker(unit.unicode()))
            return false;
    }
    return true;
}

// The line without white space and line breaks at either end.
QStringView trimmedLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && line[start].isSpace())
        ++start;
    while (end > start && line[end - 1].isSpace())
        --end;
    return line.mid(start, end - start);
}

} // namespace

qsizetype markdownLineEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype i = std::max<qsizetype>(position, 0);
    PassCheckpoint checkpoint(i);
    while (i < length && !isLineBreak(text[i].unicode())) {
        checkpoint.reached(i);
        ++i;
    }
    if (i == length)
        return length;
    if (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n')
        return i + 2;
    return i + 1;
}

void colorMarkdownListMarker(ScanContext& context, qsizetype lineStart, qsizetype lineEnd)
{
    const QStringView text = context.text();
    qsizetype i = lineStart;
    while (i < lineEnd && text[i] == u' ')
        ++i;
    if (i == lineEnd)
        return;
    const char16_t unit = text[i].unicode();
    if (unit == u'-' || unit == u'*' || unit == u'+') {
        if (i + 1 < lineEnd && text[i + 1] == u' ')
            context.colorToken(i, i + 1, context.theme().operatorColor);
        return;
    }
    qsizetype digitsEnd = i;
    while (digitsEnd < lineEnd && isAsciiDigit(text[digitsEnd].unicode()))
        ++digitsEnd;
    if (digitsEnd > i && digitsEnd < lineEnd && text[digitsEnd] == u'.')
        context.colorToken(i, digitsEnd + 1, context.theme().operatorColor);
}

void colorMarkdownInline(ScanContext& context, qsizetype lineStart, qsizetype lineEnd)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    UnitFinder backticks(text, u'`', lineEnd);
    UnitFinder closingBrackets(text, u']', lineEnd);
    UnitFinder closingParentheses(text, u')', lineEnd);

    qsizetype cursor = lineStart;
    while (cursor < lineEnd) {
        const char16_t unit = text[cursor].unicode();
        if (unit == u'`') {
            const qsizetype close = backticks.find(cursor + 1);
            if (close < lineEnd) {
                context.colorToken(cursor, close + 1, theme.string);
                cursor = close + 1;
                continue;
            }
        } else if (unit == u'[') {
            const qsizetype bracket = closingBrackets.find(cursor + 1);
            if (bracket + 1 < lineEnd && text[bracket + 1] == u'(') {
                const qsizetype parenthesis = closingParentheses.find(bracket + 2);
                if (parenthesis < lineEnd) {
                    context.colorToken(cursor, bracket + 1, theme.propertyName);
                    context.colorToken(bracket + 1, parenthesis + 1, theme.string);
                    cursor = parenthesis + 1;
                    continue;
                }
            }
        }
        if (unit == u'*' || unit == u'_') {
            qsizetype runEnd = cursor + 1;
            while (runEnd < lineEnd && text[runEnd] == unit)
                ++runEnd;
            context.colorToken(cursor, runEnd, theme.operatorColor);
            cursor = runEnd;
            continue;
        }
        ++cursor;
    }
}

void scanMarkdown(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const qsizetype length = text.size();
    bool inFence = false;

    // Blank lines write nothing.
    PassCheckpoint checkpoint(0);
    qsizetype position = 0;
    while (position < length) {
        checkpoint.reached(position);
        const qsizetype end = markdownLineEnd(text, position);
        if (end <= position)
            break;
        const QStringView line = text.mid(position, end - position);
        const QStringView trimmed = trimmedLine(line);

        if (inFence) {
            if (startsWithFence(trimmed))
                inFence = false;
            context.colorToken(position, end, theme.string);
        } else if (startsWithFence(trimmed)) {
            inFence = true;
            context.colorToken(position, end, theme.string);
        } else if (trimmed.startsWith(u'#')) {
            context.colorToken(position, end, theme.keyword);
        } else if (trimmed.startsWith(u'>')) {
            context.colorToken(position, end, theme.comment);
        } else if (isThematicBreak(trimmed)) {
            context.colorToken(position, end, theme.punctuation);
        } else if (!trimmed.isEmpty() && line.startsWith(u"    ")) {
            context.colorToken(position, end, theme.string);
        } else {
            colorMarkdownListMarker(context, position, end);
            colorMarkdownInline(context, position, end);
        }
        position = end;
    }
}
