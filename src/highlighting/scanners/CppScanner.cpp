// The C++ scanner: preprocessor lines (with backslash continuations), comments,
// string, character and raw string literals with their prefixes, numbers with
// separators and suffixes, operators, and words in eight kinds: keyword, type,
// class name (declared or capitalised), namespace name, function, method,
// macro and other identifier.
#include "highlighting/scanners/CppScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/CodeTokenState.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

enum class WordKind {
    Keyword,
    TypeName,
    ClassName,
    NamespaceName,
    FunctionName,
    MethodName,
    Macro,
    Identifier
};

const QColor& themeColorForWordKind(const EditorTheme& theme, WordKind kind)
{
    switch (kind) {
    case WordKind::Keyword:
        return theme.keyword;
    case WordKind::TypeName:
        return theme.typeName;
    case WordKind::ClassName:
    case WordKind::NamespaceName:
        return theme.className;
    case WordKind::FunctionName:
        return theme.functionName;
    case WordKind::MethodName:
        return theme.methodName;
    case WordKind::Macro:
        return theme.macro;
    case WordKind::Identifier:
        break;
    }
    return theme.identifier;
}

qsizetype skipRun(QStringView text, qsizetype position, bool (*accept)(char16_t))
{
    while (position < text.size() && accept(text[position].unicode()))
        ++position;
    return position;
}

bool isDecimalOrSeparator(char16_t unit)
{
    return isAsciiDigit(unit) || unit == u'\'';
}
bool isHexOrSeparator(char16_t unit)
{
    return isHexDigit(unit) || unit == u'\'';
}
bool isBinaryOrSeparator(char16_t unit)
{
    return unit == u'0' || unit == u'1' || unit == u'\'';
}

} // namespace

qsizetype cppNumberEnd(QStringView text, qsizetype position)
{
    qsizetype i = position;
    const char16_t prefix = unitAt(text, i + 1);
    if (unitAt(text, i) == u'0' && (prefix == u'x' || prefix == u'X')) {
        i = skipRun(text, i + 2, isHexOrSeparator);
        if (unitAt(text, i) == u'.')
            i = skipRun(text, i + 1, isHexOrSeparator);
        const char16_t exponent = unitAt(text, i);
        if (exponent == u'p' || exponent == u'P')
            i = exponentDigitsEnd(text, i + 1);
    } else if (unitAt(text, i) == u'0' && (prefix == u'b' || prefix == u'B')) {
        i = skipRun(text, i + 2, isBinaryOrSeparator);
    } else {
        i = skipRun(text, i, isDecimalOrSeparator);
        if (unitAt(text, i) == u'.')
            i = skipRun(text, i + 1, isDecimalOrSeparator);
        const char16_t exponent = unitAt(text, i);
        if (exponent == u'e' || exponent == u'E')
            i = exponentDigitsEnd(text, i + 1);
    }
    return numberSuffixEnd(text, i);
}

void scanCpp(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();

    CodeTokenState state(context);
    bool expectsClassName = false;
    bool expectsNamespaceName = false;

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (unit == u'#' && isAtLineStart(text, position))
            return state.token(position, lineEndWithContinuations(text, position), theme.preprocessor);
        if (const auto end = slashCommentEnd(text, position))
            return state.token(position, *end, theme.comment);
        if (const auto literalEnd = cppStringLiteralEnd(text, position))
            return state.token(position, *literalEnd, theme.string);
        if (numberStartsAt(text, position))
            return state.token(position, cppNumberEnd(text, position), theme.number);

        // A "#" inside a line, "@", "$", a backslash, non-ASCII: skipped.
        if (!isIdentifierStart(unit))
            return state.operatorOrPunctuationAt(
                position, context.tables().cppOperatorSymbols, isCodePunctuation);

        const qsizetype end = identifierEnd(text, position);
        const QStringView word = text.mid(position, end - position);
        const LowercaseWord lower(word);

        WordKind kind = WordKind::Identifier;
        if (context.isModeKeyword(word, lower) || tables.cppBuiltinKeywords.contains(lower)) {
            kind = context.isModeType(lower) ? WordKind::TypeName : WordKind::Keyword;
        } else if (expectsNamespaceName) {
            kind = WordKind::NamespaceName;
        } else if (expectsClassName) {
            kind = WordKind::ClassName;
        } else if (context.isModeType(lower)) {
            kind = WordKind::TypeName;
        } else if (looksLikeMacroName(word)) {
            kind = WordKind::Macro;
        } else if (context.isCall(lower, context.nextSignificantCharacter(end))) {
            // The look-ahead runs only for words that reach this rule.
            const QStringView lastOperator = state.lastOperator();
            const bool member = lastOperator == u"." || lastOperator == u"->" || lastOperator == u"::";
            kind = member ? WordKind::MethodName : WordKind::FunctionName;
        } else if (isCapitalisedWord(word)) {
            kind = WordKind::ClassName;
        }

        if (tables.cppDeclarationKeywords.contains(lower)) {
            expectsClassName = true;
            expectsNamespaceName = false;
        } else if (lower == u"namespace") {
            expectsNamespaceName = true;
            expectsClassName = false;
        } else if (tables.cppTypeContextKeywords.contains(lower)) {
            expectsClassName = true;
        } else if (kind == WordKind::ClassName || kind == WordKind::NamespaceName) {
            expectsClassName = false;
            expectsNamespaceName = false;
        }
        return state.token(position, end, themeColorForWordKind(theme, kind));
    });
}
