// The Python scanner: hash comments, prefixed and triple-quoted strings,
// decorators, and words classified by the mode's lists, the pending
// class and function names after "class" and "def", and member access.
#include "highlighting/scanners/PythonScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/CodeTokenState.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

bool isPythonQuote(char16_t unit)
{
    return unit == u'"' || unit == u'\'';
}

bool isStringPrefixLetter(char16_t unit)
{
    switch (unit) {
    case u'r':
    case u'R':
    case u'u':
    case u'U':
    case u'b':
    case u'B':
    case u'f':
    case u'F':
        return true;
    default:
        return false;
    }
}

// Python has no ";" punctuation: it is skipped.
bool isPythonPunctuation(char16_t unit)
{
    return unit != u';' && isCodePunctuation(unit);
}

} // namespace

std::optional<qsizetype> pythonStringQuoteIndex(QStringView text, qsizetype position)
{
    // A bare quote is its own opening quote, so no prefix scan is needed.
    if (isPythonQuote(unitAt(text, position)))
        return position;
    qsizetype i = position;
    // At most three prefix letters are read: for "rb'x'" i stops at 2 on the quote and 2 is
    // returned, while "rbfu'" reads three letters, finds "u" rather than a quote, and gives no
    // literal.
    while (i - position < 3 && isStringPrefixLetter(unitAt(text, i)))
        ++i;
    // i == position means the unit was neither a quote nor a prefix letter; a letter run not
    // followed by a quote, as in "bar", is an ordinary word.
    if (i == position || !isPythonQuote(unitAt(text, i)))
        return std::nullopt;
    return i;
}

qsizetype pythonStringEnd(QStringView text, qsizetype quoteIndex)
{
    const qsizetype length = text.size();
    const char16_t quote = unitAt(text, quoteIndex);
    // Two more units are needed for a triple quote, so a two-unit "''" goes to quotedStringEnd as
    // an empty literal; the search for the closing three starts after the opening three.
    if (quoteIndex + 2 < length && text[quoteIndex + 1] == quote && text[quoteIndex + 2] == quote)
        return tripleQuotedStringEnd(text, quoteIndex + 3, quote);
    return quotedStringEnd(text, quoteIndex);
}

void scanPython(ScanContext& context)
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
        if (unit == u'#')
            return state.token(position, lineEnd(text, position), theme.comment);
        // Strings are tried before words, so the prefix in f"x" or rb'y' is coloured with the
        // literal instead of being read as an identifier.
        if (const auto quoteIndex = pythonStringQuoteIndex(text, position))
            return state.token(position, pythonStringEnd(text, *quoteIndex), theme.string);
        if (unit == u'@')
            return state.token(position, atNameEnd(text, position), theme.decorator);
        if (numberStartsAt(text, position))
            return state.token(position, numberEnd(text, position), theme.number);
        // ";", "$", a backslash, non-ASCII: skipped.
        if (!isIdentifierStart(unit))
            return state.operatorOrPunctuationAt(
                position, context.tables().pythonOperatorSymbols, isPythonPunctuation);

        const qsizetype end = identifierEnd(text, position);
        const QStringView word = text.mid(position, end - position);
        const LowercaseWord lower(word);

        // A null result means the word is neither a listed constant nor a pending name, and the
        // member or call rules decide.
        const QColor* color = state.listedOrPendingColor(tables.pythonConstants, word, lower);
        if (!color) {
            const char16_t next = context.nextSignificantCharacter(end);
            // After ".", memberColor chooses from the next significant unit; elsewhere,
            // callOrClassColor decides from the word and that unit.
            if (state.lastOperatorIs(u'.'))
                color = &state.memberColor(next);
            else
                color = &state.callOrClassColor(word, lower, next);
        }

        pending.afterWord(
            lower, color, theme, tables.pythonDeclarationKeywords, &tables.pythonFunctionKeywords, false);
        return state.token(position, end, *color);
    });
}
