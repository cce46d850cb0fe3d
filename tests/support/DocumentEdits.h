// Changes a document's text in tests as the editor does: inside an edit
// (EditorDocument::Edit), the one way to the text to change.
#pragma once

#include "editor/document/EditorDocument.h"
#include "text/TextStorage.h"

#include <utility>

namespace testsupport
{

// `range` replaced by `text` as one edit from a caret at the range's start
// to a caret after the new text; the range actually replaced.
inline TextRange editText(
    EditorDocument& document, TextRange range, const QString& text, const QObject* origin = nullptr)
{
    const TextRange before = range.clamped(document.textStorage().length());
    EditorDocument::Edit edit(document, {{before.location, 0}, {}}, origin);
    const TextRange replaced = edit.text().replace(range, text);
    edit.end({{replaced.location + text.size(), 0}, {}});
    return replaced;
}

// Runs `change` on the text to change, inside one edit recorded as
// `recording` says.
template <typename Change>
void changeText(EditorDocument& document, Change&& change,
    EditorDocument::UndoRecording recording = EditorDocument::UndoRecording::fromChanges)
{
    EditorDocument::Edit edit(document, {}, nullptr, recording);
    std::forward<Change>(change)(edit.text());
}

} // namespace testsupport
