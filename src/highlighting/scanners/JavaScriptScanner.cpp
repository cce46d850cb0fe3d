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
    // Never freed, as the highlighter's tables: a pass may still run at exit.
    static const WordSet& words = *new WordSet {u"return", u"throw", u"case", u"delete", u"typeof", u"void",
        u"new", u"await", u"yield", u"else", u"do", u"in", u"of", u"instanceof"};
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
    PassCheckpoint checkpoint(i);
    while (i < length) {
        i = findAnyOf(checkpoint, text.data(), i, length, u'\\', u'`', u'`');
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

    // Every set a word is looked up in, asked once per word.
    enum WordClass : quint32 {
        Constant = 1,
        ModeKeyword = 2, // the lower-cased word is a mode keyword
        ModeType = 4,
        FunctionLikeKeyword = 8,
        DeclarationKeyword = 16,
        FunctionKeyword = 32,
        RegexPrecedingWord = 64,
    };
    WordClasses wordClasses;
    wordClasses.add(tables.javascriptConstants, Constant);
    wordClasses.add(context.modeKeywordSet(), ModeKeyword);
    wordClasses.add(context.modeTypeSet(), ModeType);
    wordClasses.add(tables.cppFunctionLikeKeywords, FunctionLikeKeyword);
    wordClasses.add(tables.javascriptDeclarationKeywords, DeclarationKeyword);
    wordClasses.add(tables.javascriptFunctionKeywords, FunctionKeyword);
    wordClasses.add(regexPrecedingWords(), RegexPrecedingWord);
    wordClasses.build();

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
        if (unit == u'"' || unit == u'\'' || unit == u'`')
            return token(position, *javaScriptStringEnd(text, position), theme.string, false);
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
            const quint32 classes = wordClasses.of(lower);
            // A mode keyword as lower-cased or as written.
            const bool modeKeyword = (classes & ModeKeyword)
                || (lower.view().data() != word.data() && context.isModeKeyword(word));
            // In order: a constant, a mode keyword, a pending function name, a
            // pending class name, a mode type.
            const QColor* color = nullptr;
            if (classes & Constant)
                color = &theme.constant;
            else if (modeKeyword)
                color = &theme.keyword;
            else if (pending.functionName)
                color = &theme.functionName;
            else if (pending.className)
                color = &theme.className;
            else if (classes & ModeType)
                color = &theme.typeName;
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
                // The call test: before "(", and neither function-like nor a
                // mode keyword (lower-cased).
                else if (next == u'(' && !(classes & (FunctionLikeKeyword | ModeKeyword)))
                    color = &theme.functionName;
                else if (isCapitalisedWord(word))
                    color = &theme.className;
                else
                    color = &theme.identifier;
            }

            pending.afterWord(color, theme, classes & DeclarationKeyword, classes & FunctionKeyword, false);
            // Only a "/" right after the word (blanks between) reads the
            // regex context the word leaves; every other token resets it.
            return token(position, end, *color, unitAfter == u'/' && (classes & RegexPrecedingWord));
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
