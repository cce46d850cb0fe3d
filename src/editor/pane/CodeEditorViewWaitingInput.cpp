// Input given to a tab whose text is still being read (a restored session's
// large file): each tab's WaitingInputQueue keeps it, and it is carried out
// through the ordinary key path once the text is there, so that nothing typed
// is lost. Here the pane decides which tab is waiting and shows each such tab
// while its input is replayed.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/TollveraTextView.h"

#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

bool CodeEditorView::keepKeyUntilTextArrives(const QKeyEvent* event)
{
    if (!activeDocument().isLoading()) {
        // Input kept earlier goes first (its text arrived while this pane
        // was not told, say between a tab's move and its showing).
        if (!activeTab().waitingInput.isEmpty())
            applyInputWaitingForText(&activeDocument());
        return false;
    }
    const std::optional<QStringList> commands
        = d->commandDispatcher ? d->commandDispatcher->boundCommandNames(event) : std::nullopt;
    return keepInActiveTab([&](WaitingInputQueue& queue) { return queue.keepKey(*event, commands); });
}

bool CodeEditorView::keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event)
{
    if (!activeDocument().isLoading())
        return false;
    return keepInActiveTab([event](WaitingInputQueue& queue) { return queue.keepInputMethodCommit(*event); });
}

bool CodeEditorView::keepPasteUntilTextArrives(const std::optional<QString>& text)
{
    if (!activeDocument().isLoading())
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
        d->tabs.begin(), d->tabs.end(), [](const auto& tab) { return !tab->waitingInput.isEmpty(); });
}

void CodeEditorView::applyInputWaitingForText(EditorDocument* document)
{
    if (!document || document->isLoading())
        return;
    std::vector<std::shared_ptr<EditorTab>> waiting;
    for (const auto& tab : d->tabs)
        if (tab->document().get() == document && !tab->waitingInput.isEmpty())
            waiting.push_back(tab);
    if (waiting.empty())
        return;

    const std::shared_ptr<EditorTab> shown = d->tabs.active();
    if (document->loadFailure()) {
        // The file could not be read: what was typed goes into an empty
        // untitled document in the same tab, where it is plainly unsaved
        // text of its own, never over the file.
        for (const auto& tab : waiting) {
            d->tabs.replaceDocument(
                *d->tabs.indexOf(tab), std::make_shared<EditorDocument>(QUrl(), QString()));
            tab->language = LanguageMode::plainText();
            tab->marker.reset();
            tab->secondaryCursorLocations.clear();
            tab->selectedWordOccurrences.reset();
            tab->selectedRange = {};
            tab->scrollOrigin = {};
        }
    }

    for (const auto& tab : waiting) {
        const std::optional<int> index = d->tabs.indexOf(tab);
        if (!index)
            continue; // a replayed key closed or moved it
        if (tab != d->tabs.active()) {
            captureActiveTabState();
            d->tabs.setActiveIndex(*index);
        }
        // Shown afresh: at the tab's own selection, over the text now there.
        applyActiveTabState();
        const QPointer<CodeEditorView> self(this);
        tab->waitingInput.replay({
            [&] { return self && d->tabs.activeIndex() < int(d->tabs.size()) && d->tabs.active() == tab; },
            [this](QEvent& event) { QCoreApplication::sendEvent(d->textView, &event); },
            [this](const QMimeData& clipboard) {
                d->clipboardForReplayedPaste = &clipboard;
                paste();
                d->clipboardForReplayedPaste = nullptr;
            },
        });
        if (!self)
            return;
    }

    // Back to the tab that was shown, when it is still here.
    const std::optional<int> back = d->tabs.indexOf(shown);
    if (back && *back != d->tabs.activeIndex()) {
        captureActiveTabState();
        d->tabs.setActiveIndex(*back);
        applyActiveTabState();
    } else {
        rebuildTabStrip();
    }
    if (document->loadFailure() && d->delegate)
        d->delegate->editorStatusDidChange(this,
            QStringLiteral("Could not open ") + document->fileName() + QStringLiteral(": ")
                + *document->loadFailure(),
            EditorStatusKind::notice);
}
