// What a text view asks of the pane that hosts it: its own versions of the
// standard actions, edits at several places at
// once, what a click, a context menu or a drop means there, input kept while
// the document's text is still being read, and the focus. Edits themselves
// never come this way: the view makes them through its document. A view
// without a host does the standard thing everywhere.
#pragma once

#include "highlighting/TextRange.h"

#include <QString>

#include <optional>

class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class QUrl;

class TextViewHost
{
public:
    virtual ~TextViewHost() = default;

    // Return, copy, cut, paste, undo and redo, as the host defines them.
    enum class Action { newLine, copy, cut, paste, undo, redo };
    virtual void runAction(Action action) = 0;

    // Inserts `text` at every cursor or over every selected occurrence of a
    // word; false leaves the insertion to the view.
    virtual bool insertAtEveryCursor(const QString& text, std::optional<TextRange> replacementRange) = 0;

    // A click at `index` with `modifiers` that means something to the host
    // (a link, a colour literal, an extra cursor, a search result); true
    // means it is taken and the view does nothing more.
    virtual bool takeClick(qsizetype index, Qt::KeyboardModifiers modifiers) = 0;
    // A right click on a colour literal edits it; true when it was one.
    virtual bool editColorLiteralAt(qsizetype index) = 0;
    // Adds the host's items to the context menu for `index`.
    virtual void addContextMenuItems(QMenu& menu, qsizetype index) = 0;
    // A file dropped on the view.
    virtual void openDroppedFile(const QUrl& url) = 0;

    // While the document's text is being read: keeps the input to carry it
    // out once the text is there; false when it is to be handled now.
    virtual bool keepKeyUntilTextArrives(const QKeyEvent* event) = 0;
    virtual bool keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event) = 0;
    virtual bool keepPasteUntilTextArrives(const QString& text) = 0;
    // The clipboard a paste carried out later reads instead of the desktop's.
    virtual const QMimeData* clipboardForReplayedPaste() const = 0;

    // The view took the focus, or lost it after edits made while it had it.
    virtual void textViewDidTakeFocus() = 0;
    virtual void textViewDidLoseFocusAfterEditing() = 0;
};
