// The pane's tab operations; see PaneTabOperations.h.
#include "editor/pane/PaneTabOperations.h"

#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "editor/pane/EditorTabStrip.h"
#include "editor/pane/LanguageSelection.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/pane/TabIndexArithmetic.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "text/StandardizedPaths.h"

#include <algorithm>

using editortabs::isTabIndexInRange;

// Only references are kept, so the pane, view, tab list and preferences must outlive this object.
PaneTabOperations::PaneTabOperations(
    Host& pane, TollveraTextView& textView, EditorTabList& tabs, PreferencesStore& preferences)
    : pane(pane)
    , textView(textView)
    , tabs(tabs)
    , preferences(preferences)
{
}

// Entries follow the tab list's order. A pristine untitled tab gets an empty entry. Any other tab
// gets its title and its local file path, or its title twice when the document has no URL.
void PaneTabOperations::rebuildTabStrip()
{
    if (!pane.tabStrip())
        return;
    QList<EditorTabStrip::Entry> entries;
    for (const auto& tab : tabs) {
        if (isPristineUntitledTab(*tab)) {
            entries.append(EditorTabStrip::Entry {});
            continue;
        }
        const QString title = editorTabTitle(*tab);
        const EditorDocument& document = *tab->document();
        entries.append(
            EditorTabStrip::Entry {title, document.hasUrl() ? document.url().toLocalFile() : title});
    }
    pane.tabStrip()->setTabs(entries, tabs.activeIndex());
}

// The tab list is never left empty: removing the only tab replaces it with a fresh untitled tab.
// Callers must apply the active tab's state afterwards.
void PaneTabOperations::removeTabAt(int index)
{
    if (tabs.size() == 1) {
        tabs.replace(0, makeUntitledEditorTab());
        tabs.setActiveIndex(0);
    } else {
        tabs.remove(index);
    }
}

// Capture, then switch, then apply: the outgoing tab's selection and scroll are saved before the
// active index changes. When no step is possible, the strip is redrawn. When the step lands on the
// same tab, only the status text is refreshed.
void PaneTabOperations::selectTabByOffset(int offset)
{
    const int count = int(tabs.size());
    if (count < 2)
        return;
    const std::optional<int> n = editortabs::steppedTabIndex(tabs.activeIndex(), offset, count);
    if (!n) {
        rebuildTabStrip();
        return;
    }
    if (*n == tabs.activeIndex()) {
        pane.updateStatusText();
        return;
    }
    pane.captureActiveTabState();
    tabs.setActiveIndex(*n);
    pane.applyActiveTabState();
}

// No question is asked when the document is unmodified and no input is waiting. It is also skipped
// when the document is modified but shown in another pane, because its text survives there. Answer
// 0 is the first button, "Close".
bool PaneTabOperations::confirmCloseTab(const EditorTab& tab)
{
    const EditorDocument& document = *tab.document();
    // Input waiting for the text belongs to this tab alone: closing it loses
    // that input wherever else the document is shown.
    const bool inputWaiting = !tab.waitingInput.isEmpty();
    if (!document.isModified() && !inputWaiting)
        return true;
    if (!inputWaiting && pane.delegate() && pane.delegate()->isDocumentShownElsewhere(pane.self(), &document))
        return true;
    const QString name = document.hasUrl() ? document.fileName() : QStringLiteral("Untitled");
    const int answer = pane.dialogs().askAlert(&pane.paneWidget(),
        QStringLiteral("Close ") + name + QStringLiteral("?"),
        QStringLiteral("This tab has unsaved changes."), {QStringLiteral("Close"), QStringLiteral("Cancel")});
    return answer == 0;
}

// For a bad index, the strip is only redrawn, bringing it back in line with the tab list.
void PaneTabOperations::closeTab(int index)
{
    if (!isTabIndexInRange(index, int(tabs.size()))) {
        rebuildTabStrip();
        return;
    }
    pane.captureActiveTabState();
    // The tab stays alive while asking, whatever the question's event loop does.
    const std::shared_ptr<EditorTab> tab = tabs[size_t(index)];
    if (!confirmCloseTab(*tab)) {
        rebuildTabStrip();
        return;
    }
    // The pane may have changed while the question was open.
    const std::optional<int> found = tabs.indexOf(tab);
    if (!found) {
        rebuildTabStrip();
        return;
    }
    removeTabAt(*found);
    pane.applyActiveTabState();
    // After the tab is gone, the delegate is told this pane is active again.
    if (pane.delegate())
        pane.delegate()->editorDidBecomeActive(pane.self());
    // Focus is moved only while the window is visible.
    if (pane.paneWidget().window()->isVisible())
        textView.setFocus(Qt::OtherFocusReason);
}

// Closes the first tab until only the pristine untitled tab remains. For tabs A and B, the first
// pass removes A (count 2 to 1). The next pass closes B, which becomes untitled (count stays 1,
// front changes). The third pass stops. A refused close changes neither the count nor the front
// tab, so the loop ends.
void PaneTabOperations::closeAllTabs()
{
    for (;;) {
        if (pane.hasOnlyPristineUntitledTab())
            return;
        const size_t count = tabs.size();
        const std::shared_ptr<EditorTab> first = tabs.front();
        closeTab(0);
        // A last tab closed leaves one fresh tab: the count stays but the
        // tab changed, and the next pass stops on the pristine tab.
        if (tabs.size() < count || tabs.front() != first)
            continue;
        return;
    }
}

// All tabs are dropped without any question about unsaved text.
void PaneTabOperations::resetToUntitledTab()
{
    tabs.assign({makeUntitledEditorTab()}, 0);
    pane.applyActiveTabState();
}

// State is captured first so the tab carries its selection and scroll with it. Removing the pane's
// only tab leaves a fresh untitled tab behind.
std::shared_ptr<EditorTab> PaneTabOperations::detachTab(int index)
{
    if (!isTabIndexInRange(index, int(tabs.size())) || isPristineUntitledTab(*tabs[size_t(index)]))
        return nullptr;
    pane.captureActiveTabState();
    std::shared_ptr<EditorTab> tab = tabs[size_t(index)];
    removeTabAt(index);
    pane.applyActiveTabState();
    return tab;
}

// i advances only past a kept tab. After a removal, the next tab slides into slot i. For example,
// with tabs X, D and Y, where only D shows the deleted file, i stays at 1 and Y is checked next.
void PaneTabOperations::closeTabsForDeletedFile(const QUrl& url)
{
    pane.captureActiveTabState();
    bool changed = false;
    for (size_t i = 0; i < tabs.size();) {
        EditorDocument& document = *tabs[i]->document();
        if (!document.hasUrl() || !isSameFileURL(document.url(), url)) {
            ++i;
            continue;
        }
        if (document.hasUnsavedEdits() || !tabs[i]->waitingInput.isEmpty()) {
            // Closing would lose the only copy of the user's unsaved text.
            // The tab stays, its document marked as matching no file any
            // more, so that the text can be saved elsewhere (autosave leaves
            // the deleted file deleted).
            document.markFileVanished();
            ++i;
            continue;
        }
        const size_t before = tabs.size();
        removeTabAt(int(i));
        changed = true;
        if (tabs.size() == before)
            ++i; // the last tab became a fresh untitled one
    }
    // Applying the active tab's state also covers the strip; without removals, only the strip is
    // redrawn.
    if (changed)
        pane.applyActiveTabState();
    else
        rebuildTabStrip();
}

// A document shown in several tabs is updated only once, since after setUrl it no longer matches
// oldURL. Its language is chosen again for the new name. The highlighting, strip and status
// refresh below run once, and only if some document moved.
void PaneTabOperations::updateTabsForMovedFile(const QUrl& oldURL, const QUrl& newURL)
{
    if (tabs.empty())
        return;
    bool changed = false;
    for (const auto& tab : tabs) {
        EditorDocument& document = *tab->document();
        if (!document.hasUrl() || !isSameFileURL(document.url(), oldURL))
            continue;
        document.beginChanges();
        document.setUrl(newURL);
        document.setLanguage(languageModeForDocument(document, preferences));
        document.endChanges();
        changed = true;
    }
    if (!changed)
        return;
    pane.applyColouringToActiveDocument();
    rebuildTabStrip();
    pane.refreshHighlighting();
    pane.updateStatusText();
    pane.scheduleGitDiffRefresh(0);
}

// insertion is a position between tabs, turned into a target index by reorderTarget. A move to the
// same place only redraws the strip.
void PaneTabOperations::reorderTab(int source, int insertion)
{
    const int count = int(tabs.size());
    if (!isTabIndexInRange(source, count))
        return;
    const int target = editortabs::reorderTarget(source, insertion, count);
    if (target == source) {
        rebuildTabStrip();
        return;
    }
    tabs.move(source, target);
    rebuildTabStrip();
    if (pane.delegate())
        pane.delegate()->editorStatusDidChange(pane.self(), pane.statusText(), EditorStatusKind::routine);
}

// A moved tab replaces the pane's lone pristine untitled tab instead of sitting beside it.
// Otherwise it is inserted at the index clamped to 0 through count (appended when none is given)
// and made active. The outgoing tab's state is captured first.
void PaneTabOperations::insertMovedTab(std::shared_ptr<EditorTab> tab, std::optional<int> index)
{
    pane.captureActiveTabState();
    if (pane.hasOnlyPristineUntitledTab()) {
        tabs.replace(tabs.activeIndex(), std::move(tab));
    } else {
        const int count = int(tabs.size());
        const int at = std::clamp(index.value_or(count), 0, count);
        tabs.insert(at, std::move(tab));
        tabs.setActiveIndex(at);
    }
    pane.applyActiveTabState();
    if (pane.delegate())
        pane.delegate()->editorDidBecomeActive(pane.self());
    if (pane.paneWidget().window()->isVisible())
        textView.setFocus(Qt::OtherFocusReason);
}
