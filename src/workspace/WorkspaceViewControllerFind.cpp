// The window's find bar, "Line:" prompt and quick-open list: showing and
// hiding them (the window grows and shrinks by the find bar's height so the
// editors keep theirs), and what their buttons and keys ask for.
#include "workspace/WorkspaceViewController.h"

#include "editor/document/EditorDocument.h"
#include "editor/find/FindReplaceEditing.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"

#include <QDir>
#include <QFileInfo>

bool WorkspaceViewController::panelsHoldKeys() const
{
    const QWidget* focus = window()->focusWidget();
    for (const QWidget* panel : {static_cast<QWidget*>(findBarView), static_cast<QWidget*>(gotoLinePrompt),
             static_cast<QWidget*>(quickOpenPanel)}) {
        if (focus && panel->isAncestorOf(focus))
            return true;
    }
    return false;
}

void WorkspaceViewController::rememberKeysBeforePanel()
{
    // A panel shown over another keeps the pane the first one came from.
    if (QWidget* focus = window()->focusWidget(); focus && !panelsHoldKeys())
        keysAfterPanel = focus;
}

void WorkspaceViewController::keysAfterPanelGoToActiveEditor()
{
    if (CodeEditorView* editor = activeEditor())
        keysAfterPanel = editor->textView();
}

void WorkspaceViewController::hidePanelReturningKeys(QWidget* panel)
{
    // The keyboard moves before the panel hides: a widget that hides with
    // the keyboard hands it to the next one in the window's chain, often
    // the first column's editor, which would then become the active one.
    const QWidget* focus = window()->focusWidget();
    const bool panelHadKeys = !focus || panel->isAncestorOf(focus);
    if (panelHadKeys) {
        QWidget* target = keysAfterPanel && keysAfterPanel->isVisible() && isAncestorOf(keysAfterPanel)
            ? keysAfterPanel.data()
            : nullptr;
        if (!target) {
            if (CodeEditorView* editor = activeEditor())
                target = editor->textView();
        }
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
    panel->hide();
}

void WorkspaceViewController::showFindBar(FindBarMode mode)
{
    rememberKeysBeforePanel();
    findBarView->setMode(mode);
    const int newHeight = findBarView->heightForMode(mode);
    findBarView->setFixedHeight(newHeight);
    findBarView->show();
    findBarWindowGrowth += growWindowBottom(newHeight - findBarWindowGrowth);
    findBarView->focusQueryField();
}

void WorkspaceViewController::hideFindBar()
{
    if (findBarView->isHidden())
        return;
    hidePanelReturningKeys(findBarView);
    findBarWindowGrowth += growWindowBottom(-findBarWindowGrowth);
    // Leaving the bar (Escape or its close button) leaves its search too;
    // the status line says so last.
    search->cancelProjectSearch();
}

void WorkspaceViewController::findAgain()
{
    CodeEditorView* editor = activeEditor();
    const QString query = findBarView->query();
    if (!editor || query.isEmpty()) {
        showStatus(QStringLiteral("No previous search"));
        return;
    }
    editor->findNext(query, findBarView->isRegularExpression(), findBarView->isCaseSensitive(),
        reportingFindResult(query));
}

void WorkspaceViewController::findBarFindNext(FindBar* bar)
{
    // The match, or the results tab of a project search, shows in the
    // active editor: closing the bar leaves the keys there.
    keysAfterPanelGoToActiveEditor();
    if (bar->mode() == FindBarMode::projectFindReplace) {
        search->startProjectSearch(
            bar->query(), bar->location(), bar->isRegularExpression(), bar->isCaseSensitive());
        return;
    }
    CodeEditorView* editor = activeEditor();
    if (!editor || bar->query().isEmpty())
        return;
    editor->findNext(
        bar->query(), bar->isRegularExpression(), bar->isCaseSensitive(), reportingFindResult(bar->query()));
}

void WorkspaceViewController::findBarReplaceNext(FindBar* bar)
{
    keysAfterPanelGoToActiveEditor();
    CodeEditorView* editor = activeEditor();
    if (!editor || bar->query().isEmpty())
        return;
    editor->replaceSelectedMatch(bar->query(), bar->replacement(), bar->isRegularExpression(),
        bar->isCaseSensitive(), reportingFindResult(bar->query()));
}

std::function<void(FindResult)> WorkspaceViewController::reportingFindResult(const QString& query)
{
    // The match is looked for on a worker: the message follows when it has
    // been selected.
    const QPointer<WorkspaceViewController> self = this;
    return [self, query](FindResult result) {
        if (self)
            self->reportFindResult(result, query);
    };
}

void WorkspaceViewController::findBarReplaceAll(FindBar* bar)
{
    keysAfterPanelGoToActiveEditor();
    if (bar->mode() == FindBarMode::projectFindReplace) {
        search->startProjectReplaceAll(bar->query(), bar->replacement(), bar->location(),
            bar->isRegularExpression(), bar->isCaseSensitive());
        return;
    }
    CodeEditorView* editor = activeEditor();
    if (!editor || bar->query().isEmpty())
        return;
    // A large text is matched on a worker; the message follows when the
    // replacement has been applied.
    const QPointer<WorkspaceViewController> self = this;
    const QString query = bar->query();
    editor->replaceAllMatchesInBackground(query, bar->replacement(), bar->isRegularExpression(),
        bar->isCaseSensitive(), [self, query](std::optional<FindResult> result, int count) {
            if (self)
                self->reportReplaceAllResult(result, count, query);
        });
}

void WorkspaceViewController::reportReplaceAllResult(
    std::optional<FindResult> result, int count, const QString& query)
{
    if (!result) {
        showStatus(QStringLiteral("Nothing replaced: the tab was left before Replace All finished"));
        return;
    }
    if (*result == FindResult::tooComplex) {
        // The engine gave up part-way: the text was left as it was.
        showStatus(QStringLiteral("Nothing replaced: the expression is too complex for this text"));
        return;
    }
    if (*result != FindResult::found) {
        reportFindResult(*result, query);
        return;
    }
    // Plural also for one.
    showStatus(QStringLiteral("Replaced ") + QString::number(count) + QStringLiteral(" matches"));
}

void WorkspaceViewController::reportFindResult(FindResult result, const QString& query)
{
    switch (result) {
    case FindResult::found:
        if (CodeEditorView* editor = activeEditor())
            showStatus(editor->statusText());
        return;
    case FindResult::noMatch:
        showStatus(QStringLiteral("No match for \"") + query + QLatin1Char('"'));
        return;
    case FindResult::invalidExpression:
        showStatus(QStringLiteral("Invalid regular expression"));
        return;
    case FindResult::tooComplex:
        showStatus(QStringLiteral("The expression is too complex for this text"));
        return;
    }
}

void WorkspaceViewController::findInFolder(const QUrl& folder)
{
    showFindBar(FindBarMode::projectFindReplace);
    findBarView->setLocation(standardizedFilePath(folder));
}

void WorkspaceViewController::showGotoLine()
{
    rememberKeysBeforePanel();
    placeOverlays();
    gotoLinePrompt->show();
}

void WorkspaceViewController::hideGotoLineView()
{
    hidePanelReturningKeys(gotoLinePrompt);
}

void WorkspaceViewController::showQuickOpen()
{
    rememberKeysBeforePanel();
    placeOverlays();
    // The panel has the index's list, prepared when it was published.
    quickOpenPanel->showWithCurrentFiles();
    if (search->indexedProjectFiles().isEmpty() && !rootFolderURLs().isEmpty()) {
        showStatus(QStringLiteral("Project files are still indexing"));
        // A rebuild under way is let finish: a new one would drop its list
        // and make the user wait for a whole walk more.
        if (!search->isRebuildingFileIndex())
            search->rebuildFileIndex();
    }
    quickOpenPanel->focusQueryField();
}

void WorkspaceViewController::openChosenFile(const QUrl& url)
{
    openFile(url);
    // The file shows in the active editor, which takes the keys.
    keysAfterPanelGoToActiveEditor();
    hidePanelReturningKeys(quickOpenPanel);
}

void WorkspaceViewController::hideQuickOpen()
{
    hidePanelReturningKeys(quickOpenPanel);
}
