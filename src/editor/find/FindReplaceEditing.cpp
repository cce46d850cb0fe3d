// Replace-all as one storage change and one undo step (see FindReplaceEditing.h).
#include "editor/find/FindReplaceEditing.h"

#include "editor/document/EditorDocument.h"
#include "text/TextStorage.h"
#include "text/Utf8.h"

#include <utility>

namespace findreplace
{

std::optional<FindReplaceEdit> combinedEdit(const TextBlocks& text, const QList<FindReplaceEdit>& edits)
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

namespace
{

ScatteredEdits scatteredEditsOf(const QList<FindReplaceEdit>& edits)
{
    ScatteredEdits scattered;
    for (const FindReplaceEdit& edit : edits)
        scattered.append(edit.range.location, edit.range.length, edit.text);
    return scattered;
}

// The kept sequences of `replaced` (positions from `covered`'s start) that
// no edit removes, where they are once the edits are made.
std::vector<Utf8InvalidSequence> sequencesKeptBetween(
    const std::vector<Utf8InvalidSequence>& replaced, TextRange covered, const ScatteredEdits& edits)
{
    // Both lists ascend, so one walk over the edits serves them all.
    std::vector<Utf8InvalidSequence> kept;
    ScatteredEdits::Reader reader(edits);
    ScatteredEdits::Edit edit;
    bool pending = reader.next(edit);
    qsizetype delta = 0;
    for (const Utf8InvalidSequence& sequence : replaced) {
        const qsizetype position = covered.location + sequence.position;
        for (; pending && edit.location + edit.removed <= position; pending = reader.next(edit))
            delta += edit.inserted.size() - edit.removed;
        if (!pending || edit.location > position)
            kept.push_back({position + delta - covered.location, sequence.bytes});
    }
    return kept;
}

// Replaces edit.range with edit.text (the `edits` folded into one) as one
// undo step; with `whole`, edit covers the whole text and `whole` is the new
// text with its line starts: it is swapped in and the old text with its line
// starts goes into the undo step, both taken, not copied.
struct WholeText {
    TextBlocks& text;
    TextStorageLineIndex& lineStarts;
};

ReplaceAllApplied applyCombinedEdit(EditorDocument& document, const ScatteredEdits& edits,
    const FindReplaceEdit& edit, const std::optional<WholeText>& whole, TextRange selectionBefore,
    const std::vector<qsizetype>& cursorsBefore, const std::vector<qsizetype>& cursorsAfter)
{
    const TextRange before = selectionBefore.clamped(document.textStorage().length());
    EditorUndoSnapshot snapshot;
    snapshot.replacementRange = edit.range;
    if (!whole) {
        snapshot.replacedText = document.textStorage().textIn(edit.range);
        snapshot.insertedText = edit.text;
    }
    snapshot.beforeSelection = before;
    snapshot.beforeSecondaryCursorLocations = cursorsBefore;
    snapshot.beforeIsModified = document.isModified();
    snapshot.afterIsModified = true;

    // Inside the caller's edit, when it opened one, whose undo step this is.
    EditorDocument::Edit opened(
        document, {before, cursorsBefore}, nullptr, EditorDocument::UndoRecording::byCaller);
    TextStorage& storage = opened.text();
    const TextRange covered = storage.editRange(edit.range);
    snapshot.replacedInvalidUtf8 = document.invalidUtf8In(covered);
    // The one replace covers the text between the matches too: the kept
    // sequences there stay, moved by the edits before them.
    snapshot.insertedInvalidUtf8 = sequencesKeptBetween(snapshot.replacedInvalidUtf8, covered, edits);
    storage.beginBatch();
    TextRange replaced = covered;
    if (whole) {
        storage.exchangeText(whole->text, whole->lineStarts);
        snapshot.swappedText = std::exchange(whole->text, TextBlocks());
        snapshot.swappedLineStarts = std::move(whole->lineStarts);
        snapshot.swapsWholeText = true;
    } else {
        replaced = storage.replace(edit.range, edit.text);
    }
    const qsizetype insertedLength = whole ? storage.length() : edit.text.size();
    document.restoreInvalidUtf8(replaced.location, snapshot.insertedInvalidUtf8);
    storage.endBatch();

    const TextRange after = before.clamped(storage.length());
    snapshot.replacementRange = replaced;
    snapshot.afterSelection = after;
    snapshot.afterSecondaryCursorLocations = cursorsAfter;
    document.undoHistory().recordSnapshot(std::move(snapshot), true, false);
    document.setModified(true);
    opened.end({after, cursorsAfter});
    return ReplaceAllApplied {{replaced.location, insertedLength}, after};
}

} // namespace

std::optional<ReplaceAllApplied> applyReplaceAll(EditorDocument& document,
    const QList<FindReplaceEdit>& edits, TextRange selectionBefore,
    const std::vector<qsizetype>& cursorsBefore, const std::vector<qsizetype>& cursorsAfter)
{
    // One replace of the covering stretch: one move of the text's tail and one
    // snapshot, however many matches there are.
    std::optional<FindReplaceEdit> edit = combinedEdit(document.textStorage().text(), edits);
    if (!edit)
        return std::nullopt;
    return applyCombinedEdit(
        document, scatteredEditsOf(edits), *edit, std::nullopt, selectionBefore, cursorsBefore, cursorsAfter);
}

namespace
{

// How many units of whole lines are matched at once.
constexpr qsizetype kReplaceWindowLength = qsizetype(1) << 18;

// The matches of `query` anywhere in `whole`, into `prepared`.
void findEditsInWhole(
    PreparedReplaceAll& prepared, const QString& whole, const FindQuery& query, const QString& replacement)
{
    ReplaceAllOutcome outcome = replaceAll(whole, query, replacement);
    prepared.result = outcome.result;
    if (outcome.result == FindResult::found)
        prepared.edits = scatteredEditsOf(outcome.edits);
}

// The new text made from `text` and the edits found in it, sharing its
// buffers, and the new line starts.
void makeNewText(PreparedReplaceAll& prepared, const TextBlocks& text)
{
    if (prepared.result != FindResult::found || prepared.edits.isEmpty()) {
        prepared.edits = ScatteredEdits();
        return;
    }
    prepared.edits.squeeze();
    prepared.newText = text.edited(prepared.edits);
    ScatteredEdits::lineStartsAfter(text, prepared.edits, prepared.lineStarts);
}

} // namespace

PreparedReplaceAll prepareReplaceAll(const QString& text, const FindQuery& query, const QString& replacement)
{
    PreparedReplaceAll prepared;
    findEditsInWhole(prepared, text, query, replacement);
    makeNewText(prepared, TextBlocks(text));
    return prepared;
}

PreparedReplaceAll prepareReplaceAll(
    const TextBlocks& text, const FindQuery& query, const QString& replacement)
{
    PreparedReplaceAll prepared;
    const std::optional<FindResult> result = replaceAllInLineWindows(text, query, replacement,
        kReplaceWindowLength, [&](qsizetype, QStringView, const QList<FindReplaceEdit>& edits) {
            for (const FindReplaceEdit& edit : edits)
                prepared.edits.append(edit.range.location, edit.range.length, edit.text);
        });
    if (result) {
        prepared.result = *result;
    } else {
        // The new text shares the blocks' buffers, not the copy searched.
        prepared.edits = ScatteredEdits();
        findEditsInWhole(prepared, text.toString(), query, replacement);
    }
    makeNewText(prepared, text);
    return prepared;
}

std::optional<ReplaceAllApplied> applyPreparedReplaceAll(EditorDocument& document,
    PreparedReplaceAll& prepared, TextRange selectionBefore, const std::vector<qsizetype>& cursorsBefore,
    const std::vector<qsizetype>& cursorsAfter)
{
    if (prepared.result != FindResult::found || prepared.edits.isEmpty())
        return std::nullopt;
    // The new text and its line starts are taken, not copied.
    const FindReplaceEdit edit {{0, document.textStorage().length()}, QString()};
    return applyCombinedEdit(document, prepared.edits, edit,
        WholeText {prepared.newText, prepared.lineStarts}, selectionBefore, cursorsBefore, cursorsAfter);
}

} // namespace findreplace
