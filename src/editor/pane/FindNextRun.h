// Find next off the GUI thread: the match after a selection is looked for on
// the find queue in a snapshot of the shown text, while the window stays
// responsive and typing goes on. An edit of the text cancels the search at
// once (its match would be one of a text no longer shown), and so does
// destroying the run. The run reports once, from the event loop: the
// outcome, or nothing when it was overtaken by an edit or no longer counts
// (its tab was left, closed or given another document).
#pragma once

#include "editor/find/FindOperations.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class TextStorage;

class FindNextRun : public QObject
{
public:
    // Whether the run's result may still be shown: asked when it arrives.
    using IsCurrent = std::function<bool()>;
    // The outcome, or nothing when the run was overtaken. Called once, from
    // the event loop; the run may be destroyed while it is called.
    using Report = std::function<void(std::optional<findreplace::FindOutcome> outcome)>;

    // Starts the search at once, on a snapshot of `storage`'s text.
    FindNextRun(
        const TextStorage& storage, FindQuery query, TextRange selection, IsCurrent isCurrent, Report report);
    ~FindNextRun() override;

    const FindQuery& query() const { return findQuery; }
    // Whether an edit has overtaken the run (its report will be nothing).
    bool isOvertaken() const { return cancelled->load(); }

private:
    void finish(const findreplace::FindOutcome& outcome);

    const FindQuery findQuery;
    const QPointer<const TextStorage> storage;
    const IsCurrent isCurrent;
    Report report;
    // Shared with the worker, which gives up between windows once it is set.
    const std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};
