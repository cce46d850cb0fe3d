// The Java scanner: line and block comments, strings and text blocks,
// character literals, annotations, and the word classes shared with the
// other brace languages (Java has no pending function name).
#include "highlighting/scanners/JavaScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/RustScanner.h"
#include "highlighting/scanners/Scanners.h"

#include <algorithm>

using namespace scan;

qsizetype javaStringLiteralEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    // Three units must be in range. "\"\"" followed by anything else is an empty one-line string,
    // and only "\"\"\"" opens a text block, which is read from after its opener.
    if (position + 3 <= length && text[position] == u'"' && text[position + 1] == u'"'
        && text[position + 2] == u'"')
        return tripleQuotedStringEnd(text, position + 3, u'"');
    return quotedStringEnd(text, position, u'"');
}

void scanJavaFamily(ScanContext& context, const BraceLanguage& language)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    BraceLanguageRules rules(context, language);
    // The callback handles only double quotes and "@"; returning empty hands every other unit to
    // the shared brace-language rules.
    rules.run([&](qsizetype position, char16_t unit) -> std::optional<qsizetype> {
        if (unit == u'"')
            return rules.token(position, javaStringLiteralEnd(text, position), theme.string);
        if (unit == u'@')
            return rules.token(position, atNameEnd(text, position), theme.decorator);
        return std::nullopt;
    });
}

void scanJava(ScanContext& context)
{
    const HighlighterTables& tables = context.tables();
    // Java sets no function keywords, so no word makes the next name pending as a function name.
    scanJavaFamily(context,
        {
            .constants = tables.javaConstants,
            .declarationKeywords = tables.javaDeclarationKeywords,
            .operators = tables.javaOperatorSymbols,
        });
}
