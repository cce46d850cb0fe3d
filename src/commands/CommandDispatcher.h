// The key bindings of one editor pane: decides for every key press whether
// it runs bound commands, starts or continues a multi-chord sequence, or is
// left to the text view as typing.
#pragma once

#include "commands/KeyTranslator.h"
#include "settings/EditorCommand.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class EditorCommandTarget;

class CommandDispatcher
{
public:
    // Rebuilds the table from a keymap (key text as written -> binding
    // value); a half-typed sequence is forgotten.
    void loadKeymap(const QVariantMap& keymap);

    // True when the press is consumed (commands ran, a sequence waits, or a
    // broken sequence beeped); false leaves it to the text view.
    bool handleKeyEvent(const KeyPress& press, EditorCommandTarget& editor);
    bool handleKeyEvent(const QKeyEvent& event, EditorCommandTarget& editor);

    // Whether handleKeyEvent would consume the press, without running
    // anything: the text view claims such keys before shortcuts see them.
    bool wouldConsume(const KeyPress& press) const;
    // The names of the commands the press would run, without running them:
    // none when it is left to the text view, an empty list when it is
    // consumed without commands (a sequence starts, goes on or breaks).
    std::optional<QStringList> commandNamesFor(const KeyPress& press) const;

    static QList<EditorCommand> parseKeymapValue(const QVariant& value);
    static void runCommands(const QList<EditorCommand>& commands, EditorCommandTarget& editor);
    static void executeCommand(
        const QString& name, const QVariantMap& arguments, EditorCommandTarget& editor);

    const QString& pendingSequence() const { return m_pendingSequence; }
    bool isBound(const QString& sequence) const { return commandsByKey.contains(sequence); }

private:
    QHash<QString, QList<EditorCommand>> commandsByKey;
    QSet<QString> sequencePrefixes;
    QString m_pendingSequence;
};
