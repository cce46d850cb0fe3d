// The Perl scanner: POD blocks, "#" comments, sigil variables, three quote
// characters, regular expressions after a binding operator ("=~", "!~"), and
// words classified by the mode's lists, the pending names after "sub" and
// "package"/"use"/"require"/"no", and member access through "->". Quote-like
// operators and here-documents are not recognised: their bodies are scanned
// as code, which keeps every token on known ground and the pass linear.
#include "highlighting/scanners/PerlScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/CodeTokenState.h"
#include "highlighting/scanners/Scanners.h"
#include "settings/LineBreaks.h"

using namespace scan;

namespace
{

// The start of the line after the one holding `position`.
qsizetype nextLineStart(QStringView text, qsizetype position, PassCheckpoint& checkpoint)
{
    const qsizetype length = text.size();
    qsizetype i = position;
    // Each unit before the line break is reported to the checkpoint, so the pass's progress
    // follows the whole line walked, not just the line starts.
    while (i < length && !isLineBreak(text[i].unicode())) {
        checkpoint.reached(i);
        ++i;
    }
    if (i >= length)
        return length;
    // CR LF counts as one break: for "a\r\nb" from 0 the break is at 1 and the next line starts at
    // 3, not 2, so the LF is not read as an empty line of its own.
    if (text[i] == u'\r' && i + 1 < length && text[i + 1] == u'\n')
        return i + 2;
    return i + 1;
}

bool isPerlQuote(char16_t unit)
{
    return unit == u'"' || unit == u'\'' || unit == u'`';
}

} // namespace

qsizetype podBlockEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    PassCheckpoint checkpoint(position);
    // The first line checked is the one after the directive.
    qsizetype lineStart = nextLineStart(text, position, checkpoint);
    while (lineStart < length) {
        checkpoint.reached(lineStart);
        // Only the start of the line is compared, so "=cut" followed by more text, such as
        // "=cutting", also closes the block; "=cut" further into a line does not.
        if (text.mid(lineStart).startsWith(u"=cut"))
            return nextLineStart(text, lineStart, checkpoint);
        lineStart = nextLineStart(text, lineStart, checkpoint);
    }
    return length;
}

std::optional<qsizetype> perlVariableEnd(QStringView text, qsizetype position)
{
    const char16_t sigil = unitAt(text, position);
    if (sigil != u'$' && sigil != u'@' && sigil != u'%')
        return std::nullopt;
    qsizetype dIndex = position + 1;
    if (dIndex >= text.size())
        return std::nullopt;
    // "#" is skipped only when a name follows: "$#a" reads the name from "a", while "$# " leaves
    // dIndex on "#", which is then taken as one punctuation unit, ending two units after the
    // sigil.
    if (sigil == u'$' && text[dIndex] == u'#' && isIdentifierStart(unitAt(text, dIndex + 1)))
        ++dIndex;
    const char16_t d = text[dIndex].unicode();
    // Digits count as a name, so "$1" is a variable rather than the sigil followed by a number.
    if (isIdentifierStart(d) || isAsciiDigit(d))
        return identifierEnd(text, dIndex);
    if (sigil != u'$' || isBlankUnit(d) || d == u'"' || d == u'\'')
        return std::nullopt;
    return dIndex + 1;
}

void scanPerl(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    CodeTokenState state(context);
    PendingNames& pending = state.pending;

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        // A POD directive is recognised only at the text's start or right after an LF, and only
        // when a letter follows, so "$a =b" or "==" mid-line stay operators.
        if (unit == u'=' && (position == 0 || text[position - 1] == u'\n')
            && isIdentifierStart(unitAt(text, position + 1)))
            return state.token(position, podBlockEnd(text, position), theme.comment);
        if (unit == u'#')
            return state.token(position, lineEnd(text, position), theme.comment);
        // Variables are tried before quotes and numbers, so "$1" and "@x" never reach those rules;
        // a "$" that perlVariableEnd rejects falls through to the operator table.
        if (const auto variableEnd = perlVariableEnd(text, position))
            return state.token(position, *variableEnd, theme.propertyName);
        if (isPerlQuote(unit))
            return state.token(position, quotedStringEnd(text, position), theme.string);
        // A "/" counts as a regular expression only right after "=~" or "!~"; elsewhere, or when
        // regexLiteralEnd finds no literal, it falls through and is read as division.
        if (unit == u'/' && (state.lastOperator() == u"=~" || state.lastOperator() == u"!~")) {
            if (const auto regexEnd = regexLiteralEnd(text, position))
                return state.token(position, *regexEnd, theme.string);
        }
        if (numberStartsAt(text, position))
            return state.token(position, numberEnd(text, position), theme.number);
        if (!isIdentifierStart(unit))
            return state.operatorOrPunctuationAt(
                position, context.tables().perlOperatorSymbols, isCodePunctuation);

        const qsizetype end = identifierEnd(text, position);
        const QStringView word = text.mid(position, end - position);
        const LowercaseWord lower(word);

        const QColor* color = &theme.identifier;
        // The order sets precedence: a listed constant beats everything, and a pending function
        // name after "sub" beats the mode's types and keywords, while a pending class name is used
        // only when the word is neither a type nor a keyword.
        if (tables.perlConstants.contains(lower)) {
            color = &theme.constant;
        } else if (pending.functionName) {
            color = &theme.functionName;
        } else if (context.isModeType(lower)) {
            color = &theme.typeName;
        } else if (context.isModeKeyword(word, lower)) {
            color = &theme.keyword;
        } else if (pending.className) {
            color = &theme.className;
        } else {
            const char16_t next = context.nextSignificantCharacter(end);
            // After "->", memberColor chooses from the next significant unit; otherwise
            // callOrClassColor decides from the word and that unit.
            if (state.lastOperator() == u"->")
                color = &state.memberColor(next);
            else
                color = &state.callOrClassColor(word, lower, next);
        }

        // The flags are updated after the word's colour is chosen, so a declaration keyword
        // affects the following word, not itself.
        pending.afterWord(
            lower, color, theme, tables.perlDeclarationKeywords, &tables.perlFunctionKeywords, false);
        return state.token(position, end, *color);
    });
}
