// Cursor movement and backward erasing.
#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/WordScanning.h"
#include "text/GraphemeClusters.h"

namespace editing
{

namespace
{

// Moves every cursor (secondary cursors, no selection) or the caret to
// `target` of its location. With secondary cursors and a selection the
// cursors are dropped and only the caret moves.
EditPlan moveEach(const EditorState& state, const std::function<qsizetype(qsizetype)>& target)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            CursorEdit edit = keepCursor(location);
            edit.cursorAfterLocation = target(location);
            return edit;
        });
    }
    return EditPlan::select({target(state.primaryLocation()), 0}, state.hasSecondaryCursors());
}

// The unit count to erase before `location`: the whole user-perceived
// character before it (a surrogate pair, a base with its marks, a family
// joined by zero-width joiners), so no half of one is left behind.
qsizetype unitsBefore(qsizetype location, const TextBlocks& text)
{
    return location - graphemes::previousBoundary(text, location);
}

EditPlan eraseRangeBefore(const EditorState& state, const std::function<TextRange(qsizetype)>& rangeBefore)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            const TextRange range = rangeBefore(location);
            return CursorEdit {range, {}, range.location, false};
        });
    }
    const TextRange range = rangeBefore(state.primaryLocation());
    if (range.isEmpty()) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    return EditPlan::replace(range, QString());
}

} // namespace

TextRange widenedToWholeCharacters(TextRange range, const TextBlocks& text)
{
    const TextRange clamped = range.clamped(text.size());
    const qsizetype start = graphemes::nearestBoundary(text, clamped.location, false);
    const qsizetype end = graphemes::nearestBoundary(text, clamped.end(), true);
    return {start, end - start};
}

EditPlan moveCursor(const EditorState& state, qint64 offset)
{
    return moveEach(state, [&](qsizetype location) {
        const qsizetype target = clampToText(saturatingAdd(location, offset), state.text);
        // Stepping into a user-perceived character goes on to its far side.
        return offset == 0 ? target : graphemes::nearestBoundary(state.text, target, offset > 0);
    });
}

EditPlan skipWord(const EditorState& state, bool forward)
{
    // The word rule judges units; a stop inside a character (a joiner is no
    // word character) goes on to the character's edge.
    return moveEach(state, [&](qsizetype location) {
        return graphemes::nearestBoundary(
            state.text, locationAfterSkippingWord(location, forward, state.text), forward);
    });
}

EditPlan moveToLineBoundary(const EditorState& state, bool begin)
{
    const auto target = [&](qsizetype location) {
        const TextRange line = lineRangeAtLocation(location, state.text);
        return begin ? lineContentStart(line, state.text) : lineContentEnd(line, state.text);
    };
    // Unlike the other moves, a line boundary keeps every cursor even when
    // there is a selection: each cursor goes to its own line's boundary and
    // the selection collapses at the caret's.
    if (state.hasSecondaryCursors()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            CursorEdit edit = keepCursor(location);
            edit.cursorAfterLocation = target(location);
            return edit;
        });
    }
    return moveEach(state, target);
}

EditPlan setCursor(const EditorState& state, qint64 cursor)
{
    const qsizetype target = cursor < 0 ? state.text.size() : clampToText(cursor, state.text);
    EditPlan plan = EditPlan::select({target, 0}, true);
    plan.scrollsToSelection = true;
    return plan;
}

EditPlan selectAll(const EditorState& state)
{
    return EditPlan::select({0, state.text.size()}, true);
}

EditPlan erase(const EditorState& state)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            const qsizetype count = unitsBefore(location, state.text);
            return CursorEdit {{location - count, count}, {}, location - count, false};
        });
    }
    const TextRange selection = state.clampedSelection();
    if (!selection.isEmpty())
        return EditPlan::replace(widenedToWholeCharacters(selection, state.text), QString());
    const qsizetype count = unitsBefore(selection.location, state.text);
    if (count == 0) {
        EditPlan plan;
        plan.clearsSecondaryCursors = state.hasSecondaryCursors();
        return plan;
    }
    return EditPlan::replace({selection.location - count, count}, QString());
}

EditPlan eraseWord(const EditorState& state)
{
    return eraseRangeBefore(state, [&](qsizetype location) {
        return widenedToWholeCharacters(subwordRangeBeforeLocation(location, state.text), state.text);
    });
}

EditPlan eraseFullWord(const EditorState& state)
{
    return eraseRangeBefore(state, [&](qsizetype location) {
        return widenedToWholeCharacters(wordsRangeBeforeLocation(1, location, state.text), state.text);
    });
}

} // namespace editing
