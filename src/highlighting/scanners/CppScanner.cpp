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

// How a word is classified before it is coloured. NamespaceName shares the class-name colour but
// is kept apart from ClassName.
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

// Identifier, like any kind without a case of its own, falls through to the identifier colour.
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

// Advances while `accept` holds and never past the text's end. A position already at or past the
// end is returned unchanged.
qsizetype skipRun(QStringView text, qsizetype position, bool (*accept)(char16_t))
{
    while (position < text.size() && accept(text[position].unicode()))
        ++position;
    return position;
}

// The apostrophe is C++'s digit separator, so "1'000'000" is read as one run.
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

// For example, "0x1.8p3f" takes the hex run "1", the fraction "8", the "p" exponent, then the
// suffix "f". "0b1010'0101u" takes only a binary run before its suffix, with no fraction or
// exponent. ".5" reads an empty integer run and then the fraction "5". A hex number uses "p" for
// its exponent because "e" is a hex digit.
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
    // Every set a word is looked up in, asked once per word.
    enum WordClass : quint32 {
        ModeKeyword = 1, // the lower-cased word is a mode keyword
        BuiltinKeyword = 2,
        ModeType = 4,
        DeclarationKeyword = 8,
        TypeContextKeyword = 16,
        FunctionLikeKeyword = 32,
    };
    // This table is built once per call of scanCpp and holds one bit per set. A word is looked up
    // once, in lower-cased form.
    WordClasses wordClasses;
    wordClasses.add(context.modeKeywordSet(), ModeKeyword);
    wordClasses.add(tables.cppBuiltinKeywords, BuiltinKeyword);
    wordClasses.add(context.modeTypeSet(), ModeType);
    wordClasses.add(tables.cppDeclarationKeywords, DeclarationKeyword);
    wordClasses.add(tables.cppTypeContextKeywords, TypeContextKeyword);
    wordClasses.add(tables.cppFunctionLikeKeywords, FunctionLikeKeyword);
    wordClasses.build();
    // These flags outlast operators, punctuation, blanks and unrelated words. They are cleared
    // only by the word that takes the name, or reset by another keyword.
    bool expectsClassName = false;
    bool expectsNamespaceName = false;

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        // A "#" counts only at the start of a line. A line ending in a backslash carries the
        // directive onto the next line, for example a multi-line "#define".
        if (unit == u'#' && isAtLineStart(text, position))
            return state.token(position, lineEndWithContinuations(text, position), theme.preprocessor);
        if (const auto end = slashCommentEnd(text, position))
            return state.token(position, *end, theme.comment);
        // String literals are tried before words, so a literal's prefix letters never start a
        // word.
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

        const quint32 classes = wordClasses.of(lower);
        // A mode keyword as lower-cased or as written.
        const bool modeKeyword
            = (classes & ModeKeyword) || (lower.view().data() != word.data() && context.isModeKeyword(word));

        // Keywords come first. A word in both a keyword list and the mode's types is coloured as a
        // type.
        WordKind kind = WordKind::Identifier;
        if (modeKeyword || (classes & BuiltinKeyword)) {
            kind = (classes & ModeType) ? WordKind::TypeName : WordKind::Keyword;
        } else if (expectsNamespaceName) {
            kind = WordKind::NamespaceName;
        } else if (expectsClassName) {
            kind = WordKind::ClassName;
        } else if (classes & ModeType) {
            kind = WordKind::TypeName;
        } else if (looksLikeMacroName(word)) {
            kind = WordKind::Macro;
        } else if (!(classes & (FunctionLikeKeyword | ModeKeyword))
            && context.nextSignificantCharacter(end) == u'(') {
            // The call test; the look-ahead runs only for words that reach
            // this rule and are neither function-like nor a mode keyword
            // (lower-cased).
            const QStringView lastOperator = state.lastOperator();
            // Blanks return without token(), so "a . b(" still sees "." here. Any coloured token
            // in between clears the operator. Because "::" counts, "std::move(" becomes a method
            // name.
            const bool member = lastOperator == u"." || lastOperator == u"->" || lastOperator == u"::";
            kind = member ? WordKind::MethodName : WordKind::FunctionName;
        } else if (isCapitalisedWord(word)) {
            kind = WordKind::ClassName;
        }

        // The flags change only after this word's kind is fixed, so a keyword never becomes its
        // own class name. "namespace" is compared lower-cased, like the set lookups.
        if (classes & DeclarationKeyword) {
            expectsClassName = true;
            expectsNamespaceName = false;
        } else if (lower == u"namespace") {
            expectsNamespaceName = true;
            expectsClassName = false;
        } else if (classes & TypeContextKeyword) {
            expectsClassName = true;
        } else if (kind == WordKind::ClassName || kind == WordKind::NamespaceName) {
            expectsClassName = false;
            expectsNamespaceName = false;
        }
        // token() also clears the remembered operator, so the next word sees no member access.
        return state.token(position, end, themeColorForWordKind(theme, kind));
    });
}
