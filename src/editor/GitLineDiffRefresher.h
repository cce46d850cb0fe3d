// The debounced git-marks refresh of one editor pane: at most one pending
// refresh (a newer schedule replaces it), run on the GUI thread after its
// delay (a delay of 0 still runs later, never inside the caller), computing
// on the git thread and handing the result back with the tab index and file
// it was computed for, so the pane can drop results for closed or re-targeted
// tabs.
#pragma once

#include "editor/GitLineDiff.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class GitLineDiffRefresher : public QObject
{
    Q_OBJECT
public:
    // What the pane shows when a refresh runs: nothing for an untitled or a
    // search-results tab (their marks are cleared instead).
    struct Subject {
        int tabIndex = 0;
        QString filePath;
        QString text;
    };

    explicit GitLineDiffRefresher(QObject* parent = nullptr);

    // Field editors never schedule a refresh.
    void setFieldEditor(bool fieldEditor) { isFieldEditor = fieldEditor; }

    std::function<std::optional<Subject>()> currentSubject;
    // Called when the shown tab can have no marks.
    std::function<void()> clearMarks;
    // A result (none when no marks can be known) for the tab and file it was
    // computed for; not checked against the pane's current text.
    std::function<void(std::optional<GitLineDiff> result, int tabIndex, const QString& filePath)> applyResult;

    void schedule(double delaySeconds);
    bool isPending() const { return timer.isActive(); }
    // What a scheduled refresh runs.
    void refresh();

private:
    QTimer timer;
    bool isFieldEditor = false;
};
