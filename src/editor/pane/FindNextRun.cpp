// Find next on the find queue; see the header.
#include "editor/pane/FindNextRun.h"

#include "text/TextStorage.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QCoreApplication>

namespace
{

// The one queue that runs find next for every pane. A newer search cancels
// the one before it, which then ends at its next window, so searches never
// pile up behind one another; at exit the jobs not begun are dropped.
workers::SerialQueue& findQueue()
{
    static struct Holder {
        workers::SerialQueue queue {QLatin1String(workers::threads::kFind)};
        ~Holder() { queue.clear(); }
    } holder;
    return holder.queue;
}

} // namespace

FindNextRun::FindNextRun(const TextStorage& shownStorage, FindQuery query, TextRange selection,
    IsCurrent isCurrentRun, Report reportOutcome)
    : findQuery(std::move(query))
    , storage(&shownStorage)
    , isCurrent(std::move(isCurrentRun))
    , report(std::move(reportOutcome))
{
    connect(&shownStorage, &TextStorage::textChanged, this, [this] { cancelled->store(true); });
    const QPointer<FindNextRun> self = this;
    // Delivered through the application object, which outlives the run: the
    // snapshot is let go of on the worker either way.
    workers::runInBackground(
        QCoreApplication::instance(),
        [snapshot = shownStorage.text(), query = findQuery, selection, cancelled = cancelled]() mutable {
            TextBlocks text = std::move(snapshot);
            const findreplace::FindOutcome outcome
                = findreplace::findNext(text, selection, query, cancelled.get());
            text = TextBlocks();
            return outcome;
        },
        [self](findreplace::FindOutcome outcome) {
            if (self)
                self->finish(outcome);
        },
        &findQueue());
}

FindNextRun::~FindNextRun()
{
    cancelled->store(true);
}

void FindNextRun::finish(const findreplace::FindOutcome& outcome)
{
    const bool counts = !cancelled->load() && storage && isCurrent();
    // Moved out first: whoever is told may destroy the run.
    if (const Report given = std::move(report))
        given(counts ? std::optional(outcome) : std::nullopt);
}
