// A pane's debounced git-marks refresh (see GitLineDiffRefresher.h).
#include "editor/GitLineDiffRefresher.h"

#include <QPointer>

GitLineDiffRefresher::GitLineDiffRefresher(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &GitLineDiffRefresher::refresh);
}

void GitLineDiffRefresher::schedule(double delaySeconds)
{
    if (isFieldEditor)
        return;
    // Rounds to the nearest millisecond and clamps negatives to 0 (0.25 s gives 250); restarting
    // the single-shot timer replaces any pending refresh.
    timer.start(std::max(0, int(delaySeconds * 1000.0 + 0.5)));
}

void GitLineDiffRefresher::refresh()
{
    // Stopping first means a direct call also cancels a scheduled run.
    timer.stop();
    const std::optional<Subject> subject = currentSubject ? currentSubject() : std::nullopt;
    if (!subject || subject->filePath.isEmpty()) {
        if (clearMarks)
            clearMarks();
        return;
    }
    // Copied into the callback so the result names the tab and file it was computed for, even if
    // the pane has changed since.
    const int tabIndex = subject->tabIndex;
    const QString filePath = subject->filePath;
    GitLineDiff::computeInBackground(
        filePath, subject->text, this, [this, tabIndex, filePath](std::optional<GitLineDiff> result) {
            if (applyResult)
                applyResult(std::move(result), tabIndex, filePath);
        });
}
