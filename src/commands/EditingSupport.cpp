// Shared pieces of the editing commands: per-cursor batches and line blocks.
#include "commands/EditingSupport.h"

#include "commands/WordScanning.h"

namespace editing
{

// allCursorLocations yields unique ascending locations that include the caret. Exactly one record
// is marked primary, and any isPrimary set by makeEdit is overwritten.
EditPlan editAtEveryCursor(const EditorState& state, const std::function<CursorEdit(qsizetype)>& makeEdit)
{
    const qsizetype primary = state.primaryLocation();
    QList<CursorEdit> edits;
    for (const qsizetype location : state.allCursorLocations()) {
        CursorEdit edit = makeEdit(location);
        edit.isPrimary = location == primary;
        edits.append(edit);
    }
    return EditPlan::cursorEdits(edits, primary);
}

QString LineBlock::joined(const QStringList& newLines) const
{
    QString text = newLines.join(QLatin1Char('\n'));
    if (endsWithBreak)
        text.append(QLatin1Char('\n'));
    return text;
}

LineBlock lineBlock(const EditorState& state)
{
    const TextRange selection = state.clampedSelection();
    const TextRange first = lineRangeAtLocation(selection.location, state.text);
    // end() - 1 is the last unit inside the selection, so a selection ending right after a line
    // feed does not pull in the next line.
    const TextRange last = selection.isEmpty() ? first : lineRangeAtLocation(selection.end() - 1, state.text);
    LineBlock block;
    block.range = {first.location, last.end() - first.location};
    const QString blockText = state.text.mid(block.range.location, block.range.length);
    block.endsWithBreak = blockText.endsWith(QLatin1Char('\n'));
    // Splitting text that ends in a line feed leaves an empty last piece. Removing it and
    // recording endsWithBreak lets joined restore the break exactly.
    block.lines = blockText.split(QLatin1Char('\n'));
    if (block.endsWithBreak)
        block.lines.removeLast();
    return block;
}

EditPlan replaceBlock(const LineBlock& block, const QStringList& newLines)
{
    const QString newText = block.joined(newLines);
    return EditPlan::replace(block.range, newText, TextRange {block.range.location, newText.size()});
}

} // namespace editing
