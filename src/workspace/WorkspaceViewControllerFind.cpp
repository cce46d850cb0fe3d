// The find bar's and the "Line:" prompt's side of the window.
#include "workspace/WorkspaceViewController.h"

#include "editor/CodeEditorView.h"

bool WorkspaceViewController::isFindBarShown() const
{
    return false;
}

void WorkspaceViewController::showFindBar(FindBarMode)
{
}

void WorkspaceViewController::hideFindBar()
{
}

void WorkspaceViewController::findAgain()
{
    showStatus(QStringLiteral("No previous search"));
}

void WorkspaceViewController::reportFindResult(FindResult result, const QString& query)
{
    switch (result) {
    case FindResult::found:
        if (CodeEditorView* editor = activeEditor())
            showStatus(editor->statusText);
        return;
    case FindResult::noMatch:
        showStatus(QStringLiteral("No match for \"") + query + QLatin1Char('"'));
        return;
    case FindResult::invalidExpression:
        showStatus(QStringLiteral("Invalid regular expression"));
        return;
    }
}

void WorkspaceViewController::showGotoLine()
{
}

void WorkspaceViewController::hideGotoLineView()
{
}

void WorkspaceViewController::showQuickOpen()
{
}

void WorkspaceViewController::applyThemeToBars()
{
}
