// The CSS scanner: comments, strings, at-rule names, selectors and
// declarations. Its one piece of state is the brace depth: outside braces a
// word or "#" name belongs to a selector (or an at-rule's prelude), inside
// them to a declaration. A pass over part of the text starts at depth 0.
#include "highlighting/scanners/CssScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

// Units below 64 test bit `unit` of `low`, and units 64 to 127 test bit `unit - 64` of `high`. Any
// unit of 128 or more ends the name. A negative position is read from 0. When no unit matches,
// `position` comes back, so a lone "#" becomes a one-unit token.
qsizetype cssNameEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype i = std::max<qsizetype>(position, 0);
    // The identifier bits of isIdentifierPart with "-" (45) added.
    constexpr std::uint64_t low = 0x03FF200000000000ULL;
    constexpr std::uint64_t high = 0x07FFFFFE87FFFFFEULL;
    while (i < length) {
        const char16_t unit = text[i].unicode();
        if (unit >= 128 || !(((unit < 64 ? low : high) >> (unit & 63)) & 1))
            break;
        ++i;
    }
    return std::max(i, position);
}

// A unit suffix follows the number, for example "12px", "1.5em" or "50%".
qsizetype cssNumberEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype i = numberEnd(text, position);
    while (i < length && (isAsciiLetter(text[i].unicode()) || text[i] == u'_' || text[i] == u'%'))
        ++i;
    return i;
}

void scanCSS(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    qsizetype depth = 0; // wide enough for any run of "{"

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (isSlashPair(text, position, u'*'))
            return context.token(position, blockCommentEnd(text, position), theme.comment);
        if (unit == u'"' || unit == u'\'')
            return context.token(position, quotedStringEnd(text, position), theme.string);
        if (unit == u'@')
            return context.token(position, atNameEnd(text, position), theme.decorator);
        // Outside braces a "#" name is a selector and takes the class-name colour. Inside braces
        // it is a value such as a colour, and takes the number colour.
        if (unit == u'#')
            return context.token(
                position, cssNameEnd(text, position + 1), depth == 0 ? theme.className : theme.number);
        const bool nameFollows = isIdentifierStart(unitAt(text, position + 1));
        // Inside braces "." is no class selector, so the unit is left to the later rules.
        if (unit == u'.' && depth == 0 && nameFollows)
            return context.token(position, cssNameEnd(text, position + 1), theme.className);
        if (unit == u'!' && nameFollows)
            return context.token(position, cssNameEnd(text, position + 1), theme.constant);
        if (numberStartsAt(text, position))
            return context.token(position, cssNumberEnd(text, position), theme.number);

        // A name may start with "-", so a word such as "-webkit-box" is one token.
        if (isIdentifierStart(unit) || unit == u'-') {
            const qsizetype end = cssNameEnd(text, position);
            const QColor* color = &theme.keyword;
            // Outside braces every word takes the keyword colour. Inside braces, in "color: red",
            // "color" stands before ":" and is a property name. "red" is a keyword only if the
            // mode lists it, and otherwise an identifier unless "(" follows.
            if (depth > 0) {
                const char16_t next = context.nextSignificantCharacter(end);
                if (next == u':')
                    color = &theme.propertyName;
                else if (context.isModeKeyword(LowercaseWord(text.mid(position, end - position))))
                    color = &theme.keyword;
                else if (next == u'(')
                    color = &theme.functionName;
                else
                    color = &theme.identifier;
            }
            return context.token(position, end, *color);
        }

        // A "}" at depth 0 is ignored, so a stray closing brace cannot make depth negative and
        // flip later selectors into declarations.
        if (unit == u'{')
            ++depth;
        else if (unit == u'}' && depth > 0)
            --depth;
        if (isCodePunctuation(unit))
            context.colorToken(position, position + 1, theme.punctuation);
        // Any other unit advances by one. It is coloured only when it is code punctuation.
        return position + 1;
    });
}
