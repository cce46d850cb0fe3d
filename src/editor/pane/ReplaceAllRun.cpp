// Replace All on a worker; see the header.
#include "editor/pane/ReplaceAllRun.h"

#include "editor/document/EditorDocument.h"
#include "editor/find/FindReplaceEditing.h"
#include "editor/pane/EditorTab.h"
#include "text/TextStorage.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QPointer>

namespace
{

// Replace All's matches in a snapshot of the text, found here, off the GUI
// thread: typing meanwhile changes only the storage's own blocks.
std::shared_ptr<findreplace::PreparedReplaceAll> prepareReplaceAllOfSnapshot(
    TextBlocks snapshot, const FindQuery& query, const QString& replacement)
{
    auto prepared = std::make_shared<findreplace::PreparedReplaceAll>(
        findreplace::prepareReplaceAll(snapshot, query, replacement));
    return prepared;
}

} // namespace

ReplaceAllRun::ReplaceAllRun(const std::shared_ptr<EditorTab>& shownTab, FindQuery findQuery,
    QString replacementText, IsShown isTabShown, Report reportResult)
    : tab(shownTab)
    , document(shownTab->document())
    , query(std::move(findQuery))
    , replacement(std::move(replacementText))
    , isShown(std::move(isTabShown))
    , report(std::move(reportResult))
{
    // Any change of the text while the worker runs makes its result stale.
    // The connection ends with the run.
    connect(&shownTab->document()->textStorage(), &TextStorage::textChanged, this,
        [this] { textChanged = true; });
    startPass();
}

void ReplaceAllRun::startPass()
{
    textChanged = false;
    TextBlocks snapshot = document.lock()->textStorage().text();
    const QPointer<ReplaceAllRun> self = this;
    // Delivered through the application object, which outlives the run, so
    // that a result nobody takes is still let go off the GUI thread.
    workers::runInBackground(
        QCoreApplication::instance(),
        [snapshot = std::move(snapshot), query = query, replacement = replacement]() mutable {
            return prepareReplaceAllOfSnapshot(std::move(snapshot), query, replacement);
        },
        [self](std::shared_ptr<findreplace::PreparedReplaceAll> prepared) {
            if (self)
                self->finishPass(std::move(prepared));
            else
                workers::releaseOnWorker(std::move(prepared));
        });
}

void ReplaceAllRun::finishPass(std::shared_ptr<findreplace::PreparedReplaceAll> prepared)
{
    // The new text and line starts of a large text are many small blocks:
    // a result not taken goes on the thread pool rather than here.
    const std::shared_ptr<EditorTab> shownTab = tab.lock();
    if (!shownTab || !isShown(*shownTab) || shownTab->document() != document.lock()) {
        workers::releaseOnWorker(std::move(prepared));
        // Moved out first: whoever is told may destroy the run.
        if (const Report given = std::move(report))
            given(nullptr);
        return;
    }
    // A pass whose text changed after its snapshot was taken starts again
    // on the new text.
    if (textChanged || !prepared) {
        workers::releaseOnWorker(std::move(prepared));
        startPass();
        return;
    }
    if (const Report given = std::move(report))
        given(std::move(prepared));
}
