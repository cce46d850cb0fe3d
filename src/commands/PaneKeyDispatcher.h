// The key-binding table an editor pane holds: the pane's text view hands
// every key to it, and it runs the bound commands on that pane.
#pragma once

#include "commands/CommandDispatcher.h"
#include "editor/view/EditorKeyDispatcher.h"

#include <memory>

class CodeEditorView;

class PaneKeyDispatcher final : public EditorKeyDispatcher
{
public:
    explicit PaneKeyDispatcher(CodeEditorView& owner)
        : pane(owner)
    {
    }

    bool handleKeyEvent(QKeyEvent* event) override;
    std::optional<QString> chordForKeyEvent(const QKeyEvent* event) const override;
    bool claimsKeyEvent(const QKeyEvent* event) const override;
    std::optional<QStringList> boundCommandNames(const QKeyEvent* event) const override;
    void loadKeymap(const PreferencesStore& preferences) override;
    bool executeCommand(const QString& name) override;

    const CommandDispatcher& dispatcher() const { return table; }

private:
    CodeEditorView& pane; // owns this table, which goes with it
    CommandDispatcher table;
};

// Gives a pane (and its text view) its own key-binding table, loaded from the
// shared preferences.
void installCommandDispatcher(CodeEditorView& pane);
