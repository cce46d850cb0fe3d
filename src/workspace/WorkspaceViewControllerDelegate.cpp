// The workspace's answers to its editor panes and its project tree: which
// pane is active, which document a file already has, moving tabs between
// columns, and keeping open tabs in step with files renamed or deleted.
#include "workspace/WorkspaceViewController.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "text/NativeFileNames.h"

#include <QFileInfo>

CodeEditorView* WorkspaceViewController::activeEditor()
{
    // May return null; each caller here checks the result before using it.
    return columns->activeEditor();
}

bool WorkspaceViewController::isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document)
{
    return columns->isDocumentShownElsewhere(editor, document);
}

void WorkspaceViewController::editorDidBecomeActive(CodeEditorView* editor)
{
    // Status and title are refreshed only when the columns accept the pane as the active one.
    if (!columns->makeActive(editor))
        return;
    showStatusAs(editor->statusText(), StatusKind::routine);
    updateTitlePath();
}

void WorkspaceViewController::moveActiveTabToEditor(CodeEditorView* source, int index)
{
    columns->moveActiveTabToEditor(source, index);
}

void WorkspaceViewController::editorStatusDidChange(CodeEditorView* editor, const QString& text, EditorStatusKind kind)
{
    // Every pane's status change, active or not, schedules a project autosave.
    session->scheduleProjectAutoSave();
    // Only the active pane's messages reach the window's status line.
    if (editor != activeEditor())
        return;
    // A failure, or what a restore did with unsaved edits, is read before
    // the next key's status takes its place.
    showStatusAs(text, kind == EditorStatusKind::notice ? StatusKind::notice : StatusKind::routine);
    updateTitlePath();
}

WordCounts WorkspaceViewController::completionWords(const QString& languageId)
{
    return search->completionWords(languageId);
}

std::shared_ptr<EditorDocument> WorkspaceViewController::findOpenDocument(const QUrl& url)
{
    return columns->findOpenDocument(url);
}

void WorkspaceViewController::closeWindow()
{
    // Only a separate top-level window is closed; when this view is the window, nothing happens.
    if (QWidget* top = window(); top && top != this)
        top->close();
}

void WorkspaceViewController::closeAllFiles()
{
    for (CodeEditorView* pane : columns->editors())
        pane->tabOperations().closeAllTabs();
}

void WorkspaceViewController::projectTreeDidRenameItem(const QUrl& oldURL, const QUrl& newURL)
{
    // Every pane is updated, since any of them may show the renamed file, and the index is rebuilt
    // so quick open lists the new name.
    for (CodeEditorView* pane : columns->editors())
        pane->tabOperations().updateTabsForMovedFile(oldURL, newURL);
    search->rebuildFileIndex();
    showStatus(QStringLiteral("Renamed to ") + displayFileName(QFileInfo(newURL.toLocalFile()).fileName()));
}

void WorkspaceViewController::projectTreeDidDeleteItem(const QUrl& url)
{
    // Tabs for the deleted path are closed in every pane, and the index is rebuilt so quick open
    // drops the file.
    for (CodeEditorView* pane : columns->editors())
        pane->tabOperations().closeTabsForDeletedFile(url);
    search->rebuildFileIndex();
    showStatus(QStringLiteral("Deleted ") + displayFileName(QFileInfo(url.toLocalFile()).fileName()));
}

void WorkspaceViewController::goToLine(GotoLineView*, qint64 line)
{
    // The keys are pointed at the editor before the prompt hides, so hiding it hands the focus
    // there and not to the widget the prompt was opened from.
    keysAfterPanelGoToActiveEditor();
    hideGotoLineView();
    CodeEditorView* editor = activeEditor();
    if (!editor)
        return;
    // The line is clamped before the conversion to int: 0 becomes 1, and 5000000000 becomes
    // INT_MAX.
    const TextRange range = editor->rangeOfLine(int(std::clamp<qint64>(line, 1, INT_MAX)));
    editor->clearSecondaryCursors();
    // The caret goes to the start of the line with nothing selected, after extra carets are
    // cleared.
    editor->textView()->setSelectedRange(TextRange {range.location, 0});
    editor->textView()->scrollRangeToVisible(TextRange {range.location, 0});
    editor->textView()->setFocus();
}

void WorkspaceViewController::hideGotoLine(GotoLineView*)
{
    hideGotoLineView();
}
