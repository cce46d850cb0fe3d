// The editor pane's secondary cursors: keeping them normalised, adding and
// removing them, and changing the text at every cursor as one undo step.
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorView_p.h"

#include "editor/view/EditorLineNumberGutterView.h"
#include "editor/view/TollveraTextView.h"
#include "text/GraphemeClusters.h"
#include "text/TextStorage.h"

#include <algorithm>

std::vector<qsizetype> CodeEditorView::allCursorLocations() const
{
    return ::allCursorLocations(
        d->textView->selectedRange().location, activeTab().secondaryCursorLocations, d->textView->length());
}

void CodeEditorView::setSecondaryCursorLocations(const std::vector<qsizetype>& locations)
{
    // The selection is clamped to the current length before it is passed in, so normalising drops
    // or adjusts cursors against a range that really exists; the tab's stored list and the text
    // view's copy are then set to the same normalised vector.
    const TextRange selection = d->textView->selectedRange().clamped(d->textView->length());
    activeTab().secondaryCursorLocations
        = normalizedCursorLocations(locations, d->textView->length(), selection);
    d->textView->setSecondaryCursorLocations(activeTab().secondaryCursorLocations);
    d->textView->viewport()->update();
    updateStatusText();
}

void CodeEditorView::clearSecondaryCursors()
{
    // Returning early when both the tab and the view already hold no cursors skips a needless
    // viewport repaint.
    if (activeTab().secondaryCursorLocations.empty() && d->textView->secondaryCursorLocations().empty())
        return;
    activeTab().secondaryCursorLocations.clear();
    d->textView->setSecondaryCursorLocations({});
    d->textView->viewport()->update();
}

void CodeEditorView::toggleSecondaryCursor(qsizetype index)
{
    // Any toggle ends the selected-word-occurrences mode, since the cursor set is no longer the
    // one it produced.
    activeTab().selectedWordOccurrences.reset();
    const TextBlocks& text = shownText();
    // A cursor inside a user-perceived character would split it at the next
    // keystroke; it stands before the character instead.
    const qsizetype target
        = graphemes::nearestBoundary(text, std::clamp<qsizetype>(index, 0, text.size()), false);
    const TextRange selection = d->textView->selectedRange().clamped(text.size());
    // A non-empty selection collapses to its start, so the caret becomes a plain cursor beside the
    // secondary ones.
    if (!selection.isEmpty())
        d->textView->setSelectedRange({selection.location, 0});
    // Toggling at the caret itself only collapses the selection; the caret is never added as a
    // secondary cursor.
    if (target == selection.location)
        return;
    std::vector<qsizetype> cursors = activeTab().secondaryCursorLocations;
    // A cursor already at the target is removed, otherwise one is added: with cursors {4, 10},
    // target 10 leaves {4} and target 7 gives {4, 10, 7}.
    const auto found = std::find(cursors.begin(), cursors.end(), target);
    if (found != cursors.end())
        cursors.erase(found);
    else
        cursors.push_back(target);
    setSecondaryCursorLocations(cursors);
}

void CodeEditorView::applyMultiCursorEdits(
    std::vector<ResolvedMultiCursorEdit> edits, qsizetype primaryLocation, qsizetype primaryLength)
{
    // While the document is still loading, the edits are dropped and the cursors stay where they
    // were.
    if (isActiveDocumentLoading())
        return;
    const TextBlocks& text = shownText();
    const TextRange before = TextRange {primaryLocation, primaryLength}.clamped(text.size());
    const std::optional<MultiCursorEditPlan> plan = planMultiCursorEdits(text, std::move(edits), before);
    // An empty plan means nothing is changed and the cursors are not moved.
    if (!plan)
        return;
    EditorDocument& document = activeDocument();
    // The cursors as they were before the edit are recorded with the edit, so undo can restore
    // them.
    const std::vector<qsizetype> beforeCursors
        = normalizedCursorLocations(activeTab().secondaryCursorLocations, text.size(), before);
    // One batch of the storage, one edit of the document: one undo step.
    // Edits that change nothing only place the cursors.
    std::optional<EditorDocument::Edit> edit;
    if (!plan->replacements.empty()) {
        edit.emplace(document, EditorSelections {before, beforeCursors}, d->textView);
        TextStorage& storage = edit->text();
        storage.beginBatch();
        for (const MultiCursorEditPlan::Replacement& replacement : plan->replacements)
            storage.replace(replacement.range, replacement.replacement);
        storage.endBatch();
    }
    // The plan's selection is clamped to the new length, because the replacements may have
    // shortened the text.
    d->textView->setSelectedRange(plan->primarySelection.clamped(d->textView->length()));
    // The cursors of the plan go in first, so that the after-edit
    // bookkeeping keeps them rather than the storage's shifted ones.
    activeTab().secondaryCursorLocations = plan->secondaryCursors;
    if (edit)
        edit->end({plan->primarySelection, plan->secondaryCursors});
    // Setting the cursors again after the edit ends normalises them against the new caret and
    // repaints the view.
    setSecondaryCursorLocations(plan->secondaryCursors);
    d->textView->scrollRangeToVisible(d->textView->selectedRange());
}

bool CodeEditorView::insertTextAtAllCursors(
    const QString& text, std::optional<TextRange> replacementRange, bool useSelection)
{
    // Replacing the selected word occurrences comes first; when it takes the text, the
    // multi-cursor path is not used.
    if ((useSelection || !replacementRange) && d->occurrences.replaceSelectedWordOccurrences(text))
        return true;
    const TextRange range
        = (useSelection || !replacementRange) ? d->textView->selectedRange() : *replacementRange;
    if (activeTab().secondaryCursorLocations.empty())
        return false;
    const TextRange clamped = range.clamped(d->textView->length());
    // A non-empty range ends multi-cursor mode, and false lets the caller insert normally.
    if (!clamped.isEmpty()) {
        clearSecondaryCursors();
        return false;
    }
    std::vector<ResolvedMultiCursorEdit> edits;
    for (const qsizetype location : allCursorLocations())
        edits.push_back({{location, 0}, text, std::nullopt, location == clamped.location});
    applyMultiCursorEdits(std::move(edits), clamped.location, 0);
    return true;
}

bool CodeEditorView::eraseAtAllCursors()
{
    if (activeTab().secondaryCursorLocations.empty())
        return false;
    const TextRange selection = d->textView->selectedRange().clamped(d->textView->length());
    if (!selection.isEmpty()) {
        clearSecondaryCursors();
        return false;
    }
    const TextBlocks& text = shownText();
    std::vector<ResolvedMultiCursorEdit> edits;
    for (const qsizetype location : allCursorLocations()) {
        const TextRange erased = erasedRangeBeforeCursor(location, text);
        // The flag marks the erase whose end is the caret, since that edit's start becomes the new
        // caret position.
        edits.push_back({erased, QString(), erased.location, erased.end() == selection.location});
    }
    applyMultiCursorEdits(std::move(edits), selection.location, 0);
    return true;
}

namespace
{

// The shared frame of the cursor moves: the caret and every secondary
// cursor go to `target` of their location.
template <typename Target> bool moveEveryCursor(CodeEditorView& pane, Target target)
{
    // False without secondary cursors lets the caller perform its ordinary single-caret move.
    if (pane.activeTab().secondaryCursorLocations.empty())
        return false;
    const qsizetype length = pane.textView()->length();
    const TextRange selection = pane.textView()->selectedRange().clamped(length);
    if (!selection.isEmpty()) {
        pane.clearSecondaryCursors();
        return false;
    }
    std::vector<qsizetype> moved;
    for (const qsizetype location : pane.activeTab().secondaryCursorLocations)
        moved.push_back(std::clamp<qsizetype>(target(location), 0, length));
    const qsizetype primary = std::clamp<qsizetype>(target(selection.location), 0, length);
    // The caret moves before the cursors are set, so their normalisation is done against the
    // caret's new position.
    pane.textView()->setSelectedRange({primary, 0});
    pane.setSecondaryCursorLocations(moved);
    pane.textView()->scrollRangeToVisible({primary, 0});
    return true;
}

} // namespace

bool CodeEditorView::moveAllCursors(qsizetype offset)
{
    const TextBlocks& text = shownText();
    // The lambda captures the shown text by reference; it is only used within this call.
    return moveEveryCursor(
        *this, [&](qsizetype location) { return movedCursorLocation(location, offset, text); });
}

bool CodeEditorView::moveAllCursorsToLineBoundary(bool toLineStart)
{
    const TextBlocks& text = shownText();
    return moveEveryCursor(
        *this, [&](qsizetype location) { return lineContentBoundary(location, text, toLineStart); });
}
