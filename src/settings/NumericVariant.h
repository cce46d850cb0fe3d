// Kinds of number a parsed settings value can hold, and saturating reads of
// them into 64-bit integers (a double or unsigned value out of range never
// reaches an undefined conversion).
#pragma once

#include <QVariant>

#include <cmath>
#include <limits>

// The integer kinds the settings reader produces (not bool, not char).
inline bool isIntegerVariant(const QVariant& value)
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

// The 64-bit unsigned kinds, whose values may lie above the qint64 range.
inline bool isUnsignedVariant(const QVariant& value)
{
    return value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong;
}

inline bool isFloatingVariant(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

// A double as a 64-bit integer, fraction dropped, saturated; NaN as 0.
inline qint64 saturatedInteger(double number)
{
    if (std::isnan(number))
        return 0;
    // 2^63 is exactly representable; anything at or above it saturates.
    constexpr double limit = 0x1p63;
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

// An unsigned 64-bit value, saturated to the qint64 maximum.
inline qint64 saturatedInteger(qulonglong number)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    return number > qulonglong(max) ? max : qint64(number);
}
