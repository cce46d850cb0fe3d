// The pane's side of its text view; see PaneTextViewHost.h.
#include "editor/pane/PaneTextViewHost.h"

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"

// Each case returns right after calling the pane's command of the same name, so an action value
// with no case here does nothing.
void PaneTextViewHost::runAction(Action action)
{
    switch (action) {
    case Action::newLine:
        pane.newLine();
        return;
    case Action::copy:
        pane.copy();
        return;
    case Action::cut:
        pane.cut();
        return;
    case Action::paste:
        pane.paste();
        return;
    case Action::undo:
        pane.undo();
        return;
    case Action::redo:
        pane.redo();
        return;
    }
}

bool PaneTextViewHost::insertAtEveryCursor(const QString& text, std::optional<TextRange> replacementRange)
{
    // Text the view inserts goes through the pane's insertion at all cursors, so every caret gets
    // it; the pane's result is returned unchanged.
    return pane.insertTextAtAllCursors(text, replacementRange, false);
}

bool PaneTextViewHost::takeClick(qsizetype index, Qt::KeyboardModifiers modifiers)
{
    // Super-click edits a colour literal; Ctrl-click opens a link or toggles
    // a secondary caret; a plain click on a search result opens it.
    if ((modifiers & Qt::MetaModifier) && !(modifiers & Qt::ControlModifier)
        && pane.editColorLiteralAtIndex(index))
        return true;
    // A Ctrl-click is always taken, even when no link opens: the view then takes mouse focus and a
    // secondary caret is toggled at the index.
    if (modifiers & Qt::ControlModifier) {
        if (!pane.openLinkAtIndex(index)) {
            pane.textView()->setFocus(Qt::MouseFocusReason);
            pane.toggleSecondaryCursor(index);
        }
        return true;
    }
    // Only an exact NoModifier opens a search result, so a Shift-click falls through, drops the
    // secondary carets and returns false for the text view to handle itself.
    if (modifiers == Qt::NoModifier && pane.openSearchResult(index))
        return true;
    // Any other click places the one caret.
    pane.clearSecondaryCursors();
    return false;
}

bool PaneTextViewHost::editColorLiteralAt(qsizetype index)
{
    return pane.editColorLiteralAtIndex(index);
}

void PaneTextViewHost::addContextMenuItems(QMenu& menu, qsizetype index)
{
    // Link items go into every pane's menu; background swatch menus are left out of a field
    // editor's.
    pane.insertLinkMenuItems(menu, index);
    if (!pane.isFieldEditor())
        pane.addBackgroundSwatchMenus(&menu);
}

void PaneTextViewHost::openDroppedFile(const QUrl& url)
{
    pane.openDroppedFile(url);
}

bool PaneTextViewHost::keepKeyUntilTextArrives(const QKeyEvent* event)
{
    // Each of the keep… methods returns the pane's answer: true when the pane holds the input back
    // until the text arrives.
    return pane.keepKeyUntilTextArrives(event);
}

bool PaneTextViewHost::keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event)
{
    return pane.keepInputMethodCommitUntilTextArrives(event);
}

bool PaneTextViewHost::keepPasteUntilTextArrives(const QString& text)
{
    return pane.keepPasteUntilTextArrives(text);
}

const QMimeData* PaneTextViewHost::clipboardForReplayedPaste() const
{
    return pane.clipboardForReplayedPaste();
}

void PaneTextViewHost::textViewDidTakeFocus()
{
    // Taking focus and ending an edit on focus loss are mapped onto the pane's first-responder and
    // end-of-editing hooks.
    pane.textViewDidBecomeFirstResponder();
}

void PaneTextViewHost::textViewDidLoseFocusAfterEditing()
{
    pane.textDidEndEditing();
}
