// The workspace's answers to its editor panes and its project tree: which
// pane is active, which document a file already has, moving tabs between
// columns, and keeping open tabs in step with files renamed or deleted.
#include "workspace/WorkspaceViewController.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "text/NativeFileNames.h"

#include <QFileInfo>

CodeEditorView* WorkspaceViewController::activeEditor()
{
    if (editorPanes.empty())
        return nullptr;
    const int shown = std::max(std::min(int(editorPanes.size()), visibleColumns), 1);
    return editorPanes[size_t(std::min(activeColumn, shown - 1))];
}

bool WorkspaceViewController::isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document)
{
    for (CodeEditorView* pane : editorPanes) {
        int count = 0;
        for (const auto& tab : pane->tabs)
            count += tab->document.get() == document ? 1 : 0;
        if (pane != editor ? count >= 1 : count >= 2)
            return true;
    }
    return false;
}

void WorkspaceViewController::editorDidBecomeActive(CodeEditorView* editor)
{
    const auto found = std::find(editorPanes.begin(), editorPanes.end(), editor);
    if (found == editorPanes.end())
        return;
    const int index = int(found - editorPanes.begin());
    if (index >= visibleColumns)
        return;
    if (index != activeColumn && store.autoSaveOnFocusLoss) {
        if (CodeEditorView* previous = activeEditor())
            previous->autosaveActiveDocument();
    }
    activeColumn = index;
    focusHistory.removeAll(index);
    focusHistory.prepend(index);
    showStatus(editor->statusText);
    updateTitlePath();
}

void WorkspaceViewController::moveActiveTabToEditor(CodeEditorView* source, int index)
{
    const int shown = std::min(int(editorPanes.size()), visibleColumns);
    if (index < 0 || index >= shown || editorPanes[size_t(index)] == source)
        return;
    source->captureActiveTabState();
    std::shared_ptr<EditorTab> tab = source->detachTab(source->activeTabIndex);
    if (!tab)
        return;
    editorPanes[size_t(index)]->insertMovedTab(std::move(tab));
}

void WorkspaceViewController::editorStatusDidChange(CodeEditorView* editor, const QString& text)
{
    scheduleProjectAutoSave();
    if (editor != activeEditor())
        return;
    showStatus(text);
    updateTitlePath();
}

WordCounts WorkspaceViewController::completionWords(const QString& languageId)
{
    return completionWordsForLanguage(languageId);
}

std::shared_ptr<EditorDocument> WorkspaceViewController::findOpenDocument(const QUrl& url)
{
    for (CodeEditorView* pane : editorPanes) {
        for (const auto& tab : pane->tabs) {
            if (tab->document->hasUrl() && isSameFileURL(tab->document->url(), url))
                return tab->document;
        }
    }
    return nullptr;
}

void WorkspaceViewController::closeWindow()
{
    if (QWidget* top = window(); top && top != this)
        top->close();
}

void WorkspaceViewController::closeAllFiles()
{
    for (CodeEditorView* pane : editorPanes)
        pane->closeAllTabs();
}

void WorkspaceViewController::projectTreeDidRenameItem(const QUrl& oldURL, const QUrl& newURL)
{
    for (CodeEditorView* pane : editorPanes)
        pane->updateTabsForMovedFile(oldURL, newURL);
    rebuildFileIndex();
    showStatus(QStringLiteral("Renamed to ") + displayFileName(QFileInfo(newURL.toLocalFile()).fileName()));
}

void WorkspaceViewController::projectTreeDidDeleteItem(const QUrl& url)
{
    for (CodeEditorView* pane : editorPanes)
        pane->closeTabsForDeletedFile(url);
    rebuildFileIndex();
    showStatus(QStringLiteral("Deleted ") + displayFileName(QFileInfo(url.toLocalFile()).fileName()));
}

void WorkspaceViewController::goToLine(GotoLineView*, qint64 line)
{
    hideGotoLineView();
    CodeEditorView* editor = activeEditor();
    if (!editor)
        return;
    const TextRange range = editor->rangeOfLine(int(std::clamp<qint64>(line, 1, INT_MAX)));
    editor->clearSecondaryCursors();
    editor->textView->setSelectedRange(TextRange {range.location, 0});
    editor->textView->scrollRangeToVisible(TextRange {range.location, 0});
    editor->textView->setFocus();
}

void WorkspaceViewController::hideGotoLine(GotoLineView*)
{
    hideGotoLineView();
    if (CodeEditorView* editor = activeEditor())
        editor->textView->setFocus();
}
