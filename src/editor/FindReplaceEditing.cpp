// Replace-all as one storage change and one undo step (see FindReplaceEditing.h).
#include "editor/FindReplaceEditing.h"

#include "editor/EditorDocument.h"

namespace findreplace
{

std::optional<FindReplaceEdit> combinedEdit(QStringView text, const QList<FindReplaceEdit>& edits)
{
    if (edits.isEmpty())
        return std::nullopt;
    const qsizetype start = std::clamp<qsizetype>(edits.first().range.location, 0, text.size());
    const qsizetype end = std::clamp<qsizetype>(edits.last().range.end(), start, text.size());
    QList<FindReplaceEdit> shifted;
    shifted.reserve(edits.size());
    for (const FindReplaceEdit& edit : edits)
        shifted.append({{edit.range.location - start, edit.range.length}, edit.text});
    return FindReplaceEdit {{start, end - start}, applyEdits(text.mid(start, end - start), shifted)};
}

std::optional<ReplaceAllApplied> applyReplaceAll(EditorDocument& document,
    const QList<FindReplaceEdit>& edits, TextRange selectionBefore,
    const std::vector<qsizetype>& cursorsBefore, const std::vector<qsizetype>& cursorsAfter)
{
    // One replace of the covering stretch: one move of the text's tail and one
    // snapshot, however many matches there are.
    const std::optional<FindReplaceEdit> edit = combinedEdit(document.text(), edits);
    if (!edit)
        return std::nullopt;
    const TextRange before = selectionBefore.clamped(document.text().size());
    EditorUndoSnapshot snapshot;
    snapshot.replacementRange = edit->range;
    snapshot.replacedText = document.text().mid(edit->range.location, edit->range.length);
    snapshot.insertedText = edit->text;
    snapshot.beforeSelection = before;
    snapshot.beforeSecondaryCursorLocations = cursorsBefore;
    snapshot.beforeIsModified = document.isModified();
    snapshot.afterIsModified = true;

    TextStorage& storage = document.textStorage();
    const TextRange covered = storage.editRange(edit->range);
    snapshot.replacedInvalidUtf8 = document.invalidUtf8In(covered);
    // The one replace covers the text between the matches too: the kept
    // sequences there stay, moved by the edits before them.
    // Both lists ascend, so one walk over the matches serves them all.
    qsizetype delta = 0;
    auto match = edits.cbegin();
    for (const Utf8InvalidSequence& sequence : snapshot.replacedInvalidUtf8) {
        const qsizetype position = covered.location + sequence.position;
        for (; match != edits.cend() && match->range.end() <= position; ++match)
            delta += match->text.size() - match->range.length;
        const bool replacedByMatch = match != edits.cend() && match->range.location <= position;
        if (!replacedByMatch)
            snapshot.insertedInvalidUtf8.push_back({position + delta - covered.location, sequence.bytes});
    }
    storage.beginBatch();
    const TextRange replaced = storage.replace(edit->range, edit->text);
    document.restoreInvalidUtf8(replaced.location, snapshot.insertedInvalidUtf8);
    storage.endBatch();

    const TextRange after = before.clamped(storage.length());
    snapshot.replacementRange = replaced;
    snapshot.afterSelection = after;
    snapshot.afterSecondaryCursorLocations = cursorsAfter;
    document.undoHistory().recordSnapshot(std::move(snapshot), true, false);
    document.setModified(true);
    return ReplaceAllApplied {{replaced.location, edit->text.size()}, after};
}

} // namespace findreplace
