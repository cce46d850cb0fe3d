// The pane's saving (Save, Save As, autosave, each written on the save
// worker) and its following of files changed on disk: reloading tabs whose
// file changed, asking when a modified document's file changed too.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/PaneDialogs.h"

namespace
{

// The tab at `index` shows a document whose text was just replaced from its
// file: selection clamped, no cursors or word occurrences, the view (or, for
// an inactive tab, the git marks) brought up to date.
void followReloadedTab(CodeEditorView& pane, int index)
{
    EditorTab& tab = *pane.tabs()[size_t(index)];
    EditorDocument& document = *tab.document;
    tab.selectedRange = tab.selectedRange.clamped(document.textStorage().length());
    tab.secondaryCursorLocations.clear();
    tab.selectedWordOccurrences.reset();
    if (index == pane.activeTabIndex())
        pane.applyActiveTabState();
    else
        document.setGitLineDiff(nullptr);
}

} // namespace

// --- Saving and disk changes ----------------------------------------------------

void CodeEditorView::saveFile()
{
    captureActiveTabState();
    const std::shared_ptr<EditorDocument> document = activeTab().document;
    if (!document->hasUrl()) {
        saveFileAs();
        return;
    }
    if (document->hasInvalidUtf8()) {
        // The file was not valid UTF-8: ask before writing over it.
        const InvalidUtf8SaveQuestion question = invalidUtf8SaveQuestion(*document);
        const int answer = d->dialogs->askAlert(this, question.messageText, question.informativeText,
            {question.saveButton, question.cancelButton});
        if (answer != 0)
            return;
    }
    QString refusal;
    const bool started = startSaveDocument(
        document,
        [self = QPointer<CodeEditorView>(this), document](const DocumentSaveResult& result) {
            finishSave(self, document, result, QStringLiteral("saved"));
        },
        &refusal);
    if (!started && d->delegate)
        d->delegate->editorStatusDidChange(this, refusal);
}

void CodeEditorView::finishSave(QPointer<CodeEditorView> pane,
    const std::shared_ptr<EditorDocument>& document, const DocumentSaveResult& result,
    const QString& savedStatus)
{
    // Other panes showing the document saw it saved: it told them.
    if (!pane)
        return;
    if (!result.ok) {
        if (pane->d->delegate)
            pane->d->delegate->editorStatusDidChange(pane, result.errorMessage);
        return;
    }
    pane->rebuildTabStrip();
    if (pane->activeTab().document == document)
        pane->updateStatusText(document->isModified() ? QStringLiteral("modified") : savedStatus);
    pane->scheduleGitDiffRefresh(0);
}

void CodeEditorView::saveFileAs()
{
    EditorDocument& document = activeDocument();
    if (document.isLoading()) {
        // Rebinding it now would give the text being read to another file.
        if (d->delegate)
            d->delegate->editorStatusDidChange(this, saveDocument(document).errorMessage);
        return;
    }
    const QString suggested = document.hasUrl() ? document.fileName() : QStringLiteral("untitled.txt");
    const std::optional<QUrl> url = d->dialogs->askSaveURL(this, suggested, document.url());
    if (!url)
        return;
    // Another document on that file would keep its own text for it: asked
    // first, and on Replace it takes the text written there.
    std::shared_ptr<EditorDocument> other = d->delegate ? d->delegate->findOpenDocument(*url) : nullptr;
    if (other.get() == &document)
        other.reset();
    if (other) {
        const SaveOverOpenDocumentQuestion question = saveOverOpenDocumentQuestion(*other);
        if (d->dialogs->askAlert(this, question.messageText, question.informativeText,
                {question.replaceButton, question.cancelButton})
            != 0)
            return;
    }
    const std::shared_ptr<EditorDocument> saved = activeTab().document;
    setActiveDocumentURL(*url);
    saveFile();
    if (!other)
        return;
    const QPointer<CodeEditorView> self(this);
    waitForDocumentSaves();
    if (!followDocumentSavedOverIt(*other, *saved))
        return;
    if (!self)
        return;
    for (int index = 0; index < int(d->tabs.size()); ++index) {
        if (d->tabs[size_t(index)]->document == other)
            followReloadedTab(*this, index);
    }
    rebuildTabStrip();
}

bool CodeEditorView::autosaveActiveDocument()
{
    captureActiveTabState();
    const std::shared_ptr<EditorDocument> document = activeTab().document;
    const AutosaveResult result = startAutosaveDocument(
        document, [self = QPointer<CodeEditorView>(this), document](const DocumentSaveResult& written) {
            finishSave(self, document, written, QStringLiteral("autosaved"));
        });
    if (!result.written()) {
        if (!result.message.isEmpty() && d->delegate)
            d->delegate->editorStatusDidChange(this, result.message);
        return false;
    }
    return true;
}

void CodeEditorView::reloadFromDisk(const std::set<QString>& standardizedPaths)
{
    captureActiveTabState();
    for (int index = 0; index < int(d->tabs.size()); ++index) {
        EditorTab& tab = *d->tabs[size_t(index)];
        EditorDocument& document = *tab.document;
        if (!document.hasUrl() || !standardizedPaths.count(document.standardizedPath())
            || document.isModified())
            continue;
        if (!reloadDocument(document))
            continue;
        followReloadedTab(*this, index);
    }
    updateStatusText();
}

void CodeEditorView::checkFilesChangedOnDisk()
{
    captureActiveTabState();
    std::set<QString> toReload;
    std::set<EditorDocument*> reloadedHere;
    // The tabs as they are now: an alert runs the event loop, and tabs may
    // be opened, closed or moved while it is open.
    const EditorTabList checkedTabs = d->tabs;
    const QPointer<CodeEditorView> self(this);
    for (const auto& tab : checkedTabs) {
        const std::shared_ptr<EditorDocument> document = tab->document;
        if (!document->hasUrl() || tab->isSearchResults)
            continue;
        switch (checkDocumentOnDisk(*document)) {
        case DiskChange::Unchanged:
        case DiskChange::AdoptedDate:
            break;
        case DiskChange::Vanished:
            rebuildTabStrip();
            break;
        case DiskChange::Reload:
            toReload.insert(document->standardizedPath());
            break;
        case DiskChange::AskUser: {
            // The document holds the question until it is answered: no
            // other check asks about it and autosave does not write it.
            const DiskChangeQuestion question = diskChangeQuestion(*document);
            const int answer = d->dialogs->askAlert(this, question.messageText, question.informativeText,
                {question.keepButton, question.reloadButton});
            const bool reloaded = answerDiskChange(*document,
                answer == 1 ? DiskChangeAnswer::reloadFromDisk : DiskChangeAnswer::keepEditorVersion);
            if (!self)
                return;
            if (reloaded) {
                reloadedHere.insert(document.get());
            } else if (answer == 1 && !document->isModified()) {
                // The file holds the editor's very text.
                rebuildTabStrip();
            }
            break;
        }
        }
    }
    for (int index = 0; index < int(d->tabs.size()); ++index) {
        if (reloadedHere.count(d->tabs[size_t(index)]->document.get()))
            followReloadedTab(*this, index);
    }
    if (!reloadedHere.empty()) {
        rebuildTabStrip(); // the "*" goes, also from inactive tabs
        updateStatusText();
    }
    if (!toReload.empty())
        reloadFromDisk(toReload);
}
