// What the text view asks of a pane's key-binding table. The command layer
// implements it, bound to the pane its commands run on; the editor only
// holds it, so it does not depend on that layer. With no dispatcher set,
// every key reaches the standard handling.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class PreferencesStore;
class QKeyEvent;

class EditorKeyDispatcher
{
public:
    virtual ~EditorKeyDispatcher() = default;

    // Runs the commands bound to the key (joined to any pending sequence);
    // true means the key is consumed.
    virtual bool handleKeyEvent(QKeyEvent* event) = 0;
    // The chord name of a key ("cmd+s", "backspace"), none when it has none.
    virtual std::optional<QString> chordForKeyEvent(const QKeyEvent* event) const = 0;
    // True when the key is bound (or pending) here, so that the view claims it
    // before a window shortcut takes it.
    virtual bool claimsKeyEvent(const QKeyEvent* event) const = 0;
    // The names of the commands the key would run (joined to any pending
    // sequence), without running them: none when the key is left to the
    // text view, an empty list when it starts or continues a sequence.
    virtual std::optional<QStringList> boundCommandNames(const QKeyEvent* event) const = 0;
    // Refills the table from the store's key map.
    virtual void loadKeymap(const PreferencesStore& preferences) = 0;
    // Runs one named command ("copy", "paste", "newLine", ...); false when
    // this table has no such command, so the pane falls back to the plain
    // text-view behaviour.
    virtual bool executeCommand(const QString& name) = 0;
};
