// Writes project files off the GUI thread. The GUI thread hands over a
// snapshot of the window (a TollveraProject) with snapshots of its unsaved
// texts (shared blocks, not copies; see TextBlocks.h), and one worker thread
// puts those texts in, turns the snapshot into CSON and writes it
// atomically. Writes and removals run in the order they were asked for; a
// write that a newer write or removal of the same file overtook while it
// waited is skipped, so the last request always wins.
#pragma once

#include "project/ProjectStore.h"
#include "text/TextBlocks.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace workers
{
class SerialQueue;
}

// The unsaved text of one tab of a snapshot: it goes into
// project.editorSessions[session].tabs[tab].unsavedText.
struct ProjectUnsavedText {
    size_t session = 0;
    size_t tab = 0;
    TextBlocks text;
};

class ProjectAutoSaveQueue : public QObject
{
    Q_OBJECT

public:
    explicit ProjectAutoSaveQueue(QObject* parent = nullptr);
    // Waits for the writes already asked for: none is ever cut short.
    ~ProjectAutoSaveQueue() override;

    using Completion = std::function<void(const ProjectSaveResult&)>;
    // Writes `project`, with `unsavedTexts` put in, to `path` on the worker;
    // `done` runs on this object's thread afterwards, unless the write was
    // skipped for a newer one.
    void save(TollveraProject project, const QString& path, Completion done = {},
        std::vector<ProjectUnsavedText> unsavedTexts = {});
    // Removes the file at `path` on the worker, after every earlier request.
    void remove(const QString& path);
    // Blocks until every request so far has run, then delivers their
    // completions.
    void waitForDone();
    // Whether a request is queued or running.
    bool isBusy() const;

private:
    // Runs the completions the worker left, on this object's thread.
    Q_INVOKABLE void deliverCompletions();

    struct Shared;
    std::shared_ptr<Shared> shared;
    // Its start hands each request over to the thread.
    workers::SerialQueue* worker = nullptr;
};
