// The editor pane: a tab strip, a line-number gutter and a TollveraTextView
// over the active tab's document, with the pane's key dispatcher. It opens
// and shows documents in tabs; edits go through the document (which records
// undo and colours them), and the pane follows the edits made in its view
// (tab state, status, change notification, gutter) and reports to the window
// through its delegate. Word occurrences, git marks, tab operations, the
// editor session and saving are parts the pane owns (occurrences(),
// gitMarks(), tabOperations(), session(), saving()); each asks the pane only
// through its own Host, which the pane implements privately. The same class,
// built as a field editor, is the one-line text field of the find bar,
// go-to-line and quick open: then it has only its text view.
#pragma once

#include "editor/pane/EditorTabList.h"
#include "editor/pane/PaneGitMarks.h"
#include "editor/pane/PaneOccurrences.h"
#include "editor/pane/PaneSaving.h"
#include "editor/pane/PaneSession.h"
#include "editor/pane/PaneTabOperations.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CodeEditorViewDelegate;
class CodeEditorViewPrivate;
class CompletionController;
class EditorDocument;
class EditorKeyDispatcher;
class EditorLineNumberGutterView;
class EditorTabStrip;
class HighlightScheduler;
class PaneDialogs;
class PreferencesStore;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class TextBlocks;
class TollveraTextView;
class WaitingInputQueue;
enum class FindResult;
struct ColorLiteral;
struct EditorDocumentChange;
struct EditorDocumentEdit;
struct EditorTab;
struct FindQuery;
struct FindReplaceEdit;
struct LanguageMode;
struct ResolvedMultiCursorEdit;
struct TextRange;
namespace findreplace
{
struct PreparedReplaceAll;
}

class CodeEditorView : public QWidget,
                       private PaneOccurrences::Host,
                       private PaneGitMarks::Host,
                       private PaneTabOperations::Host,
                       private PaneSession::Host,
                       private PaneSaving::Host
{
    Q_OBJECT
    friend class CodeEditorViewPrivate;

public:
    CodeEditorView(PreferencesStore& preferences, bool isFieldEditor, QWidget* parent = nullptr);
    ~CodeEditorView() override;

    // --- Parts and state ---
    TollveraTextView* textView() const;
    // The key-binding table, if the pane was given one.
    EditorKeyDispatcher* commandDispatcher() const;
    bool isFieldEditor() const;
    // Not owned; the window outlives its panes.
    CodeEditorViewDelegate* delegate() const override;
    void setDelegate(CodeEditorViewDelegate* delegate);
    // Who answers the pane's alerts and save panel.
    void setDialogs(std::shared_ptr<PaneDialogs> dialogs);
    // None in a field editor, which has only its text view.
    EditorTabStrip* tabStrip() const override;
    EditorLineNumberGutterView* lineNumberGutterView() const override;
    const EditorTabList& tabs() const;
    int activeTabIndex() const;
    // The status line's text for this pane ("No File" until a tab shows).
    QString statusText() const override;
    // The pane's own background swatch (see setEditorBackgroundSwatch).
    std::optional<QString> backgroundSwatchName() const;
    // The clipboard a replayed paste reads instead of the desktop's.
    const QMimeData* clipboardForReplayedPaste() const;
    // The literal the shared colour dialog edits for this pane.
    std::optional<TextRange> colorPanelReplacementRange() const;

    // Hands the pane (and its text view) a key-binding table.
    void setCommandDispatcher(std::shared_ptr<EditorKeyDispatcher> dispatcher);
    EditorTab& activeTab() const override;
    EditorDocument& activeDocument() const;
    // The language the active document is coloured with.
    const LanguageMode& language() const;

    // --- Preferences, sizing, storage ---
    void applyPreferences(PreferencesStore& preferences);
    qreal preferredWidth() const;
    void attachActiveDocumentStorage();
    void applyBaseTextAttributes();
    void selectRanges(const QList<TextRange>& ranges) override;
    void setActiveDocumentURL(const QUrl& url) override;
    void setMarker(std::optional<qsizetype> location);
    void syncMarkerToTextView();
    void updateStatusText(const std::optional<QString>& message = std::nullopt,
        EditorStatusKind kind = EditorStatusKind::routine) override;

    // --- Opening, tab state ---
    // Shows the file in a tab of this pane; false when it could not be read
    // (the reason went to the delegate and the pane is as it was).
    bool openFile(const QUrl& url);
    // A file dropped on the text view: announced by fileDropped (the window
    // records it among the recent files), then opened here.
    void openDroppedFile(const QUrl& url);
    void addTab(std::shared_ptr<EditorTab> tab);
    void selectTab(int index);
    void captureActiveTabState() override;
    void applyActiveTabState() override;
    bool hasOnlyPristineUntitledTab() const override;
    void restoreScrollPosition(QPointF origin);

    // --- Tab operations and tab dragging ---
    PaneTabOperations& tabOperations() override;

    // --- Project editor session ---
    PaneSession& session();
    // Whether the active document's text is still being read: it may be
    // looked at but not edited.
    bool isActiveDocumentLoading() const;

    // --- Input while the text is being read (CodeEditorViewWaitingInput.cpp) ---
    // Keeps a key press, input-method commit or paste given to the active tab
    // while its text is still being read (in the tab's WaitingInputQueue), to
    // be carried out once it arrives; false when it is to be handled now (the
    // text is there, or the key runs a command that does not edit the text:
    // closing, switching, undo).
    bool keepKeyUntilTextArrives(const QKeyEvent* event);
    bool keepInputMethodCommitUntilTextArrives(const QInputMethodEvent* event);
    // (`text` stands for the clipboard: a middle-click paste of the selection.)
    bool keepPasteUntilTextArrives(const std::optional<QString>& text = std::nullopt);
    // Carries out, in order, what the tabs of `document` kept once its text
    // is there; when the file could not be read, those tabs first take an
    // untitled document, so that the input lands somewhere and nothing is
    // written over the file.
    void applyInputWaitingForText(EditorDocument* document) override;
    bool hasInputWaitingForText() const;

    // --- Background swatches (CodeEditorViewSwatches.cpp) ---
    std::optional<QString> fileBackgroundSwatchName() const;
    void setFileBackgroundSwatch(const std::optional<QString>& name);
    // The pane's own swatch, chosen from the "Editor Background" submenu.
    void setEditorBackgroundSwatch(const std::optional<QString>& name);
    void applyBackgroundSwatch();
    // Appends "File Background" (file tabs only) and "Editor Background"
    // to a context menu of the text view.
    void addBackgroundSwatchMenus(QMenu* menu);

    // --- Saving and disk changes ---
    PaneSaving& saving();

    // --- Focus (the text view's callbacks) ---
    void textDidEndEditing();
    void textViewDidBecomeFirstResponder();
    void autosaveAfterFocusLoss();
    bool hasFocusWithin() const;

    // --- Undo ---
    void undo();
    void redo();

    // --- Colouring (the active document's) ---
    // Colours the active document anew (its language, theme or name
    // changed): the whole text now, or a long one from the lines shown and
    // the rest in the background.
    void refreshHighlighting() override;
    // Tells the active document's colouring which lines are on screen, to be
    // coloured now, before the whole text is coloured in the background.
    void highlightShownLinesThenWholeText();
    HighlightScheduler& highlightScheduler() const;

    // --- Git marks (the next-git-change command) ---
    PaneGitMarks& gitMarks();

    // --- Find and replace, go to line (EditorPaneServices.cpp) ---
    // Find next: the first non-empty match after the selection (wrapping to
    // the top) is looked for on a worker in a snapshot of the text, then
    // selected and scrolled to. `done` gets the outcome once that is done,
    // at once for an empty or invalid query. An edit of the text, another
    // tab or a search for another query overtakes a running search, whose
    // `done` is then never called; asked again for the same query while it
    // runs (a key held down), the pane goes on to the match after the one
    // on its way, once for each time it was asked.
    using FindDone = std::function<void(FindResult)>;
    void findNext(const QString& query, bool isRegex, bool caseSensitive, FindDone done = {});
    // Replaces the selection when it is exactly one match, then finds the
    // next match as findNext does; `done` as there.
    void replaceSelectedMatch(const QString& query, const QString& replacement, bool isRegex,
        bool caseSensitive, FindDone done = {});
    bool isFinding() const;
    // Every non-empty match replaced as one undo step; `count` gets the
    // number replaced.
    FindResult replaceAllMatches(const QString& query, const QString& replacement, bool isRegex,
        bool caseSensitive, int* count = nullptr);
    // Replace All as the find bar runs it: a text of up to
    // kSynchronousReplaceAllLimit units at once (replaceAllMatches), a longer
    // one matched and rebuilt on a worker from a copy of the text while the
    // window stays responsive, then applied in one step like
    // replaceAllMatches. Should the text change meanwhile (typing goes on),
    // the search runs again on the new text. `done` gets the result and the
    // number replaced once that is settled, or no result when the tab was
    // left or closed first (nothing was replaced). A newer call takes the
    // place of a running one, whose `done` is then never called.
    using ReplaceAllDone = std::function<void(std::optional<FindResult>, int)>;
    void replaceAllMatchesInBackground(const QString& query, const QString& replacement, bool isRegex,
        bool caseSensitive, ReplaceAllDone done);
    bool isReplacingAll() const;
    static constexpr qsizetype kSynchronousReplaceAllLimit = 1'000'000;
    // The whole text replaced as one undo step of its own.
    void replaceEntireText(const QString& newText);
    // Line `number` (from 1, clamped) with its line break.
    TextRange rangeOfLine(int number) const;
    // Selects line `number` without its line break and scrolls to it.
    void selectLine(int number);

    // --- Completion (EditorPaneServices.cpp) ---
    // The words that complete the text in `range`, best first, at most 50.
    QStringList completionCandidates(TextRange range) const;
    // The autocomplete command: opens the completion list for the word before
    // the caret; false when completion does not apply (the command indents).
    bool autocomplete();
    CompletionController* completionController();

    // --- Search-results tabs (EditorPaneServices.cpp) ---
    void openSearchResults(const QUrl& url);
    bool openSearchResultLocation(const QString& path, int line);
    // The active document is a listing of search results, coloured as one.
    void markActiveDocumentAsSearchResults();

    // --- Change notification ---
    // What a pane does when a document one of its tabs shows tells of a
    // change; it hears only of those (one connection per document shown).
    // A change this pane's view made (an edit, an undo step) it follows by
    // itself; any other brings its tabs, gutter and status up to date.
    void documentDidChange(EditorDocument* document, const EditorDocumentChange& change);
    void sharedDocumentDidChange(EditorDocument* document, const EditorDocumentChange& change);

    // --- Operations the text view routes to the pane ---
    bool insertTextAtAllCursors(
        const QString& text, std::optional<TextRange> replacementRange, bool asCommand);
    void clearSecondaryCursors() override;
    void toggleSecondaryCursor(qsizetype index);
    bool openLinkAtIndex(qsizetype index);
    bool editColorLiteralAtIndex(qsizetype index);
    std::optional<QUrl> linkURLAtIndex(qsizetype index) const;
    bool openSearchResult(qsizetype index);
    void newLine();
    void copy();
    void cut();
    void paste();
    // One edit of the text through the text view, recorded as one undo step.
    void replaceText(TextRange range, const QString& text, std::optional<TextRange> selectAfterwards);

    // --- Multi-cursor editing ---
    // The primary caret's location and every secondary cursor, ascending.
    std::vector<qsizetype> allCursorLocations() const;
    void setSecondaryCursorLocations(const std::vector<qsizetype>& locations) override;
    // The one way to change the text at several places at once: one batch
    // of the storage, one undo step, cursors placed after the edits.
    void applyMultiCursorEdits(std::vector<ResolvedMultiCursorEdit> edits, qsizetype primaryLocation,
        qsizetype primaryLength) override;
    // Backspace, a move by `offset` and a move to a line's content boundary
    // at every cursor; false when there are no secondary cursors or there is
    // a selection (which ends multi-cursor mode), so the caller acts on the
    // caret alone.
    bool eraseAtAllCursors();
    bool moveAllCursors(qsizetype offset);
    bool moveAllCursorsToLineBoundary(bool toLineStart);

    // The text the view shows (a stand-in while the document loads), read
    // in place: no copy is made.
    const TextBlocks& shownText() const override;

    // --- Word occurrences (the select-word commands) ---
    PaneOccurrences& occurrences();

    // --- Links and colour literals ---
    std::optional<ColorLiteral> colorLiteralAtIndex(qsizetype index) const;
    void colorPanelColorDidChange(const QColor& color);
    void colorPanelWillClose();
    // "Open Link", "Copy Link" and a separator at the top of a context menu
    // when a link is under `index`.
    void insertLinkMenuItems(QMenu& menu, qsizetype index);

    // --- Language ---
    // The Language Mode menu's action: a mode id, or none for "Automatic".
    void setActiveDocumentLanguageMode(const std::optional<QString>& modeID);

    // --- Commands that only forward to the window ---
    void refreshTree();
    void newTerminalTab();
    void closeWindow();
    void closeAllFiles();

    // The pane's swatch as a project stored it: shown, nobody told.
    void restoreEditorBackgroundSwatch(const std::optional<QString>& name);

signals:
    // A file was dropped on the text view (it is opened next).
    void fileDropped(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setupViews(PreferencesStore& preferences);
    QFont editorFontFor(const PreferencesStore& preferences) const;
    void applyThemeToViews(const PreferencesStore& preferences);
    void replayUndo(bool forward);
    // With `prepared` (made from the current text), its new text is swapped
    // in whole and `edits` is not read.
    void applyReplaceAllEdits(
        const QList<FindReplaceEdit>& edits, findreplace::PreparedReplaceAll* prepared = nullptr);
    // Starts the worker's search for findNext from the current selection.
    void startFindNext(const FindQuery& query, FindDone done);
    // An edit made in this pane's view ended: brings the tab, status,
    // gutter and marker up to date.
    void documentEdited(const EditorDocumentEdit& edit);
    void syncAfterEdit(bool wasModified);
    // The active document takes this pane's theme, and its tab the
    // document's language; true when either changed (its colours are stale).
    bool applyColouringToActiveDocument() override;
    // Runs `keep` on the active tab's waiting input; the tab strip shows the
    // first input kept as an unsaved change.
    bool keepInActiveTab(const std::function<bool(WaitingInputQueue&)>& keep);
    void connectTabStrip();
    void rebuildTabStrip();
    // Follows the change notices of exactly the documents the tabs show;
    // the tab list calls it whenever those may have changed.
    void followShownDocuments();
    void checkFilesChangedOnDisk() override;
    // A refresh of the active document's git marks `delaySeconds` from now.
    void scheduleGitDiffRefresh(double delaySeconds) override;
    QWidget& paneWidget() override;
    QWidget& textWidget() override;
    CodeEditorView* self() override;
    PaneDialogs& dialogs() override;

    const std::unique_ptr<CodeEditorViewPrivate> d;
};
