// Runs one named command on an editor: the whole vocabulary of command
// names that key bindings can use. Unknown names do nothing.
#pragma once

#include "commands/EditPlan.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

class EditorCommandTarget;

namespace CommandExecutor
{

// `now` is the time "timestamp" writes; the current time when invalid.
void execute(const QString& name, const QVariantMap& arguments, EditorCommandTarget& editor,
    const QDateTime& now = QDateTime());

// Carries a command's plan out on the editor.
void carryOut(const EditPlan& plan, EditorCommandTarget& editor);

// Whether `name` is a command the executor knows.
bool isKnownCommand(const QString& name);

} // namespace CommandExecutor
