// The pane's tab operations: selecting by offset, closing (asking first when
// unsaved text would be lost), closing all, resetting, detaching a tab for a
// move, receiving and reordering tabs, and the follow-ups when a file was
// deleted or renamed.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTabOperations.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/PreferencesStore.h"

#include <QTimer>

using editortabs::isTabIndexInRange;

void CodeEditorView::connectTabStrip()
{
    connect(d->tabStrip, &EditorTabStrip::tabClicked, this, &CodeEditorView::selectTab);
    connect(d->tabStrip, &EditorTabStrip::tabCloseClicked, this, &CodeEditorView::closeTab);
    // The drag runs its own event loop: start it once the pressed tab view
    // has returned from its mouse event, since the drop may rebuild the strip.
    connect(d->tabStrip, &EditorTabStrip::tabDragStarted, this, [this](int index, EditorTabView* view) {
        const QPointer<EditorTabView> guard(view);
        QTimer::singleShot(0, this, [this, index, guard] {
            if (guard)
                beginTabDrag(index, guard);
        });
    });
    // Tabs may be dropped anywhere on the pane, the text included.
    setAcceptDrops(true);
    d->textView->viewport()->installEventFilter(this);
}

void CodeEditorView::rebuildTabStrip()
{
    if (!d->tabStrip)
        return;
    QList<EditorTabStrip::Entry> entries;
    for (const auto& tab : d->tabs) {
        if (isPristineUntitledTab(*tab)) {
            entries.append(EditorTabStrip::Entry {});
            continue;
        }
        const QString title = editorTabTitle(*tab);
        const EditorDocument& document = *tab->document;
        entries.append(
            EditorTabStrip::Entry {title, document.hasUrl() ? document.url().toLocalFile() : title});
    }
    d->tabStrip->setTabs(entries, d->tabs.activeIndex());
}

void CodeEditorView::removeTabAt(int index)
{
    if (d->tabs.size() == 1) {
        d->tabs.replace(0, makeUntitledEditorTab());
        d->tabs.setActiveIndex(0);
    } else {
        d->tabs.remove(index);
    }
    followShownDocuments();
}

void CodeEditorView::selectTabByOffset(int offset)
{
    const int count = int(d->tabs.size());
    if (count < 2)
        return;
    const std::optional<int> n = editortabs::steppedTabIndex(d->tabs.activeIndex(), offset, count);
    if (!n) {
        rebuildTabStrip();
        return;
    }
    if (*n == d->tabs.activeIndex()) {
        updateStatusText();
        return;
    }
    captureActiveTabState();
    d->tabs.setActiveIndex(*n);
    applyActiveTabState();
}

bool CodeEditorView::confirmCloseTab(const EditorTab& tab)
{
    const EditorDocument& document = *tab.document;
    // Input waiting for the text belongs to this tab alone: closing it loses
    // that input wherever else the document is shown.
    const bool inputWaiting = !tab.waitingInput.isEmpty();
    if (!document.isModified() && !inputWaiting)
        return true;
    if (!inputWaiting && d->delegate && d->delegate->isDocumentShownElsewhere(this, &document))
        return true;
    const QString name = document.hasUrl() ? document.fileName() : QStringLiteral("Untitled");
    const int answer = d->dialogs->askAlert(this, QStringLiteral("Close ") + name + QStringLiteral("?"),
        QStringLiteral("This tab has unsaved changes."), {QStringLiteral("Close"), QStringLiteral("Cancel")});
    return answer == 0;
}

void CodeEditorView::closeTab(int index)
{
    if (!isTabIndexInRange(index, int(d->tabs.size()))) {
        rebuildTabStrip();
        return;
    }
    captureActiveTabState();
    // The tab stays alive while asking, whatever the question's event loop does.
    const std::shared_ptr<EditorTab> tab = d->tabs[size_t(index)];
    if (!confirmCloseTab(*tab)) {
        rebuildTabStrip();
        return;
    }
    // The pane may have changed while the question was open.
    const std::optional<int> found = d->tabs.indexOf(tab);
    if (!found) {
        rebuildTabStrip();
        return;
    }
    removeTabAt(*found);
    applyActiveTabState();
    if (d->delegate)
        d->delegate->editorDidBecomeActive(this);
    if (window()->isVisible())
        d->textView->setFocus(Qt::OtherFocusReason);
}

void CodeEditorView::closeAllTabs()
{
    for (;;) {
        if (hasOnlyPristineUntitledTab())
            return;
        const size_t count = d->tabs.size();
        const std::shared_ptr<EditorTab> first = d->tabs.front();
        closeTab(0);
        // A last tab closed leaves one fresh tab: the count stays but the
        // tab changed, and the next pass stops on the pristine tab.
        if (d->tabs.size() < count || d->tabs.front() != first)
            continue;
        return;
    }
}

void CodeEditorView::resetToUntitledTab()
{
    d->tabs.assign({makeUntitledEditorTab()}, 0);
    followShownDocuments();
    applyActiveTabState();
}

std::shared_ptr<EditorTab> CodeEditorView::detachTab(int index)
{
    if (!isTabIndexInRange(index, int(d->tabs.size())) || isPristineUntitledTab(*d->tabs[size_t(index)]))
        return nullptr;
    captureActiveTabState();
    std::shared_ptr<EditorTab> tab = d->tabs[size_t(index)];
    removeTabAt(index);
    applyActiveTabState();
    return tab;
}

void CodeEditorView::closeTabsForDeletedFile(const QUrl& url)
{
    captureActiveTabState();
    bool changed = false;
    for (size_t i = 0; i < d->tabs.size();) {
        EditorDocument& document = *d->tabs[i]->document;
        if (!document.hasUrl() || !isSameFileURL(document.url(), url)) {
            ++i;
            continue;
        }
        if (document.hasUnsavedEdits() || !d->tabs[i]->waitingInput.isEmpty()) {
            // Closing would lose the only copy of the user's unsaved text.
            // The tab stays, its document marked as matching no file any
            // more, so that the text can be saved elsewhere (autosave leaves
            // the deleted file deleted).
            document.markFileVanished();
            ++i;
            continue;
        }
        const size_t before = d->tabs.size();
        removeTabAt(int(i));
        changed = true;
        if (d->tabs.size() == before)
            ++i; // the last tab became a fresh untitled one
    }
    if (changed)
        applyActiveTabState();
    else
        rebuildTabStrip();
}

void CodeEditorView::updateTabsForMovedFile(const QUrl& oldURL, const QUrl& newURL)
{
    if (d->tabs.empty())
        return;
    bool changed = false;
    for (const auto& tab : d->tabs) {
        EditorDocument& document = *tab->document;
        if (!document.hasUrl() || !isSameFileURL(document.url(), oldURL))
            continue;
        document.beginChanges();
        document.setUrl(newURL);
        document.setLanguage(languageModeForDocument(document, d->preferences));
        document.endChanges();
        changed = true;
    }
    if (!changed)
        return;
    applyColouringToActiveDocument();
    rebuildTabStrip();
    refreshHighlighting();
    updateStatusText();
    scheduleGitDiffRefresh(0);
}

void CodeEditorView::reorderTab(int source, int insertion)
{
    const int count = int(d->tabs.size());
    if (!isTabIndexInRange(source, count))
        return;
    const int target = editortabs::reorderTarget(source, insertion, count);
    if (target == source) {
        rebuildTabStrip();
        return;
    }
    d->tabs.move(source, target);
    rebuildTabStrip();
    if (d->delegate)
        d->delegate->editorStatusDidChange(this, d->statusText);
}

void CodeEditorView::insertMovedTab(std::shared_ptr<EditorTab> tab, std::optional<int> index)
{
    captureActiveTabState();
    if (hasOnlyPristineUntitledTab()) {
        d->tabs.replace(d->tabs.activeIndex(), std::move(tab));
    } else {
        const int count = int(d->tabs.size());
        const int at = std::clamp(index.value_or(count), 0, count);
        d->tabs.insert(at, std::move(tab));
        d->tabs.setActiveIndex(at);
    }
    followShownDocuments();
    applyActiveTabState();
    if (d->delegate)
        d->delegate->editorDidBecomeActive(this);
    if (window()->isVisible())
        d->textView->setFocus(Qt::OtherFocusReason);
}
