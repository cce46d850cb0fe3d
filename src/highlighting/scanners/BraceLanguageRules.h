// The token rules the Rust, Java, Kotlin, Go, C# and Swift scanners share
// once their own comment, literal and number rules have passed a position:
// operators,
// punctuation, and words classified by the language's constants, the mode's
// lists, the pending class and function names after declaration and function
// keywords, member access and the shape of the word.
#pragma once

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/CodeTokenState.h"
#include "highlighting/scanners/RustScanner.h"

#include <QStringView>

// What sets one language's word and operator rules apart.
struct BraceLanguage {
    const WordSet& constants;
    const WordSet& declarationKeywords;
    // Null for a language without a function-name flag (Java, C#).
    const WordSet* functionKeywords = nullptr;
    const OperatorTable& operators;
    // A word followed by "!" is a macro call (Rust).
    bool bangMakesMacro = false;
    // The pending function name goes only to a word that stands before "(",
    // so a method's receiver keeps its own colour (Go).
    bool functionNameWaitsForCall = false;
    // Block comments nest (Rust, Kotlin).
    bool nestedComments = false;
    // An all-caps word (looksLikeMacroName) is a constant.
    bool macroNamesAreConstants = true;
    // The language's own word rules, tried right after its constants: the
    // colour of `word` (ending at `end`), or null to go on (Swift's "Self"
    // and "init").
    const QColor* (*specialWordColor)(
        ScanContext& context, QStringView word, QStringView lower, qsizetype end)
        = nullptr;
};

// The state of one pass (the last operator and the pending names) and the
// shared rules over it. A scanner colours its own comments, literals and
// attributes through token(), which leaves the pending names alone.
class BraceLanguageRules : public CodeTokenState
{
public:
    BraceLanguageRules(ScanContext& context, const BraceLanguage& language);

    // The pass of a brace language: blanks, comments and character literals
    // are taken first; then `literals(position, unit)` tries the language's
    // own strings, attributes and directives, colouring one through token()
    // and returning its end, or returning empty; then numbers, then codeAt.
    template <typename Literals> void run(Literals&& literals)
    {
        const QStringView text = context.text();
        runScanLoop(context, [&](qsizetype position) -> qsizetype {
            const char16_t unit = text[position].unicode();
            if (scan::isBlankUnit(unit))
                return scan::blankRunEnd(text, position);
            if (const auto end = scan::slashCommentEnd(text, position, language.nestedComments))
                return token(position, *end, theme.comment);
            if (unit == u'\'') {
                if (const auto end = charLiteralEnd(text, position))
                    return token(position, *end, theme.string);
            }
            if (const std::optional<qsizetype> end = literals(position, unit))
                return *end;
            if (scan::numberStartsAt(text, position))
                return token(position, scan::numberEnd(text, position), theme.number);
            return codeAt(position);
        });
    }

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

    const BraceLanguage& language;
    // Every set a word is looked up in, asked once per word.
    enum WordClass : quint32 {
        Constant = 1,
        DeclarationKeyword = 2,
        FunctionKeyword = 4,
        ModeType = 8,
        ModeKeyword = 16, // the lower-cased word is a mode keyword
        FunctionLikeKeyword = 32,
    };
    WordClasses wordClasses;
};
