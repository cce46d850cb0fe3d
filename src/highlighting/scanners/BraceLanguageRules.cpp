// Operators, punctuation and word classes of the brace languages; see the
// header.
#include "highlighting/scanners/BraceLanguageRules.h"

#include "highlighting/WordSet.h"

#include <optional>

using namespace scan;

namespace
{

bool isPunctuation(char16_t unit)
{
    switch (unit) {
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u'(':
    case u')':
    case u';':
    case u',':
        return true;
    default:
        return false;
    }
}

} // namespace

BraceLanguageRules::BraceLanguageRules(ScanContext& context, const BraceLanguage& language)
    : context(context)
    , language(language)
    , theme(context.theme())
{
}

qsizetype BraceLanguageRules::token(qsizetype start, qsizetype end, const QColor& color)
{
    context.colorToken(start, end, color);
    lastOperator = {};
    return end;
}

qsizetype BraceLanguageRules::codeAt(qsizetype position)
{
    const QStringView text = context.text();
    const char16_t unit = text[position].unicode();
    if (isIdentifierStart(unit))
        return wordAt(position);
    const QStringView op = language.matchOperator(text, position);
    if (!op.isEmpty()) {
        context.colorToken(position, position + op.size(), theme.operatorColor);
        lastOperator = op;
        return position + op.size();
    }
    if (isPunctuation(unit))
        return token(position, position + 1, theme.punctuation);
    lastOperator = {};
    return position + 1;
}

bool BraceLanguageRules::isMacroBang(qsizetype wordEnd, bool isKeyword)
{
    const QStringView text = context.text();
    // "if !done" and "return !ok" negate; a keyword that is a macro
    // (macro_rules!) carries its "!" directly.
    if (isKeyword)
        return context.unitAt(wordEnd) == u'!' && context.unitAt(wordEnd + 1) != u'=';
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
    auto next = [&] {
        if (!nextUnit)
            nextUnit = context.nextSignificantCharacter(end);
        return *nextUnit;
    };

    const QColor* color = &theme.identifier;
    if (language.constants.contains(lower))
        color = &theme.constant;
    else if (language.bangMakesMacro && next() == u'!'
        && isMacroBang(end, context.isModeKeyword(word, lower)))
        color = &theme.macro;
    else if (expectsFunctionName && (!language.functionNameWaitsForCall || next() == u'('))
        color = &theme.functionName;
    else if (expectsClassName)
        color = &theme.className;
    else if (context.isModeType(lower))
        color = &theme.typeName;
    else if (context.isModeKeyword(word, lower))
        color = &theme.keyword;
    else if (lastOperator == u".")
        color = next() == u'(' ? &theme.methodName : &theme.propertyName;
    else if (looksLikeMacroName(word))
        color = &theme.constant;
    else if (context.isCall(lower, next()))
        color = &theme.functionName;
    else if (isCapitalisedWord(word))
        color = &theme.className;

    if (language.declarationKeywords.contains(lower)) {
        expectsClassName = true;
        expectsFunctionName = false;
    } else if (language.functionKeywords && language.functionKeywords->contains(lower)) {
        expectsFunctionName = true;
        expectsClassName = false;
    } else if (expectsClassName && (color == &theme.className || color == &theme.typeName)) {
        expectsClassName = false;
    } else if (color == &theme.functionName) {
        expectsFunctionName = false;
    }
    return token(position, end, *color);
}
