// The token rules the Rust, Java, Kotlin, Go and C# scanners share once their
// own comment, literal and number rules have passed a position: operators,
// punctuation, and words classified by the language's constants, the mode's
// lists, the pending class and function names after declaration and function
// keywords, member access and the shape of the word.
#pragma once

#include "highlighting/ScanContext.h"

#include <QStringView>

// What sets one language's word and operator rules apart.
struct BraceLanguage {
    const WordSet& constants;
    const WordSet& declarationKeywords;
    // Null for a language without a function-name flag (Java, C#).
    const WordSet* functionKeywords = nullptr;
    QStringView (*matchOperator)(QStringView text, qsizetype position) = nullptr;
    // A word followed by "!" is a macro call (Rust).
    bool bangMakesMacro = false;
    // The pending function name goes only to a word that stands before "(",
    // so a method's receiver keeps its own colour (Go).
    bool functionNameWaitsForCall = false;
};

// The state of one pass (the last operator and the two pending-name flags)
// and the shared rules over it.
class BraceLanguageRules
{
public:
    BraceLanguageRules(ScanContext& context, const BraceLanguage& language);
    BraceLanguageRules(const BraceLanguageRules&) = delete;
    BraceLanguageRules& operator=(const BraceLanguageRules&) = delete;

    // Colours a token that is no operator (a comment, literal, number,
    // attribute...) and returns its end. Such tokens leave the flags alone.
    qsizetype token(qsizetype start, qsizetype end, const QColor& color);

    // The last rules at a position no earlier rule took: a word when an
    // identifier starts there, else an operator, else one unit of
    // punctuation, else the unit is skipped uncoloured. Returns where
    // scanning goes on.
    qsizetype codeAt(qsizetype position);

private:
    qsizetype wordAt(qsizetype position);
    // Whether the "!" that comes next after a word makes it a macro call:
    // not when it is part of "!=", and after a keyword only when it follows
    // the word directly, so "a != b" and "if !done" are no macro calls.
    bool isMacroBang(qsizetype wordEnd, bool isKeyword);

    ScanContext& context;
    const BraceLanguage& language;
    const EditorTheme& theme;
    QStringView lastOperator;
    bool expectsClassName = false;
    bool expectsFunctionName = false;
};
