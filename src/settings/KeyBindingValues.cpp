// Key-binding values and command arguments.
#include "settings/KeyBindingValues.h"

#include "settings/NumericVariant.h"

#include <QStringList>

#include <cmath>

namespace
{

// The dictionary entry that holds the command's name. It is removed before the rest becomes the
// arguments.
const QString kCommandKey = QStringLiteral("#");

void appendCommands(const QVariant& value, QList<EditorCommand>& commands)
{
    // Lists recurse, so nested lists flatten in order. Example: {"#": "moveCursor", offset: -1}
    // gives "moveCursor" with arguments {offset: -1}. A hash is converted to a map first. A
    // non-text "#" entry yields no command.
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

// Bool and the char types count as numbers, so true reads as 1. Text such as "1" does not.
bool isNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return isIntegerVariant(value) || isFloatingVariant(value);
    }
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
    // Reals are checked for NaN before conversion, so a NaN argument leaves the command's default
    // in effect.
    if (isFloatingVariant(*entry)) {
        const double real = entry->toDouble();
        if (std::isnan(real))
            return std::nullopt;
        return saturatedInteger(real);
    }
    // Unsigned values take their own conversion path instead of toLongLong().
    if (isUnsignedVariant(*entry))
        return saturatedInteger(entry->toULongLong());
    return entry->toLongLong();
}

std::optional<bool> boolArgument(const QString& name, const QVariantMap& arguments)
{
    const auto entry = arguments.constFind(name);
    if (entry == arguments.constEnd() || !isNumber(*entry))
        return std::nullopt;
    if (entry->typeId() == QMetaType::Bool)
        return entry->toBool();
    // Any nonzero real is true, so 0.5 gives true. NaN also gives true, because NaN != 0.0 holds.
    if (isFloatingVariant(*entry))
        return entry->toDouble() != 0.0;
    if (isUnsignedVariant(*entry))
        return entry->toULongLong() != 0;
    return entry->toLongLong() != 0;
}
