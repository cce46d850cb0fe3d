// Reading typed values out of parsed settings data (QVariant trees from the
// CSON bridge). A value of the wrong kind gives nothing, so the caller keeps
// its field as it was. Numeric reads saturate: NaN, infinities and numbers
// beyond the 64-bit range never reach an undefined conversion.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// True, false or none: a boolean gives itself; a number is true when not zero;
// the texts "true", "yes", "1" and "false", "no", "0" (trimmed, any case).
std::optional<bool> coerceSettingBool(const QVariant& value);

// The text elements of a list, booleans and numbers as their text; any other
// element is skipped; anything but a list gives an empty list.
QStringList coerceSettingStringList(const QVariant& value);

// A number (true and false count as 1 and 0) as a double; nothing otherwise.
std::optional<double> settingDouble(const QVariant& value);

// A number's integer value (fraction dropped, saturated to the 64-bit range,
// NaN as 0); nothing when the value is not a number.
std::optional<qint64> settingInteger(const QVariant& value);

// The value as text when it is text; nothing otherwise.
std::optional<QString> settingString(const QVariant& value);
