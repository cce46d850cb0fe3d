// The shell scanner: "#" comments where a word can begin, variables and
// substitutions, double-quoted strings with escapes, single-quoted and
// backtick strings without, numbers, the shell's operators, and words
// classified by the mode's lists or as a function before "(". It keeps no
// state between tokens. Here-documents are not recognised: "<<" is an
// operator and the body is scanned as script.
#include "highlighting/scanners/ShellScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

bool isSpecialParameter(char16_t unit)
{
    switch (unit) {
    case u'?':
    case u'@':
    case u'#':
    case u'$':
    case u'*':
    case u'!':
    case u'-':
        return true;
    default:
        return false;
    }
}

// From a single quote or backtick: through the next same unit or LF, either
// of which belongs to the string; the text length when neither comes.
qsizetype rawQuotedStringEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    const char16_t quote = text[position].unicode();
    PassCheckpoint checkpoint(position);
    // LF is passed twice only to fill the third slot, so the search stops at the matching quote or
    // the first LF.
    const qsizetype end = findAnyOf(checkpoint, text.data(), position + 1, length, quote, u'\n', u'\n');
    // The unit found is part of the string: for "'a'b" from 0 the quote is found at 2 and 3 is
    // returned.
    return end < length ? end + 1 : length;
}

} // namespace

bool isShellCommentStart(QStringView text, qsizetype position)
{
    // Position 0 has no unit before it, so a "#" there always starts a comment.
    if (position <= 0)
        return true;
    const char16_t before = unitAt(text, position - 1);
    // A "#" glued to a word, as in "x=a#b", is not a comment and falls through to the operator and
    // punctuation rules.
    return isBlankUnit(before) || before == u';' || before == u'|' || before == u'&' || before == u'(';
}

std::optional<qsizetype> shellVariableEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    const qsizetype dIndex = position + 1;
    if (dIndex >= length)
        return std::nullopt;
    const char16_t d = text[dIndex].unicode();
    PassCheckpoint checkpoint(dIndex);
    // "${" ends at the first "}": for "${a}b" from 0 the "}" is at 3 and 4 is returned; without
    // one the token runs to the text's end.
    if (d == u'{') {
        const qsizetype close = findAnyOf(checkpoint, text.data(), dIndex, length, u'}', u'}', u'}');
        return close >= length ? length : close + 1;
    }
    if (d == u'(') {
        // Depth starts at 0 because the search begins on the "(" at dIndex, which raises it to 1:
        // for "$(a (b))" the depth goes 1, 2, 1, 0, reaching 0 at index 7, and 8 is returned.
        qsizetype depth = 0;
        for (qsizetype i = dIndex; i < length; ++i) {
            i = findAnyOf(checkpoint, text.data(), i, length, u'(', u')', u')');
            if (i >= length)
                break;
            const char16_t unit = text[i].unicode();
            if (unit == u'(') {
                ++depth;
            } else if (unit == u')') {
                if (--depth == 0)
                    return i + 1;
            }
        }
        return length;
    }
    if (isIdentifierStart(d) || isAsciiDigit(d))
        return identifierEnd(text, dIndex);
    // Special parameters are one unit, so "$?x" ends after the "?".
    if (isSpecialParameter(d))
        return dIndex + 1;
    return std::nullopt;
}

void scanShell(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        // Comments are tested before variables, yet "$#" never opens one, because "#" after "$"
        // fails isShellCommentStart.
        if (unit == u'#' && isShellCommentStart(text, position))
            return context.token(position, lineEnd(text, position), theme.comment);
        // A "$" that starts no variable falls through and is handled later as an operator,
        // punctuation or a skipped unit.
        if (unit == u'$') {
            if (const auto end = shellVariableEnd(text, position)) {
                return context.token(position, *end, theme.propertyName);
            }
        }
        // Double-quoted strings use quotedStringEnd, which honours backslash escapes; single
        // quotes and backticks use rawQuotedStringEnd and keep backslashes literal.
        if (unit == u'"')
            return context.token(position, quotedStringEnd(text, position, u'"'), theme.string);
        if (unit == u'\'' || unit == u'`')
            return context.token(position, rawQuotedStringEnd(text, position), theme.string);
        if (numberStartsAt(text, position))
            return context.token(position, numberEnd(text, position), theme.number);

        // A unit that cannot start a word is tried as a shell operator first, then as punctuation,
        // and is otherwise skipped one unit at a time without colour.
        if (!isIdentifierStart(unit)) {
            const QStringView op = matchShellOperator(text, position);
            if (!op.isEmpty())
                return context.token(position, position + op.size(), theme.operatorColor);
            if (isCodePunctuation(unit))
                return context.token(position, position + 1, theme.punctuation);
            return position + 1;
        }

        const qsizetype end = identifierEnd(text, position);
        const QStringView word = text.mid(position, end - position);
        const LowercaseWord lower(word);
        // Keywords take precedence over the mode's types, which are coloured as constants here;
        // any other word followed by "(" is coloured as a function.
        const QColor* color = &theme.identifier;
        if (context.isModeKeyword(word, lower))
            color = &theme.keyword;
        else if (context.isModeType(lower))
            color = &theme.constant;
        else if (context.nextSignificantCharacter(end) == u'(')
            color = &theme.functionName;
        return context.token(position, end, *color);
    });
}
