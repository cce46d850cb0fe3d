// The Kotlin scanner: the Java scanner's comments (nesting here), strings,
// character literals and annotations, Swift's operators, and the word
// classes shared with the other brace languages, with a pending function
// name after "fun".
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/JavaScanner.h"
#include "highlighting/scanners/RustScanner.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

void scanKotlin(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    const BraceLanguage kotlin {
        .constants = tables.kotlinConstants,
        .declarationKeywords = tables.kotlinDeclarationKeywords,
        .functionKeywords = &tables.kotlinFunctionKeywords,
        .matchOperator = matchSwiftOperator,
    };
    BraceLanguageRules rules(context, kotlin);

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return position + 1;
        if (isSlashPair(text, position, u'/'))
            return rules.token(position, lineEnd(text, position), theme.comment);
        if (isSlashPair(text, position, u'*'))
            return rules.token(position, nestedBlockCommentEnd(text, position), theme.comment);
        // String templates stay inside the string.
        if (unit == u'"')
            return rules.token(position, javaStringLiteralEnd(text, position), theme.string);
        if (unit == u'\'') {
            if (const auto end = charLiteralEnd(text, position))
                return rules.token(position, *end, theme.string);
        }
        if (unit == u'@')
            return rules.token(position, atNameEnd(text, position), theme.decorator);
        if (numberStartsAt(text, position))
            return rules.token(position, numberEnd(text, position), theme.number);
        return rules.codeAt(position);
    });
}
