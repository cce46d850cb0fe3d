// What the commands need of the editor pane that received a key: its text,
// selection, cursors and marker, the edit routes that record undo, the text
// view's own motions, a few pane operations, and the workspace operations
// reached through the pane's delegate. The pane's adapter implements it for
// the running program; tests implement it over a plain snapshot.
#pragma once

#include "commands/EditPlan.h"

#include <QStringList>

#include <optional>

struct ClipboardContent {
    QString text;
    bool isLineCopy = false;
};

class EditorCommandTarget
{
public:
    enum class TextViewMotion { PageUp, PageDown, LineUp, LineDown };

    virtual ~EditorCommandTarget() = default;

    // True once the editor is gone (a command closed it); the rest of a
    // binding's commands then do not run.
    virtual bool isGone() const { return false; }

    // The active tab's text, selection, secondary cursors and marker.
    virtual EditorState editorState() const = 0;
    virtual qint64 tabWidth() const = 0;
    // The id and the line-comment prefixes of the language mode the pane's
    // highlighter currently colours with.
    virtual QString languageId() const = 0;
    virtual QStringList lineComments() const = 0;

    // One edit at the caret as one undo step; drops the secondary cursors;
    // selects `selectionAfter` (clamped) when given, else puts the caret
    // after the new text.
    virtual void replaceText(TextRange range, const QString& text, std::optional<TextRange> selectionAfter)
        = 0;
    // One edit per cursor as one undo step (see applyCursorEdits); a batch
    // that changes no text only moves the cursors.
    virtual void applyCursorEdits(const QList<CursorEdit>& edits, qsizetype primaryLocation) = 0;
    virtual void setSelectedRange(TextRange range, bool scrollToVisible) = 0;
    virtual void clearSecondaryCursors() = 0;
    // Highlighted occurrences of a selected word become cursors at their
    // ends (+1) or starts (-1); false when there were none.
    virtual bool convertOccurrencesToCursors(int direction) = 0;
    // Every highlighted occurrence replaced by `text`; false when there were none.
    virtual bool replaceSelectedWordOccurrences(const QString& text) = 0;
    virtual void setMarker(std::optional<qsizetype> location) = 0;

    virtual void writeClipboard(const ClipboardWrite& content) = 0;
    virtual std::optional<ClipboardContent> readClipboard() const = 0;

    virtual void moveInTextView(TextViewMotion motion) = 0;

    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void selectWord() = 0;
    virtual void selectWordAll() = 0;
    virtual void nextGitChange() = 0;
    // Shows the completion list; false when completion does not apply here
    // (the command then indents).
    virtual bool showCompletion() = 0;
    virtual void closeActiveTab() = 0;
    virtual void selectTabByOffset(int offset) = 0;

    // Workspace operations; each does nothing when the pane has no delegate.
    virtual void showFindBar(bool withReplace) = 0;
    virtual void showGotoLine() = 0;
    virtual void findAgain() = 0;
    virtual void toggleTree() = 0;
    virtual void newViewOfFile() = 0;
    virtual void focusEditor(int columnIndex) = 0;
    virtual void moveActiveTabToEditor(int columnIndex) = 0;
    virtual void refreshTree() = 0;
    virtual void newTerminalTab() = 0;
    virtual void closeWindow() = 0;
    virtual void closeAllFiles() = 0;

    // The system beep.
    virtual void beep() = 0;
};
