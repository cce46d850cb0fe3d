// The project auto-save worker; see ProjectAutoSaveQueue.h.
#include "workspace/ProjectAutoSaveQueue.h"

#include "text/Logging.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <map>
#include <optional>
#include <utility>

struct ProjectAutoSaveQueue::Shared {
    QMutex mutex;
    std::map<QString, quint64> latestTicket; // per path, the newest request
    quint64 nextTicket = 0;
    int outstanding = 0;

    quint64 take(const QString& path)
    {
        QMutexLocker lock(&mutex);
        ++outstanding;
        return latestTicket[path] = ++nextTicket;
    }

    bool isLatest(const QString& path, quint64 ticket)
    {
        QMutexLocker lock(&mutex);
        return latestTicket[path] == ticket;
    }

    void finish()
    {
        QMutexLocker lock(&mutex);
        --outstanding;
    }

    // Completions wait here for the queue's thread. Qt's queue would carry
    // a posted function out of the thread sanitizer's sight, the function
    // itself made on the worker; this list is handed over instead, under
    // the lock, so that whoever finds a completion here takes over what
    // the worker did before adding it.
    std::vector<std::function<void()>> completions;

    void complete(std::function<void()> completion)
    {
        QMutexLocker lock(&mutex);
        completions.push_back(std::move(completion));
        workers::handOver(this);
    }

    std::vector<std::function<void()>> takeCompletions()
    {
        QMutexLocker lock(&mutex);
        workers::takeOver(this);
        return std::exchange(completions, {});
    }
};

ProjectAutoSaveQueue::ProjectAutoSaveQueue(QObject* parent)
    : QObject(parent)
    , shared(std::make_shared<Shared>())
    , worker(new workers::SerialQueue(QLatin1String(workers::threads::kProjectAutoSave),
          QThread::InheritPriority, this)) // one at a time, in the order asked for
{
    worker->setExpiryTimeout(-1);
}

ProjectAutoSaveQueue::~ProjectAutoSaveQueue()
{
    worker->waitForDone();
}

namespace
{

// Puts the unsaved texts into `project`, each assembled from its blocks and
// let go of at once.
void putUnsavedTexts(TollveraProject& project, std::vector<ProjectUnsavedText>& texts)
{
    for (ProjectUnsavedText& unsaved : texts) {
        project.editorSessions.at(unsaved.session).tabs.at(unsaved.tab).unsavedText = unsaved.text.toString();
        unsaved.text = TextBlocks();
    }
}

} // namespace

void ProjectAutoSaveQueue::save(TollveraProject project, const QString& path, Completion done,
    std::vector<ProjectUnsavedText> unsavedTexts)
{
    const quint64 ticket = shared->take(path);
    worker->start([this, state = shared, project = std::move(project), path, ticket, done = std::move(done),
                      unsavedTexts = std::move(unsavedTexts)]() mutable {
        if (!state->isLatest(path, ticket))
            qCDebug(lcAutoSave) << "auto-save of" << path << "cancelled: a newer one is queued";
        if (state->isLatest(path, ticket)) {
            qCDebug(lcAutoSave) << "auto-save of" << path << "started";
            putUnsavedTexts(project, unsavedTexts);
            unsavedTexts.clear();
            const ProjectSaveResult result = ProjectStore::save(project, path);
            if (result.ok)
                qCDebug(lcAutoSave) << "auto-save of" << path << "finished";
            else
                qCInfo(lcAutoSave) << "auto-save of" << path << "failed:" << result.errorDescription;
            if (done) {
                // Dropped with this object: a queue being destroyed has
                // nobody left to tell. Called by name, so that Qt makes
                // the call's event itself.
                state->complete([done, result] { done(result); });
                QMetaObject::invokeMethod(this, "deliverCompletions", Qt::QueuedConnection);
            }
        }
        state->finish();
    });
}

void ProjectAutoSaveQueue::deliverCompletions()
{
    // A completion may end this queue: those after it are then dropped.
    const QPointer<ProjectAutoSaveQueue> self(this);
    for (const std::function<void()>& completion : shared->takeCompletions()) {
        if (!self)
            return;
        completion();
    }
}

void ProjectAutoSaveQueue::remove(const QString& path)
{
    shared->take(path);
    worker->start([state = shared, path] {
        QFile::remove(path);
        state->finish();
    });
}

void ProjectAutoSaveQueue::waitForDone()
{
    worker->waitForDone();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

bool ProjectAutoSaveQueue::isBusy() const
{
    QMutexLocker lock(&shared->mutex);
    return shared->outstanding > 0;
}
