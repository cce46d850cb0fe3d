// The editor pane's state, kept out of CodeEditorView.h so that the files
// that use the pane do not build against its internals; it also brings in
// the types the pane's functions are declared with. Only the pane's own
// implementation files (CodeEditorView*.cpp) include this header.
#pragma once

#include "editor/pane/CodeEditorView.h"

#include "editor/document/EditorUndo.h"
#include "editor/find/FindOperations.h"
#include "editor/find/FindReplaceEditing.h"
#include "editor/pane/ColorLiterals.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/EditorTabList.h"
#include "editor/pane/FindNextRun.h"
#include "editor/pane/LanguageSelection.h"
#include "editor/pane/MultiCursorEditing.h"
#include "editor/pane/PaneGitMarks.h"
#include "editor/pane/PaneOccurrences.h"
#include "editor/pane/PaneSaving.h"
#include "editor/pane/PaneSession.h"
#include "editor/pane/PaneTabOperations.h"
#include "editor/pane/ReplaceAllRun.h"
#include "highlighting/TextRange.h"
#include "settings/LanguageMode.h"
#include "text/ProjectEditorSession.h"

#include <QFont>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CodeEditorViewPrivate
{
public:
    CodeEditorViewPrivate(CodeEditorView* pane, PreferencesStore& store, bool fieldEditor);

    TollveraTextView* const textView;
    std::shared_ptr<EditorKeyDispatcher> commandDispatcher;
    const bool isFieldEditor;
    CodeEditorViewDelegate* delegate = nullptr; // not owned; the window outlives its panes
    QWidget* tabBar = nullptr;
    EditorTabStrip* tabStrip = nullptr;
    EditorLineNumberGutterView* lineNumberGutterView = nullptr;
    EditorTabList tabs;
    // The active tab was last applied while its document's text was still
    // being read: it is applied again (selection, scroll, colours) once the
    // text arrives.
    bool activeTabAppliedWhileLoading = false;
    QFont baseEditorFont;
    QString statusText = QStringLiteral("No File");
    std::optional<QString> backgroundSwatchName;
    // Who answers the pane's alerts and save panel.
    std::shared_ptr<PaneDialogs> dialogs;
    // The clipboard a replayed paste reads instead of the desktop's.
    const QMimeData* clipboardForReplayedPaste = nullptr;
    // The literal the shared colour dialog edits for this pane.
    std::optional<TextRange> colorPanelReplacementRange;
    // The document that range belongs to: a change arriving after the tab
    // was switched must not write into another file.
    std::weak_ptr<EditorDocument> colorPanelDocument;

    // The change notices of each document the tabs show (one per document).
    struct FollowedDocument {
        QPointer<EditorDocument> document;
        QMetaObject::Connection connection;
    };
    std::vector<FollowedDocument> followedDocuments;
    // Whether the view was edited since it took the focus.
    bool editedSinceFocus = false;
    // Replace All running on a worker, if any.
    std::unique_ptr<ReplaceAllRun> replaceAllRun;
    // Find next running on a worker, if any, and the finds asked for again
    // with its query meanwhile, each waiting for the match before it.
    std::unique_ptr<FindNextRun> findNextRun;
    std::deque<CodeEditorView::FindDone> findRepeats;

    PreferencesStore& preferences;
    CompletionController* completion = nullptr; // made on first use, owned by the text view

    // The pane's parts; each reaches the pane through its own Host.
    PaneOccurrences occurrences;
    PaneGitMarks gitMarks;
    PaneTabOperations tabOperations;
    PaneSession session;
    PaneSaving saving;
};
