// The Go scanner: line and block comments, interpreted and raw strings,
// runes, and the word classes shared with the other brace languages, where
// the pending function name after "func" waits for the word before "(" so
// that a method's receiver keeps its own colour.
#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/RustScanner.h"
#include "highlighting/scanners/Scanners.h"

#include <algorithm>

using namespace scan;

namespace
{

// From a backtick: to the next backtick, over line breaks and backslashes.
qsizetype rawStringEnd(QStringView text, qsizetype position)
{
    PassCheckpoint checkpoint(position);
    const qsizetype close = findAnyOf(checkpoint, text.data(), position + 1, text.size(), u'`', u'`', u'`');
    return close >= text.size() ? text.size() : close + 1;
}

} // namespace

void scanGo(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    const BraceLanguage go {
        .constants = tables.goConstants,
        .declarationKeywords = tables.goDeclarationKeywords,
        .functionKeywords = &tables.goFunctionKeywords,
        .operators = tables.goOperatorSymbols,
        .functionNameWaitsForCall = true,
    };
    BraceLanguageRules rules(context, go);
    rules.run([&](qsizetype position, char16_t unit) -> std::optional<qsizetype> {
        if (unit == u'"')
            return rules.token(position, quotedStringEnd(text, position, u'"'), theme.string);
        if (unit == u'`')
            return rules.token(position, rawStringEnd(text, position), theme.string);
        return std::nullopt;
    });
}
