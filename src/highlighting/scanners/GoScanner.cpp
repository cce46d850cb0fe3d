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
    const qsizetype close = text.indexOf(u'`', position + 1);
    return close < 0 ? text.size() : close + 1;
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
        .matchOperator = matchGoOperator,
        .functionNameWaitsForCall = true,
    };
    BraceLanguageRules rules(context, go);

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return position + 1;
        if (isSlashPair(text, position, u'/'))
            return rules.token(position, lineEnd(text, position), theme.comment);
        if (isSlashPair(text, position, u'*'))
            return rules.token(position, blockCommentEnd(text, position), theme.comment);
        if (unit == u'"')
            return rules.token(position, quotedStringEnd(text, position), theme.string);
        if (unit == u'`')
            return rules.token(position, rawStringEnd(text, position), theme.string);
        if (unit == u'\'') {
            if (const auto end = charLiteralEnd(text, position))
                return rules.token(position, *end, theme.string);
        }
        if (numberStartsAt(text, position))
            return rules.token(position, numberEnd(text, position), theme.number);
        return rules.codeAt(position);
    });
}
