// The C# scanner: comments, preprocessor lines, regular, verbatim,
// interpolated and raw strings, character literals, and the Java scanner's
// operators and word classes over the C# tables.
#include "highlighting/scanners/CSharpScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/JavaScanner.h"
#include "highlighting/scanners/RustScanner.h"
#include "highlighting/scanners/Scanners.h"

#include <algorithm>

using namespace scan;

std::optional<qsizetype> csharpStringLiteralEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    qsizetype q = std::max<qsizetype>(position, 0);
    bool verbatim = false;
    // Up to two prefix units: the second is looked at only after a first.
    for (int prefix = 0; prefix < 2; ++prefix) {
        const char16_t unit = unitAt(text, q);
        if (unit == u'@')
            verbatim = true;
        else if (unit != u'$')
            break;
        ++q;
    }
    if (q >= length || text[q] != u'"')
        return std::nullopt;
    // Raw strings take no "@": after it three quotes are a verbatim string
    // that starts with an escaped quote (@"""" is one quote), which would
    // otherwise open a raw string running on to the text's end. Without it,
    // raw and regular strings read as Java's text blocks and strings.
    if (!verbatim)
        return javaStringLiteralEnd(text, q);
    // A verbatim string: "" is an escaped quote, and line breaks stay inside.
    PassCheckpoint checkpoint(q);
    for (qsizetype i = q + 1; i < length;) {
        i = findAnyOf(checkpoint, text.data(), i, length, u'"', u'"', u'"');
        if (i >= length)
            break;
        if (i + 1 < length && text[i + 1] == u'"') {
            i += 2;
            continue;
        }
        return i + 1;
    }
    return length;
}

void scanCSharp(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    const BraceLanguage csharp {
        .constants = tables.csharpConstants,
        .declarationKeywords = tables.csharpDeclarationKeywords,
        .operators = tables.javaOperatorSymbols,
    };
    BraceLanguageRules rules(context, csharp);
    rules.run([&](qsizetype position, char16_t unit) -> std::optional<qsizetype> {
        if (unit == u'#')
            return rules.token(position, lineEnd(text, position), theme.preprocessor);
        if (unit == u'"' || unit == u'@' || unit == u'$') {
            if (const auto end = csharpStringLiteralEnd(text, position))
                return rules.token(position, *end, theme.string);
        }
        return std::nullopt;
    });
}
