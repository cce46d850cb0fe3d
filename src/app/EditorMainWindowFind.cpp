// The window's find bar actions and "Line:" prompt: searching and replacing
// in the editor pane with the bar's query and toggles, the status messages
// of their outcomes, and moving the caret to a typed line.
#include "app/EditorMainWindow.h"

#include "app/FindBar.h"
#include "app/GotoLineBar.h"
#include "editor/CodeEditorView.h"
#include "editor/TollveraTextView.h"

#include <QLineEdit>

#include <limits>

namespace
{

// The bar's query and replacement as the pane's operations take them.
struct BarQuery {
    // A copy of the bar's query, replacement and two toggles, taken once at the start of each find
    // or replace action and handed to the pane's operations.
    QString query;
    QString replacement;
    bool isRegex = false;
    bool caseSensitive = false;
};

BarQuery barQuery(const FindBar& bar)
{
    return {bar.query(), bar.replacement(), bar.isRegex(), bar.isCaseSensitive()};
}

} // namespace

void EditorMainWindow::showFindBar(FindBarMode mode)
{
    // The "Line:" prompt is hidden first, so it does not stay open beside the find bar.
    gotoLineView->hide();
    findBarView->showInMode(mode);
}

void EditorMainWindow::hideFindBar()
{
    findBarView->hide();
    // Focus goes back to the text, so typing continues in the document after Escape or the close
    // button.
    editorView->textView->setFocus();
}

void EditorMainWindow::findAgain()
{
    // The bar's own Find silently does nothing on an empty query, but this menu command says why
    // nothing happened.
    if (findBarView->query().isEmpty()) {
        showStatus(QStringLiteral("No previous search"));
        return;
    }
    findBarFindNext();
}

void EditorMainWindow::findBarFindNext()
{
    if (findBarView->query().isEmpty())
        return;
    const BarQuery query = barQuery(*findBarView);
    reportFindResult(
        editorView->findNext(query.query, query.isRegex, query.caseSensitive), findBarView->query());
}

void EditorMainWindow::findBarReplaceNext()
{
    if (findBarView->query().isEmpty())
        return;
    const BarQuery query = barQuery(*findBarView);
    reportFindResult(
        editorView->replaceSelectedMatch(query.query, query.replacement, query.isRegex, query.caseSensitive),
        findBarView->query());
}

void EditorMainWindow::findBarReplaceAll()
{
    if (findBarView->query().isEmpty())
        return;
    const BarQuery query = barQuery(*findBarView);
    // replaceAllMatches writes the number of replacements here, and it is read only when the
    // result is found.
    int count = 0;
    const FindResult result = editorView->replaceAllMatches(
        query.query, query.replacement, query.isRegex, query.caseSensitive, &count);
    // No match or a bad expression gets the same message as Find. On success, for example, 3
    // replacements show "Replaced 3 matches".
    if (result != FindResult::found) {
        reportFindResult(result, findBarView->query());
        return;
    }
    // Plural also for one.
    showStatus(QStringLiteral("Replaced ") + QString::number(count) + QStringLiteral(" matches"));
}

void EditorMainWindow::reportFindResult(FindResult result, const QString& query)
{
    switch (result) {
    case FindResult::found:
        // On a hit the window shows the pane's own status text.
        showStatus(editorView->statusText);
        return;
    case FindResult::noMatch:
        showStatus(QStringLiteral("No match for \"") + query + QLatin1Char('"'));
        return;
    case FindResult::invalidExpression:
        showStatus(QStringLiteral("Invalid regular expression"));
        return;
    }
}

void EditorMainWindow::showGotoLine()
{
    gotoLineView->showPrompt();
}

void EditorMainWindow::hideGotoLine()
{
    gotoLineView->hide();
    editorView->textView->setFocus();
}

void EditorMainWindow::goToLine(qint64 line)
{
    gotoLineView->hide();
    // Numbers past the end reach the last line.
    const int number = int(qMin<qint64>(line, std::numeric_limits<int>::max()));
    // This is a zero-length range at the line's start, so the result is a caret and not a
    // selection of the line.
    const TextRange caret {editorView->rangeOfLine(number).location, 0};
    // Extra cursors are dropped before the selection is set, so the jump leaves a single caret.
    editorView->clearSecondaryCursors();
    editorView->textView->setSelectedRange(caret);
    editorView->textView->scrollRangeToVisible(caret);
    editorView->textView->setFocus();
}
