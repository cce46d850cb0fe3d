// The state the code scanners carry from one token to the next (the operator
// just passed, the class and function names a keyword announced) and the
// token steps over it they all share. Each scanner keeps its own order of
// word rules; what lies here are the rules that read the same everywhere.
#pragma once

#include "highlighting/HighlighterTables.h"
#include "highlighting/ScanContext.h"
#include "highlighting/WordSet.h"

#include <QStringView>

// The names a declaration or function keyword announced, waiting for the
// word that takes them.
struct PendingNames {
    bool className = false;
    bool functionName = false;

    // After a word coloured `color`: a declaration keyword announces a class
    // name and a function keyword a function name, each cancelling the
    // other; any other word that took a class name (or, where
    // `typeNameEndsClassName`, a type name) ends the class name, and one that
    // took a function name ends the function name.
    void afterWord(QStringView lower, const QColor* color, const EditorTheme& theme,
        const WordSet& declarationKeywords, const WordSet* functionKeywords, bool typeNameEndsClassName)
    {
        afterWord(color, theme, declarationKeywords.contains(lower),
            functionKeywords && functionKeywords->contains(lower), typeNameEndsClassName);
    }
    // The same, told whether the word is a declaration or a function keyword.
    void afterWord(const QColor* color, const EditorTheme& theme, bool isDeclarationKeyword,
        bool isFunctionKeyword, bool typeNameEndsClassName)
    {
        if (isDeclarationKeyword) {
            className = true;
            functionName = false;
        } else if (isFunctionKeyword) {
            functionName = true;
            className = false;
        } else {
            if (color == &theme.className || (typeNameEndsClassName && color == &theme.typeName))
                className = false;
            if (color == &theme.functionName)
                functionName = false;
        }
    }
};

class CodeTokenState
{
public:
    explicit CodeTokenState(ScanContext& context)
        : context(context)
        , theme(context.theme())
    {
    }
    CodeTokenState(const CodeTokenState&) = delete;
    CodeTokenState& operator=(const CodeTokenState&) = delete;

    // Colours a token that is no operator (a comment, literal, word...) and
    // returns its end; the operator before it is forgotten.
    qsizetype token(qsizetype start, qsizetype end, const QColor& color)
    {
        context.colorToken(start, end, color);
        operatorBefore = {};
        return end;
    }
    // Passes over units left uncoloured, up to `end`.
    qsizetype skipTo(qsizetype end)
    {
        operatorBefore = {};
        return end;
    }

    // The step after the literal and word rules: an operator is coloured and
    // remembered, else one unit of punctuation is coloured, else the unit is
    // skipped. Returns where scanning goes on.
    qsizetype operatorOrPunctuationAt(
        qsizetype position, const OperatorTable& operators, bool (*isPunctuation)(char16_t))
    {
        const QStringView op = operators.match(context.text(), position);
        if (!op.isEmpty()) {
            context.colorToken(position, position + op.size(), theme.operatorColor);
            operatorBefore = op;
            return position + op.size();
        }
        if (isPunctuation(context.text()[position].unicode()))
            return token(position, position + 1, theme.punctuation);
        return skipTo(position + 1);
    }

    // The operator right before the current token, empty after any other.
    QStringView lastOperator() const { return operatorBefore; }
    // Whether that operator is the one unit `unit` (as "."): asked after
    // most words, so compared in place.
    bool lastOperatorIs(char16_t unit) const
    {
        return operatorBefore.size() == 1 && operatorBefore.front().unicode() == unit;
    }

    // A member named after an access operator: a method before "(" (`next`
    // is the next significant character), else a property.
    const QColor& memberColor(char16_t next) const
    {
        return next == u'(' ? theme.methodName : theme.propertyName;
    }
    // The last word rules: a call is a function name and a capitalised word a
    // class name; anything else is an identifier.
    const QColor& callOrClassColor(QStringView word, QStringView lower, char16_t next) const
    {
        if (context.isCall(lower, next))
            return theme.functionName;
        if (scan::isCapitalisedWord(word))
            return theme.className;
        return theme.identifier;
    }

    // The first word rules of the Python and JavaScript scanners, in order: a
    // constant, a mode keyword, a pending function name, a pending class
    // name, a mode type. Null when none holds.
    const QColor* listedOrPendingColor(const WordSet& constants, QStringView word, QStringView lower) const
    {
        if (constants.contains(lower))
            return &theme.constant;
        if (context.isModeKeyword(word, lower))
            return &theme.keyword;
        if (pending.functionName)
            return &theme.functionName;
        if (pending.className)
            return &theme.className;
        if (context.isModeType(lower))
            return &theme.typeName;
        return nullptr;
    }

    PendingNames pending;

protected:
    ScanContext& context;
    const EditorTheme& theme;

private:
    QStringView operatorBefore;
};
