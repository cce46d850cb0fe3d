// Copy, cut and paste, with whole-line copies when nothing is selected.
#include "commands/EditingCommands.h"
#include "commands/EditingSupport.h"
#include "commands/WordScanning.h"

namespace editing
{

// Always ends the copied line with a line feed, so a last line without one still pastes as a whole
// line. For example, "a\nb" with the caret in "b" copies "b\n".
QString lineTextForCopy(qsizetype location, const TextBlocks& text)
{
    const TextRange line = lineRangeAtLocation(location, text);
    QString lineText = text.mid(line.location, line.length);
    if (!lineText.endsWith(QLatin1Char('\n')))
        lineText.append(QLatin1Char('\n'));
    return lineText;
}

// Clamps the location into the text first. For example, in "a\n" with location 2 the line is empty
// at the very end, so the range {1, 1} removes that final line feed and the line before it becomes
// last.
TextRange lineRangeForCut(qsizetype location, const TextBlocks& text)
{
    const qsizetype loc = clampToText(location, text);
    const TextRange line = lineRangeAtLocation(loc, text);
    // The empty last line after a final line feed: cutting it removes that
    // line feed.
    if (line.isEmpty() && loc == text.size() && loc >= 1 && text.at(loc - 1) == QLatin1Char('\n'))
        return {loc - 1, 1};
    return line;
}

EditPlan copy(const EditorState& state)
{
    EditPlan plan;
    const TextRange selection = state.clampedSelection();
    // A selection is copied verbatim and is not marked as a line copy, so pasting it inserts it at
    // the caret.
    if (!selection.isEmpty()) {
        plan.clipboard = ClipboardWrite {state.text.mid(selection.location, selection.length), false};
        return plan;
    }
    // Each line holding a cursor once, in text order.
    QString lines;
    qsizetype lastLineStart = -1;
    for (const qsizetype location : state.allCursorLocations()) {
        const qsizetype lineStart = lineRangeAtLocation(location, state.text).location;
        // Only the previous line start is compared. Skipping duplicates therefore depends on the
        // cursor locations arriving sorted, which keeps adjacent cursors on one line together.
        if (lineStart == lastLineStart)
            continue;
        lastLineStart = lineStart;
        lines += lineTextForCopy(location, state.text);
    }
    // The true flag marks a line copy, which paste uses to insert above the caret's line instead
    // of at the caret.
    plan.clipboard = ClipboardWrite {lines, true};
    return plan;
}

EditPlan cut(const EditorState& state)
{
    const TextRange selection = state.clampedSelection();
    if (!selection.isEmpty()) {
        EditPlan plan = EditPlan::replace(selection, QString());
        plan.clipboard = ClipboardWrite {state.text.mid(selection.location, selection.length), false};
        return plan;
    }
    if (state.usesCursorPath()) {
        QString lines;
        qsizetype lastLineStart = -1;
        // The clipboard text is built as a side effect of the per-cursor callback. The callback
        // must therefore run in text order, and the text is only assigned once editAtEveryCursor
        // has returned. A second cursor on an already-cut line is kept rather than cutting again.
        EditPlan plan = editAtEveryCursor(state, [&](qsizetype location) {
            const qsizetype lineStart = lineRangeAtLocation(location, state.text).location;
            if (lineStart == lastLineStart)
                return keepCursor(location);
            lastLineStart = lineStart;
            lines += lineTextForCopy(location, state.text);
            const TextRange range = lineRangeForCut(location, state.text);
            return CursorEdit {range, {}, range.location, false};
        });
        plan.clipboard = ClipboardWrite {lines, true};
        return plan;
    }
    const qsizetype caret = selection.location;
    const TextRange range = lineRangeForCut(caret, state.text);
    // An empty range occurs only when there is no line to remove. The plan then edits nothing, but
    // the clipboard is still written, with at least a line feed.
    EditPlan plan = range.isEmpty() ? EditPlan::none()
                                    : EditPlan::replace(range, QString(), TextRange {range.location, 0});
    plan.clipboard = ClipboardWrite {lineTextForCopy(caret, state.text), true};
    return plan;
}

EditPlan insertText(const EditorState& state, const QString& text)
{
    if (state.usesCursorPath()) {
        return editAtEveryCursor(state, [&](qsizetype location) {
            return CursorEdit {{location, 0}, text, {}, false};
        });
    }
    return EditPlan::replace(state.clampedSelection(), text);
}

// A line copy pasted at a bare caret goes in at the start of the caret's line, and the caret lands
// after the inserted lines. For example, in "x\ny" with the caret in "y" and clipboard "a\n", the
// result is "x\na\ny" with the caret at 4, the start of "y". Selections, multiple cursors and
// plain copies fall back to an ordinary insert.
EditPlan paste(const EditorState& state, const QString& clipboardText, bool isLineCopy)
{
    const TextRange selection = state.clampedSelection();
    if (state.usesCursorPath() || !selection.isEmpty() || !isLineCopy)
        return insertText(state, clipboardText);
    QString lines = clipboardText;
    if (!lines.endsWith(QLatin1Char('\n')))
        lines.append(QLatin1Char('\n'));
    const qsizetype lineStart = lineRangeAtLocation(selection.location, state.text).location;
    return EditPlan::replace({lineStart, 0}, lines, TextRange {lineStart + lines.size(), 0});
}

} // namespace editing
