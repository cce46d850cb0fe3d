// The editor columns of a window, side by side: each an editor pane above
// its terminal pane, in a vertical splitter. Panes exist up to
// `editor.maxEditors` (1 to 4); the first `visibleEditorCount` are shown,
// as many as fit the width of the widget the columns are placed in. The
// columns keep the active column and the order columns were focused in,
// the terminal row (shown or hidden together) with its dividers, and answer
// what concerns all panes at once: open documents, unsaved changes.
#pragma once

#include "terminal/TerminalViewControllerDelegate.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <set>
#include <vector>

class CodeEditorView;
class CodeEditorViewDelegate;
class EditorDocument;
class PreferencesStore;
class QHBoxLayout;
class QKeyEvent;
class QSplitter;
class TerminalViewController;
struct TollveraProject;

// The keys the window around the columns takes before a pane sees them.
class WorkspaceColumnKeyRouting
{
public:
    virtual ~WorkspaceColumnKeyRouting() = default;
    // Whether a key typed in a terminal belongs to the window.
    virtual bool isWindowKeyInTerminal(const QKeyEvent& event) const = 0;
};

class WorkspaceEditorColumns : public QWidget, public TerminalViewControllerDelegate
{
    Q_OBJECT

public:
    // When the window gets lower, the terminal under an editor gives up its
    // height once the editor is down to this.
    static constexpr int kMinimumEditorHeight = 280;

    // Every editor pane reports to `editorDelegate`.
    WorkspaceEditorColumns(PreferencesStore& preferences, CodeEditorViewDelegate& editorDelegate,
        WorkspaceColumnKeyRouting& keyRouting, QWidget* parent);
    ~WorkspaceEditorColumns() override;
    // The panes outlive the window's own destructor: from then on they call
    // nothing back.
    void detachDelegates();

    // Columns (index = column).
    const std::vector<CodeEditorView*>& editors() const { return editorPanes; }
    int visibleEditorCount() const { return visibleColumns; }
    int activeEditorIndex() const { return activeColumn; }
    // Column indexes, the most recently focused first.
    const QList<int>& editorFocusHistory() const { return focusHistory; }
    // The active column's editor, within the shown columns.
    CodeEditorView* activeEditor() const;
    std::optional<int> focusedEditorIndex() const;

    // Makes panes (and their terminals) up to the `maxEditors` setting.
    void ensureEditorColumns();
    // Shows `count` columns, or with `fitToWidth` as many as fit; unless
    // `force`, only when that number changed.
    void layoutEditorColumns(bool force, int count, bool fitToWidth);
    int clampedEditorColumnCount(int requested) const;
    int fittingEditorColumnCount(int preferred, qreal width) const;
    // The width the columns fit into; 0 before the first appearance.
    qreal availableEditorWidth() const;
    // The width `count` columns take with the spacing between them.
    double widthOfEditorColumns(int count) const;
    void applyEditorBackgrounds(const QStringList& names);
    // The store's settings, applied to every editor and terminal pane.
    void applyPreferences();

    // An editor's report that it became active: true when its column is
    // shown and now the active one.
    bool makeActive(CodeEditorView* editor);
    void focusEditor(int index);
    void moveActiveTabToEditor(CodeEditorView* source, int index);

    // What all panes show.
    std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) const;
    bool isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document) const;
    QStringList pathsWithUnsavedChanges() const;
    void checkFilesChangedOnDisk();
    void reloadFromDisk(const std::set<QString>& paths);
    // Whether a document shown here has unsaved changes, or a tab holds
    // input waiting for its file's text.
    bool hasUnsavedDocuments() const;
    // Whether a tab holds input waiting for its file's text (nothing can
    // keep that input yet, not even the project).
    bool hasInputWaitingForText() const;
    // Throws away what was typed into tabs whose text is still being read
    // (the user chose to discard it): it is never applied, kept or written.
    void discardInputWaitingForText();
    // Saves every modified document (asking for a file for untitled ones);
    // false when one stays unsaved.
    bool saveModifiedDocuments();

    // Terminal rows (index = column), shown or hidden together
    // (WorkspaceEditorColumnsTerminals.cpp).
    const std::vector<TerminalViewController*>& terminalControllers() const { return terminalPanes; }
    bool terminalsVisible() const { return terminalVisible; }
    // Takes effect with updateTerminalVisibility or the next layout.
    void setTerminalsVisible(bool visible) { terminalVisible = visible; }
    void updateTerminalVisibility();
    void startVisibleTerminalSessions();
    void applyTerminalDividerPositions(bool force);
    double terminalDividerPosition(int column, double height);
    bool recordTerminalDividerPosition(int column);
    void recordTerminalDividerPositions();
    // Stores max(`position`, 0) as the column's divider, chosen when the
    // column's split was `splitHeight` high (0: at whatever height).
    void setTerminalDividerPosition(int column, double position, double splitHeight = 0);
    double terminalSplitFraction(int column) const;
    TerminalViewController* focusedTerminalController() const;
    TerminalViewController* activeTerminalController() const;
    void restoreTerminalTabs(const std::vector<QStringList>& names,
        const std::vector<QStringList>& directories, const std::vector<QStringList>& swatches,
        const std::vector<QStringList>& histories);
    std::vector<double> terminalSplitFractionsForProject();
    std::vector<QStringList> terminalTabDirectoriesForProject() const;
    // The terminal state of a project: kept in it, applied from an opened
    // one, restored at the first appearance.
    void gatherTerminalState(TollveraProject& project);
    void applyProjectTerminalLayout(const TollveraProject& project);
    void restoreProjectTerminals(const TollveraProject& project);

    // TerminalViewControllerDelegate: a pane's saved state changed
    // (announced as terminalStateDidChange), or editor1 ... editor4 were
    // typed in a terminal.
    void scheduleProjectAutoSave() override;
    void focusTerminal(int columnIndex) override;

signals:
    void statusMessage(const QString& text);
    // A new editor pane (ensureEditorColumns), for what watches every editor.
    void editorAdded(CodeEditorView* editor);
    // The user dragged a column's editor/terminal divider.
    void columnDividerMoved();
    // A terminal tab was added, closed, renamed or dragged, a swatch picked,
    // a history cleared.
    void terminalStateDidChange();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* columnSplit(int index);
    // Sets a shown column's divider where terminalDividerPosition puts it
    // at the split's present height.
    void placeTerminalDivider(int column);
    void userMovedTerminalDivider(int column);
    qreal columnWidth() const;
    int maxEditorsSetting() const;
    const QWidget* windowFocusWidget() const;

    PreferencesStore& store;
    CodeEditorViewDelegate* editorDelegate;
    WorkspaceColumnKeyRouting* keyRouting;
    QHBoxLayout* editorSplit = nullptr;

    std::vector<CodeEditorView*> editorPanes;
    std::vector<QSplitter*> columnSplits;
    int activeColumn = 0;
    QList<int> focusHistory;
    int visibleColumns = 0;

    std::vector<TerminalViewController*> terminalPanes;
    bool terminalVisible = true;
    QSet<int> initializedTerminalLayoutColumns;
    // A recorded position is one the user chose (by dragging, or in the
    // project that was opened), never one a low window squeezed the
    // divider to. Beside each, the split's height when it was chosen: at
    // another height the column takes the same share of it, as a window
    // opened on the project at that height would.
    QList<double> terminalDividerPositionsByColumn;
    QList<double> terminalDividerHeightsByColumn;
    // Where each column's divider was last placed: when the split's height
    // changes, the divider is placed again for the new height, so a column
    // looks the same however its window came to that size.
    std::vector<int> placedSplitHeights;
    // Columns whose divider the user dragged since it was last placed.
    QSet<int> userMovedDividers;
    std::vector<double> pendingSplitFractions;
    std::vector<QStringList> pendingTerminalTabNames;
    std::vector<QStringList> pendingTerminalTabDirectories;
    std::vector<QStringList> pendingTerminalTabSwatches;
    std::vector<QStringList> pendingTerminalTabHistories;
};
