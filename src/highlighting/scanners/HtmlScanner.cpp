// The HTML scanner: comments, declarations, tags with their names, attribute
// names and quoted values, and character references. Text content, and the
// bodies of script and style elements, stay in the foreground colour; the
// mode's lists are not read.
#include "highlighting/scanners/HtmlScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

// Colours one tag from its "<" and returns where the main loop goes on:
// after the ">", at a "<" that cuts the tag short, or at the text's end.
qsizetype scanHTMLTag(ScanContext& context, qsizetype position)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const qsizetype length = text.size();

    // The opening "<" is coloured first, so even a tag cut short by the text's end or by another
    // "<" keeps its bracket.
    context.colorToken(position, position + 1, theme.punctuation);
    qsizetype cursor = position + 1;
    // A "/" right after "<" marks a closing tag such as "</p>"; it is punctuation, and the tag
    // name may follow it directly.
    if (unitAt(text, cursor) == u'/') {
        context.colorToken(cursor, cursor + 1, theme.punctuation);
        ++cursor;
    }
    // Only a name that starts right after "<" or "</" is the tag name; in "< div" the blank comes
    // first, so the loop below colours "div" as an attribute name.
    if (isIdentifierStart(unitAt(text, cursor))) {
        const qsizetype end = dashedNameEnd(text, cursor, u':');
        context.colorToken(cursor, end, theme.keyword);
        cursor = end;
    }
    while (cursor < length) {
        const char16_t unit = text[cursor].unicode();
        if (unit == u'>') {
            context.colorToken(cursor, cursor + 1, theme.punctuation);
            return cursor + 1;
        }
        // A "<" inside a tag ends it uncoloured, and the main loop starts a new tag there: in "<a
        // <b>" the "a" tag stops at index 3.
        if (unit == u'<')
            return cursor;
        if (unit == u'/') {
            context.colorToken(cursor, cursor + 1, theme.punctuation);
            ++cursor;
        } else if (unit == u'"' || unit == u'\'') {
            // A quoted attribute value, with either quote, is coloured as one string token, and
            // scanning goes on after it.
            const qsizetype end = quotedStringEnd(text, cursor);
            context.colorToken(cursor, end, theme.string);
            cursor = end;
        } else if (unit == u'=') {
            context.colorToken(cursor, cursor + 1, theme.operatorColor);
            ++cursor;
        } else if (isIdentifierStart(unit)) {
            const qsizetype end = dashedNameEnd(text, cursor, u':');
            // Attribute names take ":" as well as "-", so "xlink:href" and "data-id" are each one
            // token.
            context.colorToken(cursor, end, theme.propertyName);
            cursor = end;
        } else if (isBlankUnit(unit)) {
            cursor = blankRunEnd(text, cursor); // checks the cancel flag when long
        } else {
            ++cursor; // any other unit
        }
    }
    // A tag without a closing ">" colours everything up to the text's end.
    return length;
}

} // namespace

qsizetype dashedNameEnd(QStringView text, qsizetype position, char16_t extra)
{
    const qsizetype length = text.size();
    // A negative position is read from 0; a position past the end skips the loop and comes back
    // unchanged.
    qsizetype i = std::max<qsizetype>(position, 0);
    while (i < length) {
        const char16_t unit = text[i].unicode();
        if (!isIdentifierPart(unit) && unit != u'-' && unit != extra)
            break;
        ++i;
    }
    return std::max(i, position);
}

qsizetype htmlCommentEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype i = std::max<qsizetype>(position, 0) + 4;
    PassCheckpoint checkpoint(i);
    // Each ">" found: the comment ends when "--" stands before it.
    while (true) {
        // The search starts two units past the last miss, or at position + 6 the first time; the
        // "--" checked below can then never overlap the "<!--" opener. In "<!---->" the ">" at 6
        // has "--" at 4 and 5, so the result is 7.
        i = findAnyOf(checkpoint, text.data(), i + 2, length, u'>', u'>', u'>');
        if (i >= length)
            return std::max(length, position);
        if (text[i - 1] == u'-' && text[i - 2] == u'-')
            return i + 1;
        // After a ">" without "--", the next search starts just past it.
        i -= 1;
    }
}

qsizetype htmlDeclarationEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    // Skips the "<!" so the search starts at its third unit.
    const qsizetype from = std::max<qsizetype>(position, 0) + 2;
    PassCheckpoint checkpoint(from);
    const qsizetype close = findAnyOf(checkpoint, text.data(), from, length, u'>', u'>', u'>');
    return close >= length ? std::max(length, position) : close + 1;
}

std::optional<qsizetype> htmlEntityEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype i = position + 1;
    if (i >= length)
        return std::nullopt;
    if (text[i] == u'#')
        ++i;
    const qsizetype nameStart = i;
    // The loop allows name units at offsets 0 to 10 and a ";" at offset 11. With the limit of 11,
    // a twelfth name unit ends the look-ahead empty.
    while (i < length && i - nameStart <= kHtmlEntityNameLimit) {
        const char16_t unit = text[i].unicode();
        if (unit == u';')
            return i > nameStart ? std::optional<qsizetype>(i + 1) : std::nullopt;
        if (!isIdentifierPart(unit))
            return std::nullopt;
        ++i;
    }
    return std::nullopt;
}

void scanHTML(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (unit == u'<') {
            if (unitAt(text, position + 1) == u'!') {
                // "<!--" opens a comment; any other "<!" is a declaration such as a doctype and
                // takes the preprocessor colour.
                if (unitAt(text, position + 2) == u'-' && unitAt(text, position + 3) == u'-')
                    return context.token(position, htmlCommentEnd(text, position), theme.comment);
                const qsizetype end = htmlDeclarationEnd(text, position);
                return context.token(position, end, theme.preprocessor);
            }
            return scanHTMLTag(context, position);
        }
        if (unit == u'&') {
            if (const auto end = htmlEntityEnd(text, position)) {
                return context.token(position, *end, theme.constant);
            }
        }
        // An "&" that does not start a reference, and all text content, advances one unit with no
        // colour.
        return position + 1;
    });
}
