// Applying a replace-all to a document: every replacement lands in one
// change of the text storage and one undo step of its own (never joined with
// typing), so one undo restores the old text and selection.
#pragma once

#include "editor/find/FindOperations.h"
#include "text/ScatteredEdits.h"
#include "text/TextBlocks.h"
#include "text/TextStorageLineIndex.h"

#include <optional>
#include <vector>

class EditorDocument;

namespace findreplace
{

// The edits (in text order) folded into one edit over the stretch from the
// first to the end of the last; nothing for no edits. Only that stretch of
// the text is read.
std::optional<FindReplaceEdit> combinedEdit(const TextBlocks& text, const QList<FindReplaceEdit>& edits);

struct ReplaceAllApplied {
    TextRange editedRange; // in the new text
    TextRange selection; // the old selection clamped into the new text
};

// Applies `edits` (from replaceAll over the document's current text) and
// records the undo step with the selection and secondary cursors around it;
// marks the document modified. The caller keeps its own edit pipeline from
// recording the change a second time.
std::optional<ReplaceAllApplied> applyReplaceAll(EditorDocument& document,
    const QList<FindReplaceEdit>& edits, TextRange selectionBefore,
    const std::vector<qsizetype>& cursorsBefore, const std::vector<qsizetype>& cursorsAfter);

// A replace-all worked out away from the GUI thread from a copy of the
// text: its edits, kept compactly, the whole new text (its kept runs sharing
// the old text's buffers) and its line starts.
struct PreparedReplaceAll {
    FindResult result = FindResult::noMatch;
    ScatteredEdits edits;
    TextBlocks newText;
    TextStorageLineIndex lineStarts;
};
// Runs on any thread.
PreparedReplaceAll prepareReplaceAll(const QString& text, const FindQuery& query, const QString& replacement);
// The same over a text in blocks: a query whose matches stay within lines
// is matched a run of lines at a time, so no whole copy of the text is
// made; any other query is matched in the whole text, assembled once.
PreparedReplaceAll prepareReplaceAll(
    const TextBlocks& text, const FindQuery& query, const QString& replacement);

// applyReplaceAll for a prepared replace-all of the document's current
// text: the new text is swapped in whole, with no work per unit or line
// (its line starts are taken over), and the undo step keeps the old one.
std::optional<ReplaceAllApplied> applyPreparedReplaceAll(EditorDocument& document,
    PreparedReplaceAll& prepared, TextRange selectionBefore, const std::vector<qsizetype>& cursorsBefore,
    const std::vector<qsizetype>& cursorsAfter);

} // namespace findreplace
