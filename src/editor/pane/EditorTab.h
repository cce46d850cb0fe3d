// One pane's view of a document: the language that colours it and the view
// state saved while the tab is not shown (selection, scroll origin, marker,
// extra cursors, highlighted word occurrences). Tabs are reference counted
// (std::shared_ptr) and move intact between panes.
#pragma once

#include "editor/document/EditorDocument.h"
#include "editor/pane/SelectedWordOccurrences.h"
#include "highlighting/TextRange.h"
#include "settings/LanguageMode.h"

#include <QPointF>

class QEvent;
class QMimeData;

#include <memory>
#include <optional>
#include <vector>

// One thing the user did in a tab whose text was still being read: a key
// press or an input-method commit (a copy of the event), or a paste with the
// clipboard as it was then.
struct InputWaitingForText {
    std::shared_ptr<const QEvent> event;
    std::shared_ptr<const QMimeData> pastedClipboard;
};

struct EditorTab {
    std::shared_ptr<EditorDocument> document;
    LanguageMode language;
    std::optional<qsizetype> marker;
    TextRange selectedRange;
    QPointF scrollOrigin; // only its vertical component is restored
    std::vector<qsizetype> secondaryCursorLocations;
    std::optional<SelectedWordOccurrences> selectedWordOccurrences;
    bool isSearchResults = false;
    // What the user typed while the document's text was still being read, in
    // order; carried out as ordinary edits once the text arrives. Unsaved
    // changes of the tab until then.
    std::vector<InputWaitingForText> inputWaitingForText;
};

// A tab on a new untitled, empty document in plain text, with the new-tab
// defaults.
std::shared_ptr<EditorTab> makeUntitledEditorTab(EditorUndoHistory::Clock clock = {});

// A new tab with the new-tab defaults on `document`.
std::shared_ptr<EditorTab> makeEditorTab(
    std::shared_ptr<EditorDocument> document, const LanguageMode& language);

// A tab standing for "no file": no URL, empty text, not modified.
bool isPristineUntitledTab(const EditorTab& tab);

// "No File" for a pristine tab; else the file name, or "Untitled", followed
// by "*" when the document is modified or input waits for its text.
QString editorTabTitle(const EditorTab& tab);
