// Input given to a tab whose text is still being read (a restored session's
// large file): each tab's WaitingInputQueue keeps it, and it is carried out
// through the ordinary key path once the text is there, so that nothing typed
// is lost. Here the pane decides which tab is waiting and shows each such tab
// while its input is replayed.
#include "editor/pane/CodeEditorView.h"

#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/TollveraTextView.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

bool CodeEditorView::keepKeyUntilTextArrives(const QKeyEvent* event)
{
    if (!activeDocument().isLoading) {
        // Input kept earlier goes first (its text arrived while this pane
        // was not told, say between a tab's move and its showing).
        if (!activeTab().waitingInput.isEmpty())
            applyInputWaitingForText(&activeDocument());
        return false;
    }
    const std::optional<QStringList> commands
        = commandDispatcher ? commandDispatcher->boundCommandNames(event) : std::nullopt;
    return keepInActiveTab([&](WaitingInputQueue& queue) { return queue.keepKey(*event, commands); });
}

bool CodeEditorView::keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event)
{
    if (!activeDocument().isLoading)
        return false;
    return keepInActiveTab([event](WaitingInputQueue& queue) { return queue.keepInputMethodCommit(*event); });
}

bool CodeEditorView::keepPasteUntilTextArrives(const std::optional<QString>& text)
{
    if (!activeDocument().isLoading)
        return false;
    return keepInActiveTab([&text](WaitingInputQueue& queue) {
        queue.keepPaste(text);
        return true;
    });
}

bool CodeEditorView::keepInActiveTab(const std::function<bool(WaitingInputQueue&)>& keep)
{
    WaitingInputQueue& queue = activeTab().waitingInput;
    const bool wasEmpty = queue.isEmpty();
    if (!keep(queue))
        return false;
    // The first kept input marks the tab as holding unsaved changes.
    if (wasEmpty)
        rebuildTabStrip();
    return true;
}

bool CodeEditorView::hasInputWaitingForText() const
{
    return std::any_of(
        tabs.begin(), tabs.end(), [](const auto& tab) { return !tab->waitingInput.isEmpty(); });
}

void CodeEditorView::applyInputWaitingForText(EditorDocument* document)
{
    if (!document || document->isLoading)
        return;
    std::vector<std::shared_ptr<EditorTab>> waiting;
    for (const auto& tab : tabs)
        if (tab->document.get() == document && !tab->waitingInput.isEmpty())
            waiting.push_back(tab);
    if (waiting.empty())
        return;

    const std::shared_ptr<EditorTab> shown = tabs[size_t(activeTabIndex)];
    if (document->loadFailure) {
        // The file could not be read: what was typed goes into an empty
        // untitled document in the same tab, where it is plainly unsaved
        // text of its own, never over the file.
        for (const auto& tab : waiting) {
            tab->document = std::make_shared<EditorDocument>(QUrl(), QString());
            tab->language = LanguageMode::plainText();
            tab->marker.reset();
            tab->secondaryCursorLocations.clear();
            tab->selectedWordOccurrences.reset();
            tab->selectedRange = {};
            tab->scrollOrigin = {};
        }
    }

    for (const auto& tab : waiting) {
        const auto index = std::find(tabs.begin(), tabs.end(), tab);
        if (index == tabs.end())
            continue; // a replayed key closed or moved it
        if (tab != tabs[size_t(activeTabIndex)]) {
            captureActiveTabState();
            activeTabIndex = int(index - tabs.begin());
        }
        // Shown afresh: at the tab's own selection, over the text now there.
        applyActiveTabState();
        const QPointer<CodeEditorView> self(this);
        tab->waitingInput.replay({
            [&] { return self && activeTabIndex < int(tabs.size()) && tabs[size_t(activeTabIndex)] == tab; },
            [this](QEvent& event) { QCoreApplication::sendEvent(textView, &event); },
            [this](const QMimeData& clipboard) {
                clipboardForReplayedPaste = &clipboard;
                paste();
                clipboardForReplayedPaste = nullptr;
            },
        });
        if (!self)
            return;
    }

    // Back to the tab that was shown, when it is still here.
    const auto back = std::find(tabs.begin(), tabs.end(), shown);
    if (back != tabs.end() && int(back - tabs.begin()) != activeTabIndex) {
        captureActiveTabState();
        activeTabIndex = int(back - tabs.begin());
        applyActiveTabState();
    } else {
        rebuildTabStrip();
    }
    if (document->loadFailure && delegate)
        delegate->editorStatusDidChange(this,
            QStringLiteral("Could not open ") + document->fileName() + QStringLiteral(": ")
                + *document->loadFailure);
}
