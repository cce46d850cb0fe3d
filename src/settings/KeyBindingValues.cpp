// Key-binding values and command arguments.
#include "settings/KeyBindingValues.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace
{

const QString kCommandKey = QStringLiteral("#");

void appendCommands(const QVariant& value, QList<EditorCommand>& commands)
{
    switch (value.typeId()) {
    case QMetaType::QVariantList:
        for (const QVariant& element : value.toList())
            appendCommands(element, commands);
        return;
    case QMetaType::QStringList:
        for (const QString& name : value.toStringList())
            commands.append(EditorCommand {name, {}});
        return;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map = value.toMap();
        const QVariant name = map.take(kCommandKey);
        if (name.typeId() == QMetaType::QString)
            commands.append(EditorCommand {name.toString(), map});
        return;
    }
    case QMetaType::QString:
        commands.append(EditorCommand {value.toString(), {}});
        return;
    default:
        return;
    }
}

bool isFloatingPoint(const QVariant& value)
{
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float;
}

bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isUnsigned(const QVariant& value)
{
    return value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong;
}

} // namespace

QList<EditorCommand> parseKeymapValue(const QVariant& value)
{
    QList<EditorCommand> commands;
    appendCommands(value, commands);
    return commands;
}

std::optional<qint64> integerArgument(const QString& name, const QVariantMap& arguments)
{
    const auto entry = arguments.constFind(name);
    if (entry == arguments.constEnd() || !isNumber(*entry))
        return std::nullopt;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    if (isFloatingPoint(*entry)) {
        // Casting a double outside the 64-bit range is undefined; clamp first.
        const double real = entry->toDouble();
        if (std::isnan(real))
            return std::nullopt;
        if (real >= 0x1p63)
            return kMax;
        if (real < -0x1p63)
            return kMin;
        return static_cast<qint64>(real);
    }
    if (isUnsigned(*entry)) {
        const qulonglong value = entry->toULongLong();
        return value > qulonglong(kMax) ? kMax : qint64(value);
    }
    return entry->toLongLong();
}

std::optional<bool> boolArgument(const QString& name, const QVariantMap& arguments)
{
    const auto entry = arguments.constFind(name);
    if (entry == arguments.constEnd() || !isNumber(*entry))
        return std::nullopt;
    if (entry->typeId() == QMetaType::Bool)
        return entry->toBool();
    if (isFloatingPoint(*entry))
        return entry->toDouble() != 0.0;
    if (isUnsigned(*entry))
        return entry->toULongLong() != 0;
    return entry->toLongLong() != 0;
}
