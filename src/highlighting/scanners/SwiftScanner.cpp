// The Swift scanner: nesting block comments, raw and multi-line strings,
// attributes, "#" directives, and words classified by the mode's lists, the
// pending names after declaration keywords and "func", and member access.
#include "highlighting/scanners/SwiftScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/Scanners.h"

using namespace scan;

namespace
{

// `count` "#" units stand at `position`.
bool marksAt(QStringView text, qsizetype position, qsizetype count)
{
    if (position + count > text.size())
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (text[position + i] != u'#')
            return false;
    }
    return true;
}

qsizetype markRunEnd(QStringView text, qsizetype position)
{
    qsizetype i = position;
    while (unitAt(text, i) == u'#')
        ++i;
    return i;
}

// "Self" is a type; "init" before "(" an initialiser's name.
const QColor* specialWordColor(ScanContext& context, QStringView word, QStringView lower, qsizetype end)
{
    if (word == u"Self")
        return &context.theme().typeName;
    if (lower == u"init" && context.nextSignificantCharacter(end) == u'(')
        return &context.theme().functionName;
    return nullptr;
}

} // namespace

std::optional<qsizetype> swiftStringLiteralEnd(QStringView text, qsizetype position)
{
    const qsizetype quoteIndex = markRunEnd(text, position);
    if (unitAt(text, quoteIndex) != u'"')
        return std::nullopt;
    const qsizetype marks = quoteIndex - position;
    if (unitAt(text, quoteIndex + 1) == u'"' && unitAt(text, quoteIndex + 2) == u'"')
        return swiftMultilineStringEnd(text, quoteIndex, marks);
    return swiftStringEnd(text, quoteIndex, marks);
}

qsizetype swiftStringEnd(QStringView text, qsizetype quoteIndex, qsizetype marks)
{
    const qsizetype length = text.size();
    qsizetype i = quoteIndex + 1;
    PassCheckpoint checkpoint(i);
    while (i < length) {
        checkpoint.reached(i);
        const char16_t unit = text[i].unicode();
        if (unit == u'\\' && marks == 0) {
            i = std::min(i + 2, length);
        } else if (unit == u'\n' || unit == u'\r') {
            return i;
        } else if (unit == u'"' && marksAt(text, i + 1, marks)) {
            return i + 1 + marks;
        } else {
            ++i;
        }
    }
    return length;
}

qsizetype swiftMultilineStringEnd(QStringView text, qsizetype quoteIndex, qsizetype marks)
{
    const qsizetype length = text.size();
    // Marks after a run of quotes are read only where the run reaches three,
    // and the marks checked there contain no quote, so each unit is read a
    // bounded number of times.
    qsizetype run = 0;
    PassCheckpoint checkpoint(quoteIndex);
    for (qsizetype i = quoteIndex + 3; i < length; ++i) {
        checkpoint.reached(i);
        run = text[i] == u'"' ? run + 1 : 0;
        if (run >= 3 && marksAt(text, i + 1, marks))
            return i + 1 + marks;
    }
    return length;
}

void scanSwift(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    const BraceLanguage swift {
        .constants = tables.swiftConstants,
        .declarationKeywords = tables.swiftDeclarationKeywords,
        .functionKeywords = &tables.swiftFunctionKeywords,
        .operators = tables.swiftOperatorSymbols,
        .macroNamesAreConstants = false,
        .specialWordColor = specialWordColor,
    };
    BraceLanguageRules rules(context, swift);

    runScanLoop(context, [&](qsizetype position) -> qsizetype {
        const char16_t unit = text[position].unicode();
        if (isBlankUnit(unit))
            return blankRunEnd(text, position);
        if (const auto end = slashCommentEnd(text, position, true))
            return rules.token(position, *end, theme.comment);
        if (unit == u'#' || unit == u'"') {
            if (const auto end = swiftStringLiteralEnd(text, position))
                return rules.token(position, *end, theme.string);
            if (unit == u'#') {
                if (isIdentifierStart(context.unitAt(position + 1)))
                    return rules.token(position, identifierEnd(text, position + 1), theme.preprocessor);
                // A run of "#" that opens no string: every "#" but the last
                // would look for the same quote and find none, so pass over
                // them at once (skipped units, as one at a time would be).
                return rules.skipTo(std::max(position + 1, markRunEnd(text, position) - 1));
            }
        }
        if (unit == u'@')
            return rules.token(position, atNameEnd(text, position), theme.decorator);
        if (numberStartsAt(text, position))
            return rules.token(position, numberEnd(text, position), theme.number);
        // "$", a backslash, a backtick, non-ASCII: skipped.
        return rules.codeAt(position);
    });
}
