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
        .nestedComments = true,
    };
    BraceLanguageRules rules(context, kotlin);
    rules.run([&](qsizetype position, char16_t unit) -> std::optional<qsizetype> {
        // String templates stay inside the string.
        if (unit == u'"')
            return rules.token(position, javaStringLiteralEnd(text, position), theme.string);
        if (unit == u'@')
            return rules.token(position, atNameEnd(text, position), theme.decorator);
        return std::nullopt;
    });
}
