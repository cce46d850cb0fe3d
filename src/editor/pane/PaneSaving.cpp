// The pane's saving and disk changes; see PaneSaving.h.
#include "editor/pane/PaneSaving.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/pane/PaneTabOperations.h"

#include <QWidget>

PaneSaving::PaneSaving(Host& pane, EditorTabList& tabs)
    : pane(pane)
    , tabs(tabs)
{
}

QPointer<QWidget> PaneSaving::paneWhileAlive() const
{
    return &pane.paneWidget();
}

void PaneSaving::followReloadedTab(int index)
{
    EditorTab& tab = *tabs[size_t(index)];
    EditorDocument& document = *tab.document();
    tab.selectedRange = tab.selectedRange.clamped(document.textStorage().length());
    tab.secondaryCursorLocations.clear();
    tab.selectedWordOccurrences.reset();
    if (index == tabs.activeIndex())
        pane.applyActiveTabState();
    else
        document.setGitLineDiff(nullptr);
}

// --- Saving and disk changes ----------------------------------------------------

void PaneSaving::saveFile()
{
    pane.captureActiveTabState();
    const std::shared_ptr<EditorDocument> document = pane.activeTab().document();
    if (!document->hasUrl()) {
        saveFileAs();
        return;
    }
    if (document->hasInvalidUtf8()) {
        // The file was not valid UTF-8: ask before writing over it.
        const InvalidUtf8SaveQuestion question = invalidUtf8SaveQuestion(*document);
        const int answer = pane.dialogs().askAlert(&pane.paneWidget(), question.messageText,
            question.informativeText, {question.saveButton, question.cancelButton});
        if (answer != 0)
            return;
    }
    QString refusal;
    const bool started = startSaveDocument(
        document,
        [alive = paneWhileAlive(), this, document](const DocumentSaveResult& result) {
            finishSave(alive ? this : nullptr, document, result, QStringLiteral("saved"));
        },
        &refusal);
    if (!started && pane.delegate())
        pane.delegate()->editorStatusDidChange(pane.self(), refusal, EditorStatusKind::notice);
}

void PaneSaving::finishSave(PaneSaving* saving, const std::shared_ptr<EditorDocument>& document,
    const DocumentSaveResult& result, const QString& savedStatus)
{
    // Other panes showing the document saw it saved: it told them.
    if (!saving)
        return;
    Host& pane = saving->pane;
    if (!result.ok) {
        if (pane.delegate())
            pane.delegate()->editorStatusDidChange(pane.self(), result.errorMessage, EditorStatusKind::notice);
        return;
    }
    pane.tabOperations().rebuildTabStrip();
    if (pane.activeTab().document() == document)
        pane.updateStatusText(document->isModified() ? QStringLiteral("modified") : savedStatus);
    pane.scheduleGitDiffRefresh(0);
}

void PaneSaving::saveFileAs()
{
    EditorDocument& document = *pane.activeTab().document();
    if (document.isLoading()) {
        // Rebinding it now would give the text being read to another file.
        if (pane.delegate())
            pane.delegate()->editorStatusDidChange(
                pane.self(), saveDocument(document).errorMessage, EditorStatusKind::notice);
        return;
    }
    const QString suggested = document.hasUrl() ? document.fileName() : QStringLiteral("untitled.txt");
    const std::optional<QUrl> url = pane.dialogs().askSaveURL(&pane.paneWidget(), suggested, document.url());
    if (!url)
        return;
    // Another document on that file would keep its own text for it: asked
    // first, and on Replace it takes the text written there.
    std::shared_ptr<EditorDocument> other
        = pane.delegate() ? pane.delegate()->findOpenDocument(*url) : nullptr;
    if (other.get() == &document)
        other.reset();
    if (other) {
        const SaveOverOpenDocumentQuestion question = saveOverOpenDocumentQuestion(*other);
        if (pane.dialogs().askAlert(&pane.paneWidget(), question.messageText, question.informativeText,
                {question.replaceButton, question.cancelButton})
            != 0)
            return;
    }
    const std::shared_ptr<EditorDocument> saved = pane.activeTab().document();
    pane.setActiveDocumentURL(*url);
    saveFile();
    if (!other)
        return;
    const QPointer<QWidget> self = paneWhileAlive();
    waitForDocumentSaves();
    if (!followDocumentSavedOverIt(*other, *saved))
        return;
    if (!self)
        return;
    for (int index = 0; index < int(tabs.size()); ++index) {
        if (tabs[size_t(index)]->document() == other)
            followReloadedTab(index);
    }
    pane.tabOperations().rebuildTabStrip();
}

bool PaneSaving::autosaveActiveDocument()
{
    pane.captureActiveTabState();
    const std::shared_ptr<EditorDocument> document = pane.activeTab().document();
    const AutosaveResult result = startAutosaveDocument(
        document, [alive = paneWhileAlive(), this, document](const DocumentSaveResult& written) {
            finishSave(alive ? this : nullptr, document, written, QStringLiteral("autosaved"));
        });
    if (!result.written()) {
        if (!result.message.isEmpty() && pane.delegate())
            pane.delegate()->editorStatusDidChange(pane.self(), result.message, EditorStatusKind::notice);
        return false;
    }
    return true;
}

void PaneSaving::reloadFromDisk(const std::set<QString>& standardizedPaths)
{
    pane.captureActiveTabState();
    for (int index = 0; index < int(tabs.size()); ++index) {
        EditorTab& tab = *tabs[size_t(index)];
        EditorDocument& document = *tab.document();
        if (!document.hasUrl() || !standardizedPaths.count(document.standardizedPath())
            || document.isModified())
            continue;
        if (!reloadDocument(document))
            continue;
        followReloadedTab(index);
    }
    pane.updateStatusText();
}

void PaneSaving::checkFilesChangedOnDisk()
{
    pane.captureActiveTabState();
    bool askLater = false;
    std::set<QString> toReload;
    std::set<EditorDocument*> reloadedHere;
    // The tabs as they are now: an alert runs the event loop, and tabs may
    // be opened, closed or moved while it is open.
    const std::vector<EditorTabList::Tab> checkedTabs(tabs.begin(), tabs.end());
    const QPointer<QWidget> self = paneWhileAlive();
    for (const auto& tab : checkedTabs) {
        const std::shared_ptr<EditorDocument> document = tab->document();
        if (!document->hasUrl() || tab->isSearchResults)
            continue;
        switch (checkDocumentOnDisk(*document)) {
        case DiskChange::Unchanged:
        case DiskChange::AdoptedDate:
            break;
        case DiskChange::Vanished:
            pane.tabOperations().rebuildTabStrip();
            break;
        case DiskChange::Reload:
            toReload.insert(document->standardizedPath());
            break;
        case DiskChange::AskUser: {
            if (typing.isTyping()) {
                // Not over keys that reach the text: the change is found
                // again once they pause. Autosave leaves the file alone
                // meanwhile (its date is not the one the editor saw).
                document->setDiskChangeInQuestion(std::nullopt);
                askLater = true;
                break;
            }
            // The document holds the question until it is answered: no
            // other check asks about it and autosave does not write it.
            const DiskChangeQuestion question = diskChangeQuestion(*document);
            const int answer = pane.dialogs().askUnpromptedAlert(&pane.paneWidget(), &pane.textWidget(),
                question.messageText, question.informativeText, {question.keepButton, question.reloadButton});
            const bool reloaded = answerDiskChange(*document,
                answer == 1 ? DiskChangeAnswer::reloadFromDisk : DiskChangeAnswer::keepEditorVersion);
            if (!self)
                return;
            if (reloaded) {
                reloadedHere.insert(document.get());
            } else if (answer == 1 && !document->isModified()) {
                // The file holds the editor's very text.
                pane.tabOperations().rebuildTabStrip();
            }
            break;
        }
        }
    }
    for (int index = 0; index < int(tabs.size()); ++index) {
        if (reloadedHere.count(tabs[size_t(index)]->document().get()))
            followReloadedTab(index);
    }
    if (!reloadedHere.empty()) {
        pane.tabOperations().rebuildTabStrip(); // the "*" goes, also from inactive tabs
        pane.updateStatusText();
    }
    if (!toReload.empty())
        reloadFromDisk(toReload);
    if (askLater)
        typing.afterPause([this] { checkFilesChangedOnDisk(); });
}
