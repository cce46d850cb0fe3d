// Coercion of parsed settings values into typed fields.
#include "settings/SettingValues.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace
{

bool isBool(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool;
}

bool isInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool isFloating(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// Saturating conversion of a double to a 64-bit integer, fraction dropped.
qint64 saturatedInteger(double number)
{
    if (std::isnan(number))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 9223372036854775808.0;
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

QString numberText(const QVariant& value)
{
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return QString::number(value.toULongLong());
    if (isInteger(value))
        return QString::number(value.toLongLong());
    const double number = value.toDouble();
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15)
        return QString::number(static_cast<qint64>(number));
    // The shortest text that reads back as the same number, as the file wrote it
    // (0.1, not 0.10000000000000001).
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

std::optional<bool> coerceSettingBool(const QVariant& value)
{
    if (isBool(value))
        return value.toBool();
    if (isInteger(value))
        return value.toLongLong() != 0 || value.toULongLong() != 0;
    if (isFloating(value))
        return value.toDouble() != 0.0; // NaN counts as not zero
    if (value.typeId() == QMetaType::QString) {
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
    for (const QVariant& element : value.toList()) {
        if (element.typeId() == QMetaType::QString)
            result.append(element.toString());
        else if (isBool(element))
            result.append(element.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        else if (isInteger(element) || isFloating(element))
            result.append(numberText(element));
    }
    return result;
}

std::optional<double> settingDouble(const QVariant& value)
{
    if (isBool(value))
        return value.toBool() ? 1.0 : 0.0;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return static_cast<double>(value.toULongLong());
    if (isInteger(value))
        return static_cast<double>(value.toLongLong());
    if (isFloating(value))
        return value.toDouble();
    return std::nullopt;
}

std::optional<qint64> settingInteger(const QVariant& value)
{
    if (isBool(value))
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const qulonglong number = value.toULongLong();
        return number > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(number);
    }
    if (isInteger(value))
        return value.toLongLong();
    if (isFloating(value))
        return saturatedInteger(value.toDouble());
    return std::nullopt;
}

std::optional<QString> settingString(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}
