// The editor columns: making the panes, laying out as many columns as fit,
// the active column, moving tabs between columns, and what all panes show.
// The terminal row under the editors is in WorkspaceEditorColumnsTerminals.cpp.
#include "workspace/WorkspaceEditorColumns.h"

#include "commands/PaneKeyDispatcher.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalViewController.h"
#include "text/NativeFileNames.h"

#include <QBoxLayout>
#include <QPointer>
#include <QSplitter>

#include <algorithm>
#include <cmath>

namespace
{

// Bounds the preference to 1 through 4, so a setting of 0 or -1 still gives one pane.
int maxEditorsClamped(const PreferencesStore& preferences)
{
    return int(std::clamp<qint64>(preferences.maxEditors, 1, 4));
}

} // namespace

WorkspaceEditorColumns::WorkspaceEditorColumns(PreferencesStore& preferences,
    CodeEditorViewDelegate& editorDelegate, WorkspaceColumnKeyRouting& keyRouting, QWidget* parent)
    : QWidget(parent)
    , store(preferences)
    , editorDelegate(&editorDelegate)
    , keyRouting(&keyRouting)
    , editorSplit(new QHBoxLayout(this))
{
    // The 1-pixel spacing is the gap between columns that fittingEditorColumnCount and
    // widthOfEditorColumns add to the column widths.
    editorSplit->setContentsMargins(0, 0, 0, 0);
    editorSplit->setSpacing(1);
}

WorkspaceEditorColumns::~WorkspaceEditorColumns()
{
    // Cleared first, so no pane or terminal calls back into the delegate or the key routing while
    // it is being deleted.
    detachDelegates();
    // The panes and the terminal views go before the terminal controllers
    // that drive the views.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void WorkspaceEditorColumns::detachDelegates()
{
    // After this the terminal grids' isWindowKey checks find keyRouting null and claim no key for
    // the window.
    editorDelegate = nullptr;
    keyRouting = nullptr;
    for (CodeEditorView* editor : editorPanes) {
        editor->setDelegate(nullptr);
    }
    for (TerminalViewController* terminal : terminalPanes)
        terminal->delegate = nullptr;
}

void WorkspaceEditorColumns::ensureEditorColumns()
{
    const int wanted = maxEditorsClamped(store);
    // Only grows: lowering the setting keeps the extra panes, which layoutEditorColumns leaves
    // hidden.
    while (int(editorPanes.size()) < wanted) {
        auto* editor = new CodeEditorView(store, false, this);
        editor->setDelegate(editorDelegate);
        // When the window gets lower, the terminal under the editor gives up
        // its height once the editor is down to its minimum. (The column
        // may still hand the editor's whole height to the terminal.)
        editor->setMinimumHeight(kMinimumEditorHeight);
        installCommandDispatcher(*editor);
        // Panes start hidden and unparented from any column; layoutEditorColumns places and shows
        // them.
        editor->hide();
        editorPanes.push_back(editor);
        emit editorAdded(editor);
    }
    // Terminals pair with panes by index: terminalPanes[i] sits under editorPanes[i] in the same
    // column.
    while (terminalPanes.size() < editorPanes.size()) {
        auto* terminal = new TerminalViewController(this);
        terminal->delegate = this;
        const size_t index = terminalPanes.size();
        // Only the saved tab names decide whether a controller restores; the directory, swatch and
        // history lists may be shorter and then give an empty list for this index.
        if (index < pendingTerminalTabNames.size()) {
            const auto entry = [index](const std::vector<QStringList>& lists) {
                return index < lists.size() ? lists[index] : QStringList();
            };
            terminal->restoreTabs(pendingTerminalTabNames[index], entry(pendingTerminalTabDirectories),
                entry(pendingTerminalTabSwatches), entry(pendingTerminalTabHistories));
        }
        terminal->view()->hide();
        if (TerminalGridView* grid = terminal->gridView()) {
            // The lambda holds a QPointer, so it answers false once this widget is destroyed as
            // well as after detachDelegates.
            const QPointer<WorkspaceEditorColumns> self(this);
            grid->isWindowKey = [self](const QKeyEvent& event) {
                return self && self->keyRouting && self->keyRouting->isWindowKeyInTerminal(event);
            };
        }
        terminalPanes.push_back(terminal);
    }
}

QSplitter* WorkspaceEditorColumns::columnSplit(int index)
{
    // Creates splits on demand up to `index`, so asking for column 2 first also makes columns 0
    // and 1; `column` captures each split's own index.
    while (int(columnSplits.size()) <= index) {
        auto* split = new QSplitter(Qt::Vertical, this);
        split->setObjectName(QStringLiteral("EditorTerminalColumn") + QString::number(columnSplits.size()));
        split->setChildrenCollapsible(true);
        split->hide();
        // A divider the user drags is remembered with the layout.
        const int column = int(columnSplits.size());
        connect(split, &QSplitter::splitterMoved, this, [this, column] { userMovedTerminalDivider(column); });
        // A new height places the divider again (eventFilter).
        split->installEventFilter(this);
        columnSplits.push_back(split);
    }
    return columnSplits[size_t(index)];
}

int WorkspaceEditorColumns::clampedEditorColumnCount(int requested) const
{
    // The smallest of setting, pane count and request, kept within 1 to 4: a request of 3 with the
    // setting at 2 and four panes gives 2, and a request of 0 gives 1.
    const int cap = std::min(maxEditorsClamped(store), int(editorPanes.size()));
    return std::clamp(std::min(cap, requested), 1, 4);
}

qreal WorkspaceEditorColumns::columnWidth() const
{
    // The first pane's preferred width stands for every column, rounded up; 640 when no pane
    // exists yet.
    return editorPanes.empty() ? 640 : std::ceil(editorPanes.front()->preferredWidth());
}

int WorkspaceEditorColumns::fittingEditorColumnCount(int preferred, qreal width) const
{
    const int cap = std::min({maxEditorsClamped(store), int(editorPanes.size()), 4});
    // A width of zero means not yet known (availableEditorWidth), so the preferred count is used
    // within the cap.
    if (width <= 0)
        return std::max(std::min(preferred, cap), 1);
    const qreal spacing = editorSplit->spacing();
    // n columns need n widths plus n-1 gaps, hence floor((width + gap) / (column + gap)): 1300
    // wide with 640-pixel columns gives 1301/641, two columns; 1280 wide gives 1281/641, one. At
    // least one column shows even when none fits.
    const int fitting = int(std::floor((width + spacing) / (columnWidth() + spacing)));
    return std::max(std::min(cap, fitting), 1);
}

qreal WorkspaceEditorColumns::availableEditorWidth() const
{
    // Before the first appearance the width is not known yet.
    const QWidget* container = parentWidget();
    if (!container || !container->isVisible())
        return 0;
    return std::max(container->width(), 0);
}

double WorkspaceEditorColumns::widthOfEditorColumns(int count) const
{
    const int panes = int(editorPanes.size());
    // The total width of k columns and their gaps: three 640-pixel columns take 1922. A setting
    // below 1 counts as 1.
    const int k = std::clamp(std::min({std::max(maxEditorsSetting(), 1), panes, count}), 1, 4);
    return columnWidth() * k + editorSplit->spacing() * (k - 1);
}

int WorkspaceEditorColumns::maxEditorsSetting() const
{
    // Unlike maxEditorsClamped this keeps -1 and 0; callers raise it to 1 themselves.
    return int(std::clamp<qint64>(store.maxEditors, -1, 4));
}

void WorkspaceEditorColumns::layoutEditorColumns(bool force, int count, bool fitToWidth)
{
    if (editorPanes.empty())
        return;
    int columns = 0;
    if (fitToWidth) {
        const int panes = int(editorPanes.size());
        // Fitting to the width ignores `count`: below 3 it prefers the clamped setting, otherwise
        // at most three columns even when four are allowed.
        const int preferred
            = store.maxEditors < 3 ? std::min(maxEditorsClamped(store), panes) : std::min(panes, 3);
        columns = fittingEditorColumnCount(preferred, availableEditorWidth());
    } else {
        columns = clampedEditorColumnCount(count);
    }
    // Without `force`, an unchanged count leaves the layout alone.
    if (!force && columns == visibleColumns)
        return;

    // Divider positions are read before the columns are taken apart and placed again at the end.
    recordTerminalDividerPositions();
    // Read before any pane is hidden, since hiding the focused pane moves the focus elsewhere.
    const bool hadFocus = focusedEditorIndex().has_value();
    // Panes about to hide are autosaved; min() guards a visibleColumns larger than the pane count.
    if (columns < visibleColumns && store.autoSaveOnFocusLoss) {
        for (int i = columns; i < std::min(visibleColumns, int(editorPanes.size())); ++i)
            editorPanes[size_t(i)]->saving().autosaveActiveDocument();
    }
    // A hidden active column moves to the last visible one, after its document is autosaved.
    if (activeColumn >= columns) {
        if (store.autoSaveOnFocusLoss) {
            if (CodeEditorView* editor = activeEditor())
                editor->saving().autosaveActiveDocument();
        }
        activeColumn = std::max(columns - 1, 0);
    }

    const int width = int(columnWidth());
    // Deleting a taken layout item frees only the item; the splits stay children of this widget
    // and are added again below.
    while (QLayoutItem* item = editorSplit->takeAt(0))
        delete item;
    for (size_t i = 0; i < columnSplits.size(); ++i) {
        if (int(i) >= columns)
            columnSplits[i]->hide();
    }
    for (int i = columns; i < int(editorPanes.size()); ++i) {
        editorPanes[size_t(i)]->hide();
        terminalPanes[size_t(i)]->view()->hide();
    }
    for (int i = 0; i < columns; ++i) {
        CodeEditorView* editor = editorPanes[size_t(i)];
        QSplitter* split = columnSplit(i);
        QWidget* terminal = terminalPanes[size_t(i)]->view();
        // Checking the parent keeps an already placed editor and terminal where they are, with the
        // editor on top.
        if (editor->parentWidget() != split)
            split->insertWidget(0, editor);
        if (terminal->parentWidget() != split)
            split->insertWidget(1, terminal);
        // Extra height goes to the editor; the terminal keeps its size when the column grows.
        split->setStretchFactor(0, 1);
        split->setStretchFactor(1, 0);
        editor->show();
        terminal->setVisible(terminalVisible);
        // Columns take their width when there is room and never force the
        // window wider: the spacer after them takes what is left.
        split->setMinimumWidth(std::min(width, 120));
        split->setMaximumWidth(width);
        split->show();
        // The large stretch against the trailing stretch of 1 gives the columns nearly all spare
        // width up to their maximum.
        editorSplit->addWidget(split, 1000);
        editor->tabOperations().rebuildTabStrip();
    }
    editorSplit->addStretch(1);
    visibleColumns = columns;
    // The status line follows the active editor of the new layout.
    if (CodeEditorView* editor = activeEditor())
        emit statusMessage(editor->statusText());
    if (terminalVisible)
        startVisibleTerminalSessions();
    if (hadFocus) {
        if (CodeEditorView* editor = activeEditor())
            editor->textView()->setFocus();
    }
    applyTerminalDividerPositions(true);
}

const QWidget* WorkspaceEditorColumns::windowFocusWidget() const
{
    // The window's own focus, kept while another window is active.
    const QWidget* top = window();
    const QWidget* focus = top ? top->focusWidget() : nullptr;
    // Null when the window's focus lies outside this window's widget tree.
    return focus && (focus == top || top->isAncestorOf(focus)) ? focus : nullptr;
}

std::optional<int> WorkspaceEditorColumns::focusedEditorIndex() const
{
    const QWidget* focus = windowFocusWidget();
    // Hidden panes are searched too; the pane counts when it or one of its descendants holds the
    // focus.
    for (size_t i = 0; focus && i < editorPanes.size(); ++i) {
        if (editorPanes[i] == focus || editorPanes[i]->isAncestorOf(focus))
            return int(i);
    }
    return std::nullopt;
}

void WorkspaceEditorColumns::applyEditorBackgrounds(const QStringList& names)
{
    for (size_t i = 0; i < editorPanes.size(); ++i) {
        // Names go by pane index; a missing or empty name restores with no swatch.
        const QString name = int(i) < names.size() ? names[int(i)] : QString();
        editorPanes[i]->restoreEditorBackgroundSwatch(
            name.isEmpty() ? std::nullopt : std::optional<QString>(name));
    }
}

void WorkspaceEditorColumns::applyPreferences()
{
    for (CodeEditorView* editor : editorPanes)
        editor->applyPreferences(store);
    for (TerminalViewController* terminal : terminalPanes)
        terminal->applySettings(store);
}

CodeEditorView* WorkspaceEditorColumns::activeEditor() const
{
    if (editorPanes.empty())
        return nullptr;
    // activeColumn is bounded to the visible columns; before the first layout (visibleColumns 0)
    // the first pane is active. With activeColumn 2 and one visible column, pane 0 is returned.
    const int shown = std::max(std::min(int(editorPanes.size()), visibleColumns), 1);
    return editorPanes[size_t(std::min(activeColumn, shown - 1))];
}

bool WorkspaceEditorColumns::makeActive(CodeEditorView* editor)
{
    const auto found = std::find(editorPanes.begin(), editorPanes.end(), editor);
    if (found == editorPanes.end())
        return false;
    const int index = int(found - editorPanes.begin());
    // Hidden panes cannot become active.
    if (index >= visibleColumns)
        return false;
    if (index != activeColumn && store.autoSaveOnFocusLoss) {
        if (CodeEditorView* previous = activeEditor())
            previous->saving().autosaveActiveDocument();
    }
    activeColumn = index;
    // focusHistory keeps each index once, most recent first.
    focusHistory.removeAll(index);
    focusHistory.prepend(index);
    return true;
}

void WorkspaceEditorColumns::focusEditor(int index)
{
    const int shown = std::min(int(editorPanes.size()), visibleColumns);
    // Indexes outside the visible columns are ignored.
    if (index < 0 || index >= shown)
        return;
    editorPanes[size_t(index)]->textView()->setFocus();
}

void WorkspaceEditorColumns::moveActiveTabToEditor(CodeEditorView* source, int index)
{
    const int shown = std::min(int(editorPanes.size()), visibleColumns);
    // Moving to the source itself, or to a hidden or missing column, does nothing.
    if (index < 0 || index >= shown || editorPanes[size_t(index)] == source)
        return;
    // Captured while the tab is still the source's active tab, before it is detached.
    source->captureActiveTabState();
    std::shared_ptr<EditorTab> tab = source->tabOperations().detachTab(source->activeTabIndex());
    // A null detached tab moves nothing.
    if (!tab)
        return;
    editorPanes[size_t(index)]->tabOperations().insertMovedTab(std::move(tab));
}

std::shared_ptr<EditorDocument> WorkspaceEditorColumns::findOpenDocument(const QUrl& url) const
{
    for (CodeEditorView* pane : editorPanes) {
        for (const auto& tab : pane->tabs()) {
            // Returns the first match in pane then tab order; untitled documents never match.
            if (tab->document()->hasUrl() && isSameFileURL(tab->document()->url(), url))
                return tab->document();
        }
    }
    return nullptr;
}

bool WorkspaceEditorColumns::isDocumentShownElsewhere(
    CodeEditorView* editor, const EditorDocument* document) const
{
    for (CodeEditorView* pane : editorPanes) {
        int count = 0;
        for (const auto& tab : pane->tabs())
            count += tab->document().get() == document ? 1 : 0;
        // In `editor` itself a second tab of the document counts, since the first is the one asked
        // about; in any other pane one tab is enough.
        if (pane != editor ? count >= 1 : count >= 2)
            return true;
    }
    return false;
}

QStringList WorkspaceEditorColumns::pathsWithUnsavedChanges() const
{
    QStringList paths;
    for (CodeEditorView* pane : editorPanes) {
        for (const std::shared_ptr<EditorTab>& tab : pane->tabs()) {
            // Untitled documents are left out, and a document open in several tabs is listed once
            // for each.
            if (tab->document()->hasUrl() && tab->document()->isModified())
                paths.append(tab->document()->standardizedPath());
        }
    }
    return paths;
}

void WorkspaceEditorColumns::checkFilesChangedOnDisk()
{
    for (CodeEditorView* pane : editorPanes)
        pane->saving().checkFilesChangedOnDisk();
}

void WorkspaceEditorColumns::reloadFromDisk(const std::set<QString>& paths)
{
    for (CodeEditorView* pane : editorPanes)
        pane->saving().reloadFromDisk(paths);
}

bool WorkspaceEditorColumns::hasInputWaitingForText() const
{
    return std::any_of(editorPanes.begin(), editorPanes.end(),
        [](const CodeEditorView* editor) { return editor->hasInputWaitingForText(); });
}

void WorkspaceEditorColumns::discardInputWaitingForText()
{
    for (CodeEditorView* editor : editorPanes) {
        for (const auto& tab : editor->tabs())
            tab->waitingInput.clear();
    }
}

bool WorkspaceEditorColumns::hasUnsavedDocuments() const
{
    // Waiting input counts as unsaved even when no document is modified.
    if (hasInputWaitingForText())
        return true;
    for (const CodeEditorView* editor : editorPanes) {
        for (const auto& tab : editor->tabs()) {
            // Search-result tabs never count as unsaved.
            if (!tab->isSearchResults && tab->document()->isModified())
                return true;
        }
    }
    return false;
}

bool WorkspaceEditorColumns::saveModifiedDocuments()
{
    // Files first, so that a cancelled save panel for an untitled document
    // still leaves every file saved.
    std::set<const EditorDocument*> handled;
    for (const bool withFile : {true, false}) {
        for (CodeEditorView* editor : editorPanes) {
            for (int index = 0; index < int(editor->tabs().size()); ++index) {
                const EditorTab& tab = *editor->tabs()[size_t(index)];
                const std::shared_ptr<EditorDocument> document = tab.document();
                // insert runs last, so only a document chosen for saving is marked; its other tabs
                // are then skipped.
                if (tab.isSearchResults || !document->isModified() || document->hasUrl() != withFile
                    || !handled.insert(document.get()).second)
                    continue;
                // saveFile works on the selected tab, hence the selection first.
                editor->selectTab(index);
                editor->saving().saveFile();
                // The window goes only once the file is written; a failed
                // write leaves the document modified and the window open.
                waitForDocumentSaves();
                if (document->isModified())
                    return false;
            }
        }
    }
    // Input still waiting for a file's text cannot be saved yet: the save
    // says so, and the window stays.
    for (CodeEditorView* editor : editorPanes) {
        // Only the first tab with waiting input is selected and saved, and the method returns
        // false at once.
        for (int index = 0; index < int(editor->tabs().size()); ++index) {
            if (editor->tabs()[size_t(index)]->waitingInput.isEmpty())
                continue;
            editor->selectTab(index);
            editor->saving().saveFile();
            return false;
        }
    }
    return true;
}
