// The mode-driven colouring passes; see the header.
#include "highlighting/ModeColoring.h"

#include "highlighting/ModeMatchers.h"
#include "highlighting/RegexSubject.h"
#include "highlighting/ScanContext.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace
{

// "(*ANY)" makes every Unicode line break (CR, LF, CR LF, U+2028, ...) end
// what "." matches, not LF alone. Unicode properties give \b and \d their
// Unicode meaning.
//
// The patterns of a mode are the same on every pass, and the immediate pass
// runs on every keystroke, so compiled expressions are kept per thread (a
// QRegularExpression may not be matched from two threads at once). The cache
// is dropped whole when it grows past a few modes' worth.
QRegularExpression compile(const QString& pattern)
{
    thread_local QHash<QString, QRegularExpression> cache;
    if (const auto found = cache.constFind(pattern); found != cache.constEnd())
        return *found;
    if (cache.size() >= 256)
        cache.clear();
    QRegularExpression expression(
        QStringLiteral("(*ANY)") + pattern, QRegularExpression::UseUnicodePropertiesOption);
    expression.optimize();
    return *cache.insert(pattern, expression);
}

void colorAllMatches(const QRegularExpression& expression, ScanContext& context, const QColor& color)
{
    if (!expression.isValid())
        return;
    const RegexSubject subject(context.text());
    auto matches = expression.globalMatch(subject.view());
    while (matches.hasNext())
        colorMatch(matches.next(), context, color);
}

} // namespace

void colorMatch(const QRegularExpressionMatch& match, ScanContext& context, const QColor& color)
{
    if (!match.hasMatch() || match.capturedStart() < 0)
        return;
    context.colorToken(match.capturedStart(), match.capturedEnd(), color);
}

QStringList escapedPatterns(const QSet<QString>& strings)
{
    QStringList escaped;
    escaped.reserve(strings.size());
    for (const QString& string : strings)
        escaped.append(QRegularExpression::escape(string));
    return escaped;
}

void colorModeStrings(ScanContext& context)
{
    // Matched by hand: the expressions backtrack exponentially on a quote
    // followed by many backslashes (see ModeMatchers.h).
    const QColor& color = context.theme().string;
    for (const QString& delimiter : context.language().stringDelimiters)
        forEachModeString(context.text(), delimiter,
            [&](qsizetype start, qsizetype end) { context.colorToken(start, end, color); });
}

void colorModeComments(ScanContext& context)
{
    const LanguageMode& mode = context.language();
    for (const QString& prefix : mode.lineComments)
        colorAllMatches(compile(QRegularExpression::escape(prefix) + QStringLiteral(".*")), context,
            context.theme().comment);
    const QColor& color = context.theme().comment;
    for (const BlockComment& pair : mode.blockComments) {
        if (pair.open.isEmpty() && pair.close.isEmpty()) {
            colorAllMatches(compile(QStringLiteral("(?s:.*?)")), context, color);
            continue;
        }
        forEachBlockComment(context.text(), pair.open, pair.close,
            [&](qsizetype start, qsizetype end) { context.colorToken(start, end, color); });
    }
}

void colorModeNumbers(ScanContext& context)
{
    colorAllMatches(compile(QStringLiteral("\\b-?(?:0x[0-9A-Fa-f]+|\\d+(?:\\.\\d+)?)\\b")), context,
        context.theme().number);
}

void colorModeKeywords(ScanContext& context)
{
    if (context.language().keywords.isEmpty())
        return;
    // Longest first, so a keyword that begins with a shorter one matches whole.
    // Escaping adds units, so sort by the keywords' own lengths.
    QList<std::pair<qsizetype, QString>> byLength;
    for (const QString& keyword : context.language().keywords)
        byLength.append({keyword.size(), QRegularExpression::escape(keyword)});
    std::stable_sort(byLength.begin(), byLength.end(),
        [](const auto& left, const auto& right) { return left.first > right.first; });
    QStringList alternatives;
    for (const auto& [length, escaped] : byLength)
        alternatives.append(escaped);
    colorAllMatches(compile(QStringLiteral("\\b(?:") + alternatives.join(u'|') + QStringLiteral(")\\b")),
        context, context.theme().keyword);
}

void colorModePunctuation(ScanContext& context)
{
    const QString& punctuation = context.language().punctuation;
    if (punctuation.isEmpty())
        return;
    colorAllMatches(
        compile(u'[' + QRegularExpression::escape(punctuation) + u']'), context, context.theme().punctuation);
}

void colorByMode(ScanContext& context)
{
    colorModeStrings(context);
    colorModeComments(context);
    colorModeNumbers(context);
    colorModeKeywords(context);
    colorModePunctuation(context);
}
