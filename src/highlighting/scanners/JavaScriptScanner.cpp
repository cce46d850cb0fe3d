// The JavaScript and TypeScript scanner. Both languages share it; what
// differs between them comes only from their modes' keyword and type lists.
// Besides the usual tokens it tells a regular-expression literal from a
// division by what came before the "/", and colours object keys and member
// names as properties.
#include "highlighting/scanners/JavaScriptScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/CodeTokenState.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

// Words after which a "/" starts a regular expression rather than dividing.
const WordSet& regexPrecedingWords()
{
    static const WordSet words {u"return", u"throw", u"case", u"delete", u"typeof", u"void", u"new", u"await",
        u"yield", u"else", u"do", u"in", u"of", u"instanceof"};
    return words;
}

} // namespace

std::optional<qsizetype> javaScriptStringEnd(QStringView text, qsizetype position)
{
    const char16_t quote = unitAt(text, position);
    if (quote != u'"' && quote != u'\'' && quote != u'`')
        return std::nullopt;
    if (quote != u'`')
        return quotedStringEnd(text, position);
    // A template literal runs over line breaks.
    const qsizetype length = text.size();
    qsizetype i = position + 1;
    while (i < length) {
        i = findAnyOf(text.data(), i, length, u'\\', u'`', u'`');
        if (i >= length)
            break;
        if (text[i] == u'\\')
            i = std::min(i + 2, length);
        else
            return i + 1;
    }
    return length;
}

void scanJavaScript(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();

    CodeTokenState state(context);
    PendingNames& pending = state.pending;
    bool regexAllowed = true;

    // Every token but an operator clears the last operator; `allowsRegex` is
    // what a "/" right after the token may start.
    auto token = [&](qsizetype start, qsizetype end, const QColor& color, bool allowsRegex) {
        regexAllowed = allowsRegex;
        return state.token(start, end, color);
    };

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (const auto end = slashCommentEnd(text, position))
            return token(position, *end, theme.comment, true);
        if (const auto end = javaScriptStringEnd(text, position))
            return token(position, *end, theme.string, false);
        if (regexAllowed && unit == u'/') {
            if (const auto end = regexLiteralEnd(text, position))
                return token(position, *end, theme.string, false);
        }
        if (numberStartsAt(text, position))
            return token(position, numberEnd(text, position), theme.number, false);

        if (isIdentifierStart(unit) || unit == u'$') {
            const qsizetype end = javaScriptIdentifierEnd(text, position);
            const QStringView word = text.mid(position, end - position);
            const LowercaseWord lower(word);
            const QColor* color = state.listedOrPendingColor(tables.javascriptConstants, word, lower);
            // The first unit after the blanks that follow the word.
            const auto afterWord = skipBlanks(text, end);
            const char16_t unitAfter = afterWord ? text[*afterWord].unicode() : char16_t(0);
            if (!color) {
                // The look-ahead is only needed from here on; past a "<" it
                // may walk the group.
                const char16_t next = unitAfter == u'<' ? context.nextSignificantCharacter(end) : unitAfter;
                const bool colonFollows = unitAfter == u':';
                const QStringView lastOperator = state.lastOperator();
                if (lastOperator == u"." || lastOperator == u"?.")
                    color = &state.memberColor(next);
                else if (colonFollows)
                    color = &theme.propertyName;
                else if (looksLikeMacroName(word))
                    color = &theme.macro;
                else
                    color = &state.callOrClassColor(word, lower, next);
            }

            pending.afterWord(lower, color, theme, tables.javascriptDeclarationKeywords,
                &tables.javascriptFunctionKeywords, false);
            // Only a "/" right after the word (blanks between) reads the
            // regex context the word leaves; every other token resets it.
            return token(position, end, *color, unitAfter == u'/' && regexPrecedingWords().contains(lower));
        }

        // "#" of a private name, "@", a backslash, non-ASCII: skipped. A "/"
        // may start a regular expression after an operator, a skipped unit
        // or an opening bracket, ",", ";", not after a closing bracket.
        const qsizetype end = state.operatorOrPunctuationAt(
            position, context.tables().javascriptOperatorSymbols, isCodePunctuation);
        const bool closes = unit == u')' || unit == u'}' || unit == u']';
        regexAllowed = !state.lastOperator().isEmpty() || !closes;
        return end;
    });
}
