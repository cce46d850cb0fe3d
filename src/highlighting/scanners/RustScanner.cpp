// The Rust scanner: nesting block comments, plain, byte and raw strings,
// character literals and lifetimes, attributes, macro calls, and the word
// classes shared with the other brace languages.
#include "highlighting/scanners/RustScanner.h"

#include "highlighting/ScanContext.h"
#include "highlighting/scanners/BraceLanguageRules.h"
#include "highlighting/scanners/Scanners.h"

#include <algorithm>

using namespace scan;

namespace
{

// The furthest the closing quote of an escaped character literal may stand
// from its opening quote ('\u{10FFFF}' is the longest escape).
constexpr qsizetype kCharLiteralReach = 11;

} // namespace

std::optional<qsizetype> charLiteralEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (unitAt(text, position) != u'\'' || position + 1 >= length)
        return std::nullopt;
    const char16_t first = text[position + 1].unicode();
    if (first == u'\\') {
        if (position + 2 >= length)
            return std::nullopt;
        // The unit after the backslash is escaped and never closes.
        const qsizetype last = std::min(position + kCharLiteralReach, length - 1);
        for (qsizetype i = position + 3; i <= last; ++i) {
            if (text[i] == u'\'')
                return i + 1;
        }
        return std::nullopt;
    }
    if (first == u'\'')
        return std::nullopt;
    if (unitAt(text, position + 2) == u'\'')
        return position + 3;
    return std::nullopt;
}

std::optional<qsizetype> rustStringLiteralEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (position < 0 || position >= length)
        return std::nullopt;
    qsizetype q = position;
    if (text[q] == u'b' && q + 1 < length)
        ++q;
    const char16_t unit = text[q].unicode();
    if (unit == u'r') {
        qsizetype k = q + 1;
        while (k < length && text[k] == u'#')
            ++k;
        const qsizetype hashes = k - (q + 1);
        if (k >= length || text[k] != u'"')
            return std::nullopt;
        // Each quote reads only the "#" run right after it, so every unit is
        // read a bounded number of times.
        PassCheckpoint checkpoint(k);
        for (qsizetype i = k + 1; i < length; ++i) {
            i = findAnyOf(checkpoint, text.data(), i, length, u'"', u'"', u'"');
            if (i >= length)
                break;
            qsizetype run = 0;
            while (run < hashes && i + 1 + run < length && text[i + 1 + run] == u'#')
                ++run;
            if (run == hashes)
                return i + 1 + hashes;
        }
        return length;
    }
    if (unit != u'"')
        return std::nullopt;
    return quotedStringEnd(text, q, u'"');
}

std::optional<qsizetype> rustAttributeEnd(QStringView text, qsizetype position)
{
    const qsizetype length = text.size();
    if (unitAt(text, position) != u'#')
        return std::nullopt;
    qsizetype j = position + 1;
    if (unitAt(text, j) == u'!')
        j = position + 2;
    if (unitAt(text, j) != u'[')
        return std::nullopt;
    qsizetype depth = 0;
    PassCheckpoint checkpoint(j);
    for (qsizetype i = j; i < length; ++i) {
        i = findAnyOf(checkpoint, text.data(), i, length, u'[', u']', u']');
        if (i >= length)
            break;
        const char16_t unit = text[i].unicode();
        if (unit == u'[') {
            ++depth;
        } else if (unit == u']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return length;
}

void scanRust(ScanContext& context)
{
    const QStringView text = context.text();
    const EditorTheme& theme = context.theme();
    const HighlighterTables& tables = context.tables();
    const BraceLanguage rust {
        .constants = tables.rustConstants,
        .declarationKeywords = tables.rustDeclarationKeywords,
        .functionKeywords = &tables.rustFunctionKeywords,
        .operators = tables.rustOperatorSymbols,
        .bangMakesMacro = true,
        .nestedComments = true,
    };
    BraceLanguageRules rules(context, rust);
    rules.run([&](qsizetype position, char16_t unit) -> std::optional<qsizetype> {
        if (unit == u'"' || unit == u'b' || unit == u'r') {
            if (const auto end = rustStringLiteralEnd(text, position))
                return rules.token(position, *end, theme.string);
        }
        // A quote that opens no character literal: a lifetime.
        if (unit == u'\'' && isIdentifierStart(context.unitAt(position + 1)))
            return rules.token(position, identifierEnd(text, position + 1), theme.typeName);
        if (unit == u'#') {
            if (const auto end = rustAttributeEnd(text, position))
                return rules.token(position, *end, theme.decorator);
        }
        return std::nullopt;
    });
}
