// Chords and multi-chord sequences to command lists.
#include "commands/CommandDispatcher.h"

#include "commands/CommandExecutor.h"
#include "commands/EditorCommandTarget.h"
#include "settings/KeyBindingValues.h"

// Each key is normalised through parseKeySequence and rejoined with commas, so two spellings of
// one sequence share a table entry, and the one inserted last wins. For a three-chord key "A,B,C",
// the entries "A" and "A,B" become prefixes. Keys that parse to no chords are skipped.
void CommandDispatcher::loadKeymap(const QVariantMap& keymap)
{
    commandsByKey.clear();
    sequencePrefixes.clear();
    m_pendingSequence.clear();
    for (auto entry = keymap.constBegin(); entry != keymap.constEnd(); ++entry) {
        const QStringList chords = KeyTranslator::parseKeySequence(entry.key());
        if (chords.isEmpty())
            continue;
        commandsByKey.insert(chords.join(QLatin1Char(',')), parseKeymapValue(entry.value()));
        for (qsizetype n = 1; n < chords.size(); ++n)
            sequencePrefixes.insert(chords.first(n).join(QLatin1Char(',')));
    }
}

bool CommandDispatcher::handleKeyEvent(const QKeyEvent& event, EditorCommandTarget& editor)
{
    return handleKeyEvent(KeyPress::fromEvent(event), editor);
}

bool CommandDispatcher::handleKeyEvent(const KeyPress& press, EditorCommandTarget& editor)
{
    const std::optional<QString> chord = KeyTranslator::translate(press);
    if (!chord)
        return false;
    // With a pending sequence, the new chord is appended, so the lookup key is the whole sequence
    // so far.
    const QString key = m_pendingSequence.isEmpty() ? *chord : m_pendingSequence + QLatin1Char(',') + *chord;

    // An exact binding is checked before prefixes. A key that is both bound and a prefix therefore
    // runs its commands at once and never waits for a longer sequence.
    if (const auto bound = commandsByKey.constFind(key); bound != commandsByKey.constEnd()) {
        m_pendingSequence.clear();
        runCommands(*bound, editor);
        return true;
    }
    if (sequencePrefixes.contains(key)) {
        m_pendingSequence = key;
        return true;
    }
    // Without a pending sequence, an unbound chord is not consumed and reaches the text view as
    // typing.
    if (m_pendingSequence.isEmpty())
        return false;

    // A pending sequence that does not go on with this chord: the chord is
    // tried alone, and is never typed.
    m_pendingSequence.clear();
    // The breaking chord may itself be bound or may start a new sequence. Only when it is neither
    // does the editor beep, and the press is still consumed.
    if (const auto bound = commandsByKey.constFind(*chord); bound != commandsByKey.constEnd()) {
        runCommands(*bound, editor);
        return true;
    }
    if (sequencePrefixes.contains(*chord)) {
        m_pendingSequence = *chord;
        return true;
    }
    editor.beep();
    return true;
}

bool CommandDispatcher::wouldConsume(const KeyPress& press) const
{
    const std::optional<QString> chord = KeyTranslator::translate(press);
    if (!chord)
        return false;
    // Any pending sequence means consumption, because handleKeyEvent then always ends in commands,
    // a continued sequence, a new one, or a beep.
    return !m_pendingSequence.isEmpty() || commandsByKey.contains(*chord)
        || sequencePrefixes.contains(*chord);
}

std::optional<QStringList> CommandDispatcher::commandNamesFor(const KeyPress& press) const
{
    const std::optional<QString> chord = KeyTranslator::translate(press);
    if (!chord)
        return std::nullopt;
    const auto names = [](const QList<EditorCommand>& commands) {
        QStringList result;
        for (const EditorCommand& command : commands)
            result.append(command.name);
        return result;
    };
    // Follows the same order as handleKeyEvent: the extended sequence first, then the chord alone,
    // then prefixes. A pending sequence that matches nothing gives an empty list, matching the
    // beep.
    if (!m_pendingSequence.isEmpty()) {
        const QString key = m_pendingSequence + QLatin1Char(',') + *chord;
        if (const auto bound = commandsByKey.constFind(key); bound != commandsByKey.constEnd())
            return names(*bound);
    }
    if (const auto bound = commandsByKey.constFind(*chord); bound != commandsByKey.constEnd())
        return names(*bound);
    if (!m_pendingSequence.isEmpty() || sequencePrefixes.contains(*chord))
        return QStringList();
    return std::nullopt;
}

QList<EditorCommand> CommandDispatcher::parseKeymapValue(const QVariant& value)
{
    return ::parseKeymapValue(value);
}

void CommandDispatcher::runCommands(const QList<EditorCommand>& commands, EditorCommandTarget& editor)
{
    // Checked before every command, because an earlier command in the list may close the editor
    // that the later ones would act on.
    for (const EditorCommand& command : commands) {
        if (editor.isGone())
            return;
        executeCommand(command.name, command.arguments, editor);
    }
}

void CommandDispatcher::executeCommand(
    const QString& name, const QVariantMap& arguments, EditorCommandTarget& editor)
{
    CommandExecutor::execute(name, arguments, editor);
}
