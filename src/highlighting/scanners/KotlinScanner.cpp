// The Kotlin scanner: the Java scanner's rules with nesting comments, Swift's
// operators, and a pending function name after "fun".
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/JavaScanner.h"
#include "highlighting/scanners/Scanners.h"

void scanKotlin(ScanContext& context)
{
    const HighlighterTables& tables = context.tables();
    scanJavaFamily(context,
        {
            .constants = tables.kotlinConstants,
            .declarationKeywords = tables.kotlinDeclarationKeywords,
            .functionKeywords = &tables.kotlinFunctionKeywords,
            .operators = tables.swiftOperatorSymbols,
            .nestedComments = true,
        });
}
