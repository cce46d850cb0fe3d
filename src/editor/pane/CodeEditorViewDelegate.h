// What an editor pane asks of, and reports to, the window around it. The
// workspace implements it for its editor columns; field editors have none,
// and every call site skips the call (or takes the stated default) then.
// All calls are synchronous on the GUI thread and may nest.
#pragma once

#include "editor/completion/CompletionIndex.h"
#include "editor/pane/EditorStatusKind.h"

#include <QString>
#include <QUrl>

#include <memory>

class CodeEditorView;
class EditorDocument;

// The find bar's modes, as the "find" and "replace" commands ask for them.
enum class FindBarMode { find, findReplace, projectFindReplace };

class CodeEditorViewDelegate
{
public:
    virtual ~CodeEditorViewDelegate() = default;

    // Reports.
    virtual void editorDidBecomeActive(CodeEditorView* editor) = 0;
    // The pane's status text, or a failure line ("Could not save ...").
    virtual void editorStatusDidChange(CodeEditorView* editor, const QString& text, EditorStatusKind kind) = 0;

    // Questions.
    virtual CodeEditorView* activeEditor() = 0;
    // The document some tab of the window shows for this file, if any.
    virtual std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) = 0;
    // Whether a tab other than one of `editor`'s (or a second one of its own)
    // shows this very document.
    virtual bool isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document) = 0;
    virtual WordCounts completionWords(const QString& languageId) = 0;

    // Requests forwarded to the window.
    virtual void openFile(const QUrl& url) = 0;
    virtual void findAgain() = 0;
    virtual void showFindBar(FindBarMode mode) = 0;
    virtual void showGotoLine() = 0;
    virtual void newViewOfFile() = 0;
    virtual void toggleTree() = 0;
    virtual void focusEditor(int index) = 0;
    virtual void moveActiveTabToEditor(CodeEditorView* source, int index) = 0;
    virtual void refreshTree() = 0;
    virtual void newTerminalTab() = 0;
    virtual void closeWindow() = 0;
    virtual void closeAllFiles() = 0;
};
