// Colour literals; see ColorLiterals.h.
#include "editor/pane/ColorLiterals.h"

#include "settings/EditorTheme.h"

#include <algorithm>
#include <cmath>

namespace
{

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

const QRegularExpression* hexColorRegex()
{
    // Unicode properties make the word boundary see letters of every script,
    // so "#123456é" is no literal.
    static const QRegularExpression expression(
        QStringLiteral("#[0-9A-Fa-f]{6}\\b"), QRegularExpression::UseUnicodePropertiesOption);
    return expression.isValid() ? &expression : nullptr;
}

std::optional<ColorLiteral> colorLiteralAtIndex(qsizetype index, const TextBlocks& text)
{
    const QRegularExpression* expression = hexColorRegex();
    if (!expression || text.isEmpty())
        return std::nullopt;
    const qsizetype length = text.size();
    const qsizetype i = std::clamp<qsizetype>(index, 0, length);
    // A literal the index touches lies within 8 units of it, and its word
    // boundary needs one unit more; literals never overlap, so a window a
    // little wider than that matches them as the whole text would.
    constexpr qsizetype kReach = 16;
    const qsizetype windowStart = std::max<qsizetype>(0, i - kReach);
    const QString window = text.mid(windowStart, std::min(length, i + kReach) - windowStart);
    QRegularExpressionMatchIterator matches = expression->globalMatch(window);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = windowStart + match.capturedStart();
        const qsizetype end = windowStart + match.capturedEnd();
        const bool accepted = (start <= i && i <= end)
            || (start >= 1 && isQuote(text.at(start - 1)) && i == start - 1)
            || (end < length && isQuote(text.at(end)) && i == end + 1);
        if (!accepted)
            continue;
        if (const std::optional<QColor> color = EditorTheme::colorFromHex(match.captured()))
            return ColorLiteral {{start, end - start}, *color};
    }
    return std::nullopt;
}

QString hexColorString(const QColor& color)
{
    QColor rgb = color.toRgb();
    if (!rgb.isValid())
        rgb = color;
    const auto component
        = [](float value) { return std::clamp(int(std::lround(double(value) * 255.0)), 0, 255); };
    return QStringLiteral("#%1%2%3")
        .arg(component(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(component(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}
