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

// Replaces edit.range with edit.text (the `edits` folded into one) as one
// undo step; with `whole`, edit covers the whole text and `whole` is the new
// text with its line starts: it is swapped in and the old text with its line
// starts goes into the undo step, both taken, not copied.
struct WholeText {
    TextBlocks& text;
    TextStorageLineIndex& lineStarts;
};

ReplaceAllApplied applyCombinedEdit(EditorDocument& document, const QList<FindReplaceEdit>& edits,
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

    TextStorage& storage = document.textStorage();
    const TextRange covered = storage.editRange(edit.range);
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
        document, edits, *edit, std::nullopt, selectionBefore, cursorsBefore, cursorsAfter);
}

PreparedReplaceAll prepareReplaceAll(const QString& text, const FindQuery& query, const QString& replacement)
{
    PreparedReplaceAll prepared;
    ReplaceAllOutcome outcome = replaceAll(text, query, replacement);
    prepared.result = outcome.result;
    if (outcome.result != FindResult::found || outcome.edits.isEmpty())
        return prepared;
    prepared.edits = std::move(outcome.edits);
    QString newText = applyEdits(text, prepared.edits);
    prepared.lineStarts.reset(TextStorage::lineStartsOf(newText));
    prepared.newText = TextBlocks(std::move(newText));
    return prepared;
}

namespace
{

// How many units of whole lines are matched at once, and about how long each
// piece of the new text is (cut at the end of a run, so never inside a
// surrogate pair or a CR LF).
constexpr qsizetype kReplaceWindowLength = qsizetype(1) << 18;
constexpr qsizetype kNewTextPieceLength = qsizetype(1) << 22;

} // namespace

PreparedReplaceAll prepareReplaceAll(
    const TextBlocks& text, const FindQuery& query, const QString& replacement)
{
    PreparedReplaceAll prepared;
    QList<QString> pieces;
    QString piece;
    const std::optional<FindResult> result
        = replaceAllInLineWindows(text, query, replacement, kReplaceWindowLength,
            [&](qsizetype windowStart, QStringView window, const QList<FindReplaceEdit>& edits) {
                qsizetype kept = 0;
                for (const FindReplaceEdit& edit : edits) {
                    const qsizetype at = edit.range.location - windowStart;
                    piece.append(window.sliced(kept, at - kept));
                    piece.append(edit.text);
                    kept = at + edit.range.length;
                }
                piece.append(window.sliced(kept));
                prepared.edits.append(edits);
                if (piece.size() >= kNewTextPieceLength)
                    pieces.append(std::exchange(piece, QString()));
            });
    if (!result)
        return prepareReplaceAll(text.toString(), query, replacement);
    prepared.result = *result;
    if (*result != FindResult::found) {
        prepared.edits.clear();
        return prepared;
    }
    if (!piece.isEmpty())
        pieces.append(std::move(piece));
    prepared.newText = TextBlocks(pieces);
    pieces.clear();
    prepared.lineStarts.reset(TextStorage::lineStartsOf(prepared.newText));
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
