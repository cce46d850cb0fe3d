// The editing commands as pure functions: each reads a snapshot of the
// editor and returns the plan of its change. Where the editor has secondary
// cursors and no selection a plan edits at every cursor in one batch;
// otherwise it edits once at the caret. Highlighted word occurrences are
// turned into cursors by the caller before a command runs.
#pragma once

#include "commands/EditPlan.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

namespace editing
{

// User-perceived characters are never split: a range whose ends fall inside
// one (a surrogate pair, a base with its marks, a joined emoji) is widened to
// the whole character.
TextRange widenedToWholeCharacters(TextRange range, const TextBlocks& text);

// An indent unit of `tabWidth` spaces; the width is kept to 1 ... 256 so a
// broken settings value cannot ask for gigabytes of blanks.
qsizetype indentWidth(qint64 tabWidth);

// Cursor movement.
EditPlan moveCursor(const EditorState& state, qint64 offset);
EditPlan skipWord(const EditorState& state, bool forward);
EditPlan moveToLineBoundary(const EditorState& state, bool begin);
EditPlan setCursor(const EditorState& state, qint64 cursor);
EditPlan selectAll(const EditorState& state);

// Erasing backwards: one character, the sub-word, or the whole word before
// each cursor.
EditPlan erase(const EditorState& state);
EditPlan eraseWord(const EditorState& state);
EditPlan eraseFullWord(const EditorState& state);

// Line editing.
QString newLineText(qsizetype location, const TextBlocks& text, const QString& languageId, qint64 tabWidth);
EditPlan newLine(const EditorState& state, const QString& languageId, qint64 tabWidth);
EditPlan indent(const EditorState& state, qint64 tabWidth);
EditPlan unindent(const EditorState& state, qint64 tabWidth);
std::optional<TextRange> unindentRange(
    qsizetype lineStart, qsizetype lineLength, qsizetype width, const TextBlocks& text);
CursorEdit duplicateLineEdit(qsizetype location, const TextBlocks& text, QSet<qsizetype>& handledLineStarts);
EditPlan duplicate(const EditorState& state);

// Comments and sorting over the lines the selection touches.
std::optional<QString> matchingCommentPrefix(QStringView line, const QStringList& prefixes);
EditPlan comment(const EditorState& state, const QStringList& lineComments);
EditPlan sortLines(const EditorState& state);

// Clipboard. A copy or cut without a selection takes whole lines and is
// marked as a line copy, which paste puts above the caret's line.
QString lineTextForCopy(qsizetype location, const TextBlocks& text);
TextRange lineRangeForCut(qsizetype location, const TextBlocks& text);
EditPlan copy(const EditorState& state);
EditPlan cut(const EditorState& state);
// Paste after highlighted occurrences had their chance.
EditPlan paste(const EditorState& state, const QString& clipboardText, bool isLineCopy);
// Inserts a text at every cursor (with secondary cursors and no selection)
// or in place of the selection.
EditPlan insertText(const EditorState& state, const QString& text);

// Letter case.
enum class CaseMode { Upper, Lower, Capitalise };
QString changedCase(const QString& text, CaseMode mode);
QString camelCasedText(const QString& text, bool capitalizeFirst);
EditPlan camelCase(const EditorState& state, qint64 words, bool capitalizeFirst);
EditPlan changeCharacterCase(const EditorState& state, CaseMode mode);
EditPlan changePreviousWordCase(const EditorState& state, CaseMode mode);
EditPlan changeWordCase(const EditorState& state, CaseMode mode);

// Strip, timestamp and the marker.
CursorEdit stripSpacesEdit(qsizetype location, const TextBlocks& text, qsizetype lowerBound);
CursorEdit stripEdit(qsizetype location, const TextBlocks& text);
EditPlan strip(const EditorState& state);
QString timestampText(const QDateTime& date);
// The selection from the marker to the caret; none without a marker.
std::optional<TextRange> rangeFromMarker(const EditorState& state);

} // namespace editing
