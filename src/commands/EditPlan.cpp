// Applying edit plans to editor snapshots.
#include "commands/EditPlan.h"

#include <algorithm>

// Passing -1 as the primary location with length 0 means no location is dropped, because a clamped
// location is never negative. The caret therefore stays in the list, and a secondary cursor
// sitting on it merges into the same single entry.
QList<qsizetype> EditorState::allCursorLocations() const
{
    QList<qsizetype> locations = secondaryCursors;
    locations.append(primaryLocation());
    return normalizedCursorLocations(locations, text.size(), -1, 0);
}

// This plan only selects. Secondary cursors survive unless clearCursors is set, and applyPlan
// clamps the range to the text.
EditPlan EditPlan::select(TextRange range, bool clearCursors)
{
    EditPlan plan;
    plan.kind = Kind::Select;
    plan.range = range;
    plan.clearsSecondaryCursors = clearCursors;
    return plan;
}

// A Replace plan always drops the secondary cursors, because it edits at the caret alone. Without
// selectionAfter, applyPlan puts the caret right after the inserted text.
EditPlan EditPlan::replace(TextRange range, const QString& text, std::optional<TextRange> selectionAfter)
{
    EditPlan plan;
    plan.kind = Kind::Replace;
    plan.clearsSecondaryCursors = true;
    plan.range = range;
    plan.replacement = text;
    plan.selectionAfter = selectionAfter;
    return plan;
}

// clearsSecondaryCursors stays false because applyCursorEdits rebuilds the cursors from the edits
// themselves.
EditPlan EditPlan::cursorEdits(QList<CursorEdit> edits, qsizetype primaryLocation)
{
    EditPlan plan;
    plan.kind = Kind::CursorEdits;
    plan.edits = std::move(edits);
    plan.primaryLocation = primaryLocation;
    return plan;
}

// Each location is clamped into 0 ... textLength, and any that lands on a collapsed primary caret
// is dropped; a primary selection of nonzero length keeps every location. Example: {7, 2, 99, 2}
// with textLength 10, primary 7 and length 0 gives {2, 10}.
QList<qsizetype> normalizedCursorLocations(const QList<qsizetype>& locations, qsizetype textLength,
    qsizetype primaryLocation, qsizetype primaryLength)
{
    // Sort first and drop neighbours: thousands of cursors stay cheap.
    QList<qsizetype> result;
    result.reserve(locations.size());
    for (const qsizetype location : locations) {
        const qsizetype clamped = std::clamp<qsizetype>(location, 0, textLength);
        if (primaryLength != 0 || clamped != primaryLocation)
            result.append(clamped);
    }
    std::sort(result.begin(), result.end());
    // std::unique removes only adjacent repeats, so it works only after the sort.
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

std::optional<CursorEditOutcome> applyCursorEdits(
    const TextBlocks& text, QList<CursorEdit> edits, qsizetype primaryLocation, qsizetype primaryLength)
{
    // Clamping first means the sort and the overlap check see the ranges that will actually be
    // replaced.
    for (CursorEdit& edit : edits)
        edit.range = edit.range.clamped(text.size());
    // Edits are sorted by start, then by length, so the shortest edit at a location (an insertion,
    // for example) comes first. The sort is stable, so equal edits keep their batch order.
    std::stable_sort(edits.begin(), edits.end(), [](const CursorEdit& a, const CursorEdit& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                    : a.range.length < b.range.length;
    });
    QList<CursorEdit> kept;
    qsizetype lastEnd = 0;
    // An edit is kept only if it starts at or after the end of the last kept edit; an overlapping
    // later edit is dropped whole. Example: with [2,5) kept, an edit at [4,6) is skipped because 4
    // < 5.
    for (const CursorEdit& edit : edits) {
        if (edit.range.location < lastEnd)
            continue;
        kept.append(edit);
        lastEnd = edit.range.end();
    }
    if (kept.isEmpty())
        return std::nullopt;

    CursorEditOutcome outcome;
    outcome.text = text;
    outcome.primaryLocation = primaryLocation;
    outcome.primaryLength = primaryLength;
    QList<qsizetype> secondaries;
    qsizetype delta = 0;
    qsizetype changedStart = -1;
    qsizetype changedEnd = 0;
    // Edits run in ascending order, and delta is the sum of the length changes so far. It maps
    // each old-text location to its place in the text being rewritten. Example: erasing one unit
    // at 3 and one at 8 replaces at 3, then at 8 - 1 = 7.
    for (const CursorEdit& edit : kept) {
        const qsizetype location = edit.range.location + delta;
        const qsizetype replacementLength = edit.replacement.size();
        // Only edits that remove or insert text widen the changed span; pure cursor moves do not.
        // changedStart and changedEnd stay in old-text coordinates.
        if (edit.range.length > 0 || replacementLength > 0) {
            if (changedStart < 0)
                changedStart = edit.range.location;
            changedEnd = edit.range.end();
        }
        outcome.text.replace(location, edit.range.length, edit.replacement);
        const qsizetype change = replacementLength - edit.range.length;
        // The cursor is first taken in old coordinates, by default just after the replacement.
        // Negatives are raised to 0, then it is shifted by the earlier changes only and capped at
        // the new end. This edit's own change joins delta afterwards.
        qsizetype cursor = edit.cursorAfterLocation.value_or(edit.range.location + replacementLength);
        cursor = std::min<qsizetype>(std::max<qsizetype>(cursor, 0) + delta, outcome.text.size());
        delta += change;
        // The primary edit collapses any primary selection to a caret. Without a primary edit, the
        // primary location and length passed in stand.
        if (edit.isPrimary) {
            outcome.primaryLocation = cursor;
            outcome.primaryLength = 0;
        } else {
            secondaries.append(cursor);
        }
    }
    outcome.secondaryCursors = normalizedCursorLocations(
        secondaries, outcome.text.size(), outcome.primaryLocation, outcome.primaryLength);
    outcome.changesText = changedStart >= 0;
    if (outcome.changesText) {
        outcome.changedRange = {changedStart, changedEnd - changedStart};
        // Every change lies inside the span, so the new text of it starts at changedStart and is
        // the old length plus the net change long. Example: old span 3..9 with delta -2 gives 4
        // units from 3.
        outcome.changedReplacement = outcome.text.mid(changedStart, changedEnd - changedStart + delta);
    }
    return outcome;
}

void applyPlan(EditorState& state, const EditPlan& plan)
{
    // This is done before the kind is handled, so a Select or Replace plan never keeps the old
    // secondary cursors.
    if (plan.clearsSecondaryCursors)
        state.secondaryCursors.clear();
    switch (plan.kind) {
    case EditPlan::Kind::None:
        break;
    case EditPlan::Kind::Select:
        state.selection = plan.range.clamped(state.text.size());
        break;
    case EditPlan::Kind::Replace: {
        // The range is clamped against the text before the replacement, and the selection against
        // the text after it.
        const TextRange range = plan.range.clamped(state.text.size());
        state.text.replace(range.location, range.length, plan.replacement);
        state.selection
            = plan.selectionAfter.value_or(TextRange {range.location + plan.replacement.size(), 0})
                  .clamped(state.text.size());
        break;
    }
    case EditPlan::Kind::CursorEdits: {
        const std::optional<CursorEditOutcome> outcome
            = applyCursorEdits(state.text, plan.edits, plan.primaryLocation, 0);
        if (!outcome)
            break;
        state.text = outcome->text;
        state.selection
            = TextRange {outcome->primaryLocation, outcome->primaryLength}.clamped(state.text.size());
        state.secondaryCursors = outcome->secondaryCursors;
        break;
    }
    }
}
