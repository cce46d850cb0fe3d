// Operators, punctuation and word classes of the brace languages; see the
// header.
#include "highlighting/scanners/BraceLanguageRules.h"

#include "highlighting/WordSet.h"

#include <optional>

using namespace scan;

// Each set is entered under its own bit and the table is built once, before any lookup.
// WordClasses keeps views into these sets, so they must outlive the rules. A language with null
// functionKeywords never gets the FunctionKeyword bit, so no word of it announces a function name.
BraceLanguageRules::BraceLanguageRules(ScanContext& context, const BraceLanguage& language)
    : CodeTokenState(context)
    , language(language)
{
    wordClasses.add(language.constants, Constant);
    wordClasses.add(language.declarationKeywords, DeclarationKeyword);
    if (language.functionKeywords)
        wordClasses.add(*language.functionKeywords, FunctionKeyword);
    wordClasses.add(context.modeTypeSet(), ModeType);
    wordClasses.add(context.modeKeywordSet(), ModeKeyword);
    wordClasses.add(context.tables().cppFunctionLikeKeywords, FunctionLikeKeyword);
    wordClasses.build();
}

qsizetype BraceLanguageRules::codeAt(qsizetype position)
{
    const QStringView text = context.text();
    // Only an identifier start leads to the word rules. Any other unit goes to the operator table,
    // then punctuation, and is otherwise skipped.
    const char16_t unit = text[position].unicode();
    if (isIdentifierStart(unit))
        return wordAt(position);
    return operatorOrPunctuationAt(position, language.operators, isCodePunctuation);
}

bool BraceLanguageRules::isMacroBang(qsizetype wordEnd, bool isKeyword)
{
    const QStringView text = context.text();
    // "if !done" and "return !ok" negate; a keyword that is a macro
    // (macro_rules!) carries its "!" directly.
    if (isKeyword)
        return context.unitAt(wordEnd) == u'!' && context.unitAt(wordEnd + 1) != u'=';
    // Not a keyword: blanks may stand between the word and "!". For example, "x != y" reaches "!"
    // but is refused because "=" follows it.
    std::optional<qsizetype> next = skipBlanks(text, wordEnd);
    if (next && text[*next] == u'<') {
        if (const auto groupEnd = context.angleGroupEnd(*next))
            next = skipBlanks(text, *groupEnd);
    }
    return next && text[*next] == u'!' && context.unitAt(*next + 1) != u'=';
}

qsizetype BraceLanguageRules::wordAt(qsizetype position)
{
    const QStringView text = context.text();
    const qsizetype end = identifierEnd(text, position);
    const QStringView word = text.mid(position, end - position);
    const LowercaseWord lower(word);
    // The look-ahead past the word, taken only when a rule needs it.
    std::optional<char16_t> nextUnit;
    // The look-ahead is computed at most once per word and only by rules that are reached. Several
    // later rules may ask for it, and they all share the cached unit.
    auto next = [&] {
        if (!nextUnit)
            nextUnit = context.nextSignificantCharacter(end);
        return *nextUnit;
    };

    // One lookup of the lower-cased form answers every set. The as-written test runs only when
    // lowering changed the data, for example "Self" lowered to "self". An unchanged word was
    // already asked once.
    const quint32 classes = wordClasses.of(lower);
    // A mode keyword as lower-cased or as written.
    const bool modeKeyword
        = (classes & ModeKeyword) || (lower.view().data() != word.data() && context.isModeKeyword(word));

    // The first rule that holds decides the colour; a word no rule takes stays an identifier.
    const QColor* color = &theme.identifier;
    const QColor* special = nullptr;
    if (classes & Constant)
        color = &theme.constant;
    else if (language.specialWordColor && (special = language.specialWordColor(context, word, lower, end)))
        color = special;
    else if (language.bangMakesMacro && next() == u'!' && isMacroBang(end, modeKeyword))
        color = &theme.macro;
    else if (pending.functionName && (!language.functionNameWaitsForCall || next() == u'('))
        color = &theme.functionName;
    else if (pending.className)
        color = &theme.className;
    else if (classes & ModeType)
        color = &theme.typeName;
    else if (modeKeyword)
        color = &theme.keyword;
    else if (lastOperatorIs(u'.'))
        color = &memberColor(next());
    else if (language.macroNamesAreConstants && looksLikeMacroName(word))
        color = &theme.constant;
    // The call test: before "(", and neither function-like nor a mode
    // keyword (lower-cased).
    else if (next() == u'(' && !(classes & (FunctionLikeKeyword | ModeKeyword)))
        color = &theme.functionName;
    else if (isCapitalisedWord(word))
        color = &theme.className;

    // Pending names are updated only after the colour is chosen, so a keyword never takes the name
    // it announces. In "class Foo", "class" sets className, and "Foo" is coloured as a class name
    // and clears it. A word coloured as a type also clears it here.
    pending.afterWord(color, theme, classes & DeclarationKeyword, classes & FunctionKeyword, true);
    return token(position, end, *color);
}
