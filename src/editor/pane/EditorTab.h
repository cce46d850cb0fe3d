// One pane's view of a document: the document's language (kept in step with
// it) and the view
// state saved while the tab is not shown (selection, scroll origin, marker,
// extra cursors, highlighted word occurrences), and the input kept while its
// text is still being read. Tabs are reference counted (std::shared_ptr) and
// move intact between panes. The document is set when the tab is made; once
// the tab is in a pane's list only that list may change it
// (EditorTabList::replaceDocument), so that the pane always hears which
// document it shows. For the same reason a tab is never assigned whole: a
// tab in a list is replaced in the list (EditorTabList::replace).
#pragma once

#include "editor/document/EditorDocument.h"
#include "editor/find/SelectedWordOccurrences.h"
#include "editor/pane/WaitingInputQueue.h"
#include "highlighting/TextRange.h"
#include "settings/LanguageMode.h"

#include <QPointF>

#include <memory>
#include <optional>
#include <vector>

class EditorTabList;

struct EditorTab {
    EditorTab() = default;
    explicit EditorTab(std::shared_ptr<EditorDocument> document)
        : shownDocument(std::move(document))
    {
    }
    EditorTab(const EditorTab&) = default;
    EditorTab(EditorTab&&) = default;
    EditorTab& operator=(const EditorTab&) = delete;
    EditorTab& operator=(EditorTab&&) = delete;

    const std::shared_ptr<EditorDocument>& document() const { return shownDocument; }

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
    WaitingInputQueue waitingInput;

private:
    friend class EditorTabList;
    std::shared_ptr<EditorDocument> shownDocument;
};

// A tab on a new untitled, empty document in plain text, with the new-tab
// defaults.
std::shared_ptr<EditorTab> makeUntitledEditorTab(EditorUndoHistory::Clock clock = {});

// A new tab with the new-tab defaults on `document`, which is coloured in
// `language` from now on (in every tab).
std::shared_ptr<EditorTab> makeEditorTab(
    std::shared_ptr<EditorDocument> document, const LanguageMode& language);

// A tab standing for "no file": no URL, empty text, not modified.
bool isPristineUntitledTab(const EditorTab& tab);

// "No File" for a pristine tab; else the file name, or "Untitled", followed
// by "*" when the document is modified or input waits for its text.
QString editorTabTitle(const EditorTab& tab);
