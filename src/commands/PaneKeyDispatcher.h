// The key-binding table an editor pane holds: the pane's text view hands
// every key to it, and it runs the bound commands on the pane.
#pragma once

#include "commands/CommandDispatcher.h"
#include "editor/view/EditorKeyDispatcher.h"

#include <memory>

class PaneKeyDispatcher final : public EditorKeyDispatcher
{
public:
    bool handleKeyEvent(QKeyEvent* event, CodeEditorView& editor) override;
    std::optional<QString> chordForKeyEvent(const QKeyEvent* event) const override;
    bool claimsKeyEvent(const QKeyEvent* event) const override;
    std::optional<QStringList> boundCommandNames(const QKeyEvent* event) const override;
    void loadKeymap(const PreferencesStore& preferences) override;
    bool executeCommand(const QString& name, CodeEditorView& editor) override;

    const CommandDispatcher& dispatcher() const { return table; }

private:
    CommandDispatcher table;
};

// Gives a pane (and its text view) its own key-binding table, loaded from the
// shared preferences.
void installCommandDispatcher(CodeEditorView& pane);
