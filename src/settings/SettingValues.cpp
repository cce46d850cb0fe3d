// Coercion of parsed settings values into typed fields.
#include "settings/SettingValues.h"

#include "settings/NumericVariant.h"

#include <QLocale>

#include <cmath>

namespace
{

// True only when the variant holds an actual boolean. An integer 0 or 1, or the text "true", does
// not count here.
bool isBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool;
}

// Gives the text that coerceSettingStringList stores for a numeric element. Unsigned values are
// tested before signed ones, so a value above the signed 64-bit maximum prints whole rather than
// as a negative number.
QString numberText(const QVariant& value)
{
    if (isUnsignedVariant(value))
        return QString::number(value.toULongLong());
    if (isIntegerVariant(value))
        return QString::number(value.toLongLong());
    const double number = value.toDouble();
    // A whole double such as 3.0 prints as "3". The magnitude bound keeps the cast to qint64 well
    // inside its range, and the isfinite test keeps NaN and infinities away from the cast.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        return QString::number(static_cast<qint64>(number));
    // The shortest text that reads back as the same number, as the file wrote it
    // (0.1, not 0.10000000000000001).
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Checks run from the exact boolean type down to text. Any other kind, such as lists, maps or text
// outside the six accepted words, gives nullopt, so the caller keeps its field.
std::optional<bool> coerceSettingBool(const QVariant& value)
{
    if (isBool(value))
        return value.toBool();
    if (isIntegerVariant(value))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    if (isFloatingVariant(value))
        return value.toDouble() != 0.0; // NaN counts as not zero
    if (value.typeId() == QMetaType::QString) {
        // Trimming and lower-casing let " Yes " and "TRUE" match as well.
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no") || text == QLatin1String("0"))
            return false;
    }
    return std::nullopt;
}

QStringList coerceSettingStringList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        return {};
    QStringList result;
    // Nested lists, maps and null elements fail all three tests and are dropped, so ["a", {}, 2]
    // gives "a" and "2".
    for (const QVariant& element : value.toList()) {
        if (element.typeId() == QMetaType::QString)
            result.append(element.toString());
        else if (isBool(element))
            result.append(element.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (isIntegerVariant(element) || isFloatingVariant(element))
            result.append(numberText(element));
    }
    return result;
}

std::optional<double> settingDouble(const QVariant& value)
{
    if (isBool(value))
        return value.toBool() ? 1.0 : 0.0;
    // Unsigned is tested before signed so a large unsigned value is not read as negative. The
    // double may round: 2^64-1 becomes about 1.8446744073709552e19.
    if (isUnsignedVariant(value))
        return static_cast<double>(value.toULongLong());
    if (isIntegerVariant(value))
        return static_cast<double>(value.toLongLong());
    if (isFloatingVariant(value))
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> settingInteger(const QVariant& value)
{
    if (isBool(value))
        return value.toBool() ? 1 : 0;
    // Only signed integers pass through untouched. Unsigned and floating values go through
    // saturatedInteger.
    if (isUnsignedVariant(value))
        return saturatedInteger(value.toULongLong());
    if (isIntegerVariant(value))
        return value.toLongLong();
    if (isFloatingVariant(value))
        return saturatedInteger(value.toDouble());
    return std::nullopt;
}

std::optional<QString> settingString(const QVariant& value)
{
    // There is no conversion here: a number or boolean gives nullopt, unlike in
    // coerceSettingStringList.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}
