// The editor pane's side of its text view: the pane's commands for the
// standard actions, its multi-cursor and occurrence
// editing, links, colour literals, search results, context menu items,
// dropped files, the input kept while a text is being read, and the focus.
#pragma once

#include "editor/view/TextViewHost.h"

class CodeEditorView;

class PaneTextViewHost final : public TextViewHost
{
public:
    explicit PaneTextViewHost(CodeEditorView& owner)
        : pane(owner)
    {
    }

    void runAction(Action action) override;
    bool insertAtEveryCursor(const QString& text, std::optional<TextRange> replacementRange) override;
    bool takeClick(qsizetype index, Qt::KeyboardModifiers modifiers) override;
    bool editColorLiteralAt(qsizetype index) override;
    void addContextMenuItems(QMenu& menu, qsizetype index) override;
    void openDroppedFile(const QUrl& url) override;
    bool keepKeyUntilTextArrives(const QKeyEvent* event) override;
    bool keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event) override;
    bool keepPasteUntilTextArrives(const QString& text) override;
    const QMimeData* clipboardForReplayedPaste() const override;
    void textViewDidTakeFocus() override;
    void textViewDidLoseFocusAfterEditing() override;

private:
    CodeEditorView& pane;
};
