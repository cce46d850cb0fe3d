// The window's find bar actions and "Line:" prompt: searching and replacing
// in the editor pane with the bar's query and toggles, the status messages
// of their outcomes, and moving the caret to a typed line.
#include "app/EditorMainWindow.h"

#include "app/FindBar.h"
#include "app/GotoLineBar.h"
#include "editor/CodeEditorView.h"
#include "editor/TollveraTextView.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <limits>

namespace
{

// The bar's query and replacement as the pane's operations take them. Whole
// words are a regular expression around the query (escaped when it is
// literal), so a literal replacement is then escaped as a template.
struct BarQuery {
    QString query;
    QString replacement;
    bool isRegex = false;
    bool caseSensitive = false;
};

BarQuery barQuery(const FindBar& bar)
{
    BarQuery result {bar.query(), bar.replacement(), bar.isRegex(), bar.isCaseSensitive()};
    if (!bar.isWholeWord())
        return result;
    if (result.isRegex) {
        result.query = QStringLiteral("\\b(?:") + result.query + QStringLiteral(")\\b");
        return result;
    }
    result.query = QStringLiteral("\\b") + QRegularExpression::escape(result.query) + QStringLiteral("\\b");
    result.replacement.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    result.replacement.replace(QLatin1Char('$'), QStringLiteral("\\$"));
    result.isRegex = true;
    return result;
}

// The last non-empty match that starts before `selection`, else the last in
// the whole text (the search wraps).
findreplace::FindOutcome findPrevious(QStringView text, TextRange selection, const FindQuery& query)
{
    const findreplace::CompiledQuery compiled = findreplace::compileQuery(query);
    if (compiled.status != FindResult::found)
        return {compiled.status, {}};
    std::optional<TextRange> before;
    std::optional<TextRange> last;
    QRegularExpressionMatchIterator matches = compiled.expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        if (match.capturedLength() == 0)
            continue;
        const TextRange range {match.capturedStart(), match.capturedLength()};
        if (range.location < selection.location)
            before = range;
        last = range;
    }
    if (const std::optional<TextRange> found = before ? before : last)
        return {FindResult::found, *found};
    return {FindResult::noMatch, {}};
}

} // namespace

void EditorMainWindow::showFindBar(FindBarMode mode)
{
    gotoLineView->hide();
    findBarView->showInMode(mode);
}

void EditorMainWindow::hideFindBar()
{
    findBarView->hide();
    editorView->textView->setFocus();
}

void EditorMainWindow::findAgain()
{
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

void EditorMainWindow::findBarFindPrevious()
{
    if (findBarView->query().isEmpty())
        return;
    const BarQuery query = barQuery(*findBarView);
    const findreplace::FindOutcome outcome = findPrevious(editorView->textView->string(),
        editorView->textView->selectedRange(), {query.query, query.isRegex, query.caseSensitive});
    if (outcome.result == FindResult::found) {
        editorView->clearSecondaryCursors();
        editorView->textView->setSelectedRange(outcome.range);
        editorView->textView->scrollRangeToVisible(outcome.range);
    }
    reportFindResult(outcome.result, findBarView->query());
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
    int count = 0;
    const FindResult result = editorView->replaceAllMatches(
        query.query, query.replacement, query.isRegex, query.caseSensitive, &count);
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
    const TextRange caret {editorView->rangeOfLine(number).location, 0};
    editorView->clearSecondaryCursors();
    editorView->textView->setSelectedRange(caret);
    editorView->textView->scrollRangeToVisible(caret);
    editorView->textView->setFocus();
}
