// Key routing from a pane's text view into the command dispatcher.
#include "commands/PaneKeyDispatcher.h"

#include "commands/CommandExecutor.h"
#include "commands/PaneCommandTarget.h"
#include "editor/pane/CodeEditorView.h"
#include "settings/PreferencesStore.h"

#include <QKeyEvent>

// A null event, or the key that PaneCommandTarget is sending itself, returns false so the text
// view handles it. Otherwise the table runs the key against a target made just for this key press.
bool PaneKeyDispatcher::handleKeyEvent(QKeyEvent* event)
{
    if (!event || PaneCommandTarget::isSendingStandardKey())
        return false;
    PaneCommandTarget target(pane);
    return table.handleKeyEvent(*event, target);
}

std::optional<QString> PaneKeyDispatcher::chordForKeyEvent(const QKeyEvent* event) const
{
    return event ? KeyTranslator::translate(*event) : std::nullopt;
}

bool PaneKeyDispatcher::claimsKeyEvent(const QKeyEvent* event) const
{
    if (!event || PaneCommandTarget::isSendingStandardKey())
        return false;
    // Asks the table whether it would take the key, without running any command.
    return table.wouldConsume(KeyPress::fromEvent(*event));
}

std::optional<QStringList> PaneKeyDispatcher::boundCommandNames(const QKeyEvent* event) const
{
    if (!event || PaneCommandTarget::isSendingStandardKey())
        return std::nullopt;
    return table.commandNamesFor(KeyPress::fromEvent(*event));
}

void PaneKeyDispatcher::loadKeymap(const PreferencesStore& preferences)
{
    table.loadKeymap(preferences.keymap);
}

// An unknown command name gives false and runs nothing. A known name runs on this pane with an
// empty second argument and gives true.
bool PaneKeyDispatcher::executeCommand(const QString& name)
{
    if (!CommandExecutor::isKnownCommand(name))
        return false;
    PaneCommandTarget target(pane);
    CommandDispatcher::executeCommand(name, {}, target);
    return true;
}

void installCommandDispatcher(CodeEditorView& pane)
{
    // Each pane gets its own table, held through a shared pointer.
    pane.setCommandDispatcher(std::make_shared<PaneKeyDispatcher>(pane));
}
