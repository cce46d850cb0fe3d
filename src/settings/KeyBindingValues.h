// Reading key-binding values (as the CSON bridge delivers them) into command
// invocations, and the accessors through which every command reads its
// numeric and boolean arguments. Kept in the settings library so the
// preferences store can look up a command's key without depending on the
// commands library.
#pragma once

#include "settings/EditorCommand.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// A text gives one command of that name (not trimmed); a dictionary whose "#"
// entry is text gives that command with the other entries as arguments; a
// list gives its elements' commands in order, flattened; anything else,
// including a dictionary without a text "#", gives nothing. Never fails.
QList<EditorCommand> parseKeymapValue(const QVariant& value);

// A number argument's integer value: reals truncate toward zero, true is 1,
// values beyond the 64-bit range saturate; NaN, text, lists and missing
// entries give nothing, so the command's default applies.
std::optional<qint64> integerArgument(const QString& name, const QVariantMap& arguments);

// A number argument as a boolean (zero is false, any other number true); text
// such as "false", lists and missing entries give nothing.
std::optional<bool> boolArgument(const QString& name, const QVariantMap& arguments);
