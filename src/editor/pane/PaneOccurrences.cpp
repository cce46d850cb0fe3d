// The editor pane's word occurrences; see PaneOccurrences.h.
#include "editor/pane/PaneOccurrences.h"

#include "editor/find/WordOccurrences.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/MultiCursorEditing.h"
#include "editor/view/TollveraTextView.h"

#include <algorithm>
#include <cstdlib>

PaneOccurrences::PaneOccurrences(Host& pane, TollveraTextView& textView)
    : pane(pane)
    , textView(textView)
{
}

// Gathers every selection of the view, clamped to its length, drops empty ones (plain carets) and
// sorts them by location, then by length; duplicates are kept. findSelectedWordOccurrences
// compares this list with the stored occurrences.
std::vector<TextRange> PaneOccurrences::nonEmptySelectedRanges() const
{
    const qsizetype length = textView.length();
    std::vector<TextRange> ranges;
    for (const TextRange& range : textView.selectedRanges()) {
        const TextRange clamped = range.clamped(length);
        if (!clamped.isEmpty())
            ranges.push_back(clamped);
    }
    std::sort(ranges.begin(), ranges.end(), [](const TextRange& a, const TextRange& b) {
        return a.location != b.location ? a.location < b.location : a.length < b.length;
    });
    return ranges;
}

// A non-empty selection that is exactly one whole word is used as it stands; any other selection
// gives the word at its start, which is empty when no word is there.
TextRange PaneOccurrences::wordRangeForSelection(const TextBlocks& text) const
{
    const TextRange selection = textView.selectedRange().clamped(text.size());
    if (!selection.isEmpty() && words::isWholeWordRange(selection, text))
        return selection;
    return words::wordRangeAtLocation(selection.location, text);
}

// The tab's stored occurrences count only while, revalidated against the shown text, they are
// exactly the view's non-empty selections in any order. The revalidated record is stored back.
// Otherwise the record is cleared, so the next command starts from a fresh word.
std::optional<SelectedWordOccurrences> PaneOccurrences::findSelectedWordOccurrences()
{
    EditorTab& tab = pane.activeTab();
    std::optional<SelectedWordOccurrences> current
        = words::revalidatedWordOccurrences(tab.selectedWordOccurrences, pane.shownText());
    if (current && words::rangesEqualIgnoringOrder(current->ranges, nonEmptySelectedRanges())) {
        tab.selectedWordOccurrences = current;
        return current;
    }
    tab.selectedWordOccurrences.reset();
    return std::nullopt;
}

void PaneOccurrences::selectWord()
{
    pane.clearSecondaryCursors();
    const TextBlocks& text = pane.shownText();
    SelectedWordOccurrences occurrences;
    // A later press adds the next occurrence after the last one added. It searches from there to
    // the text end, then wraps to the span before it; ranges already selected are passed so that
    // none is added twice.
    if (std::optional<SelectedWordOccurrences> current = findSelectedWordOccurrences()) {
        occurrences = std::move(*current);
        const qsizetype start = std::clamp<qsizetype>(
            occurrences.ranges.empty() ? 0 : occurrences.ranges.back().end(), 0, text.size());
        std::optional<TextRange> next = words::nextWholeWordOccurrence(
            occurrences.word, {start, text.size() - start}, occurrences.ranges, text);
        // With start 0 the wrapped span {0, 0} would be empty, so it is not searched. For example,
        // a last range ending at 40 in a text of 100 units searches {40, 60}, then {0, 40}.
        if (!next && start >= 1)
            next = words::nextWholeWordOccurrence(occurrences.word, {0, start}, occurrences.ranges, text);
        if (next)
            occurrences.ranges.push_back(*next);
    } else {
        const TextRange word = wordRangeForSelection(text);
        // No word at the selection: nothing changes beyond the cleared secondary cursors.
        if (word.length < 1)
            return;
        // A first press selects only the word itself.
        occurrences = {text.mid(word.location, word.length), {word}};
    }
    pane.activeTab().selectedWordOccurrences = occurrences;
    // The first occurrence is the tab's selected range, while the view scrolls to the one just
    // added.
    pane.activeTab().selectedRange = occurrences.ranges.front();
    pane.selectRanges({occurrences.ranges.begin(), occurrences.ranges.end()});
    textView.scrollRangeToVisible(occurrences.ranges.back());
}

void PaneOccurrences::selectWordAll()
{
    pane.clearSecondaryCursors();
    const TextBlocks& text = pane.shownText();
    // Taken before the selection changes, so the scroll lands near where the user was.
    const qsizetype caret = std::clamp<qsizetype>(textView.selectedRange().location, 0, text.size());
    QString word;
    if (std::optional<SelectedWordOccurrences> current = findSelectedWordOccurrences()) {
        word = current->word;
    } else {
        const TextRange range = wordRangeForSelection(text);
        if (range.isEmpty())
            return;
        word = text.mid(range.location, range.length);
    }
    std::vector<TextRange> all = words::allWholeWordOccurrences(word, text);
    if (all.empty())
        return;
    pane.activeTab().selectedWordOccurrences = SelectedWordOccurrences {word, all};
    pane.activeTab().selectedRange = all.front();
    pane.selectRanges({all.begin(), all.end()});
    // Of equally near occurrences the earlier one wins: min_element keeps the first.
    const auto nearest
        = std::min_element(all.begin(), all.end(), [caret](const TextRange& a, const TextRange& b) {
              // For example, with the caret at 10 and occurrences at 4 and 16, both lie 6 away and
              // the one at 4 is shown.
              return std::llabs(a.location - caret) < std::llabs(b.location - caret);
          });
    textView.scrollRangeToVisible(*nearest);
}

bool PaneOccurrences::convertOccurrencesToCursors(int direction)
{
    // Direction 1 puts a cursor at each occurrence's end and -1 at its start; any other value does
    // nothing and reports false.
    if (direction != 1 && direction != -1)
        return false;
    const std::optional<SelectedWordOccurrences> current = findSelectedWordOccurrences();
    if (!current)
        return false;
    std::vector<qsizetype> locations;
    for (const TextRange& range : current->ranges)
        locations.push_back(direction > 0 ? range.end() : range.location);
    pane.activeTab().selectedWordOccurrences.reset();
    // The first occurrence's position becomes the caret and the others become secondary cursors.
    // The record is dropped because the selections it matched are gone.
    textView.setSelectedRange({locations.front(), 0});
    pane.setSecondaryCursorLocations({locations.begin() + 1, locations.end()});
    textView.scrollRangeToVisible({locations.front(), 0});
    return true;
}

bool PaneOccurrences::replaceSelectedWordOccurrences(const QString& text)
{
    const std::optional<SelectedWordOccurrences> current = findSelectedWordOccurrences();
    if (!current)
        return false;
    const TextRange selection = textView.selectedRange().clamped(textView.length());
    // The occurrence starting where the view's selection starts is the primary one, else the first
    // occurrence. Each occurrence becomes `text` with its cursor right after it.
    const auto primary = std::find_if(current->ranges.begin(), current->ranges.end(),
        [&](const TextRange& range) { return range.location == selection.location; });
    const TextRange primaryRange = primary != current->ranges.end() ? *primary : current->ranges.front();
    pane.activeTab().selectedWordOccurrences.reset();
    std::vector<ResolvedMultiCursorEdit> edits;
    for (const TextRange& range : current->ranges)
        edits.push_back({range, text, std::nullopt, range.location == primaryRange.location});
    pane.applyMultiCursorEdits(std::move(edits), primaryRange.location, selection.length);
    return true;
}
