// The project auto-save worker; see ProjectAutoSaveQueue.h.
#include "workspace/ProjectAutoSaveQueue.h"

#include "text/Logging.h"
#include "text/TextLoan.h"
#include "text/Workers.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>

#include <map>
#include <optional>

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
};

ProjectAutoSaveQueue::ProjectAutoSaveQueue(QObject* parent)
    : QObject(parent)
    , shared(std::make_shared<Shared>())
    , worker(new workers::SerialQueue(QStringLiteral("TollveraCode.ProjectAutoSave"),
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

// Puts the lent texts into `project`; false, leaving them out, once one was
// recalled. Each loan goes as soon as its text is copied.
bool takeLentTexts(TollveraProject& project, std::vector<ProjectTextLoan>& loans)
{
    for (ProjectTextLoan& lent : loans) {
        std::optional<QString> text;
        if (TextLoanHold hold = lent.loan->take())
            text = hold.copyText();
        lent.loan.reset();
        if (!text)
            return false;
        project.editorSessions.at(lent.session).tabs.at(lent.tab).unsavedText = std::move(*text);
    }
    return true;
}

} // namespace

void ProjectAutoSaveQueue::save(TollveraProject project, const QString& path, Completion done,
    std::vector<ProjectTextLoan> loans, std::function<void()> recalled)
{
    const quint64 ticket = shared->take(path);
    worker->start([this, state = shared, project = std::move(project), path, ticket, done = std::move(done),
                      loans = std::move(loans), recalled = std::move(recalled)]() mutable {
        if (!state->isLatest(path, ticket))
            qCDebug(lcAutoSave) << "auto-save of" << path << "cancelled: a newer one is queued";
        if (state->isLatest(path, ticket)) {
            qCDebug(lcAutoSave) << "auto-save of" << path << "started";
            const bool complete = takeLentTexts(project, loans);
            loans.clear();
            if (!complete)
                qCDebug(lcAutoSave) << "auto-save of" << path
                                    << "cancelled: a text was edited as it was copied";
            if (!complete && recalled) {
                // Still busy until the asker has asked again, so that no
                // moment between looks idle.
                QMetaObject::invokeMethod(
                    this,
                    [state, path, ticket, recalled] {
                        if (state->isLatest(path, ticket))
                            recalled();
                        state->finish();
                    },
                    Qt::QueuedConnection);
                return;
            }
            if (complete) {
                const ProjectSaveResult result = ProjectStore::save(project, path);
                if (result.ok)
                    qCDebug(lcAutoSave) << "auto-save of" << path << "finished";
                else
                    qCInfo(lcAutoSave) << "auto-save of" << path << "failed:" << result.errorDescription;
                if (done) {
                    // Dropped with this object: a queue being destroyed has
                    // nobody left to tell.
                    QMetaObject::invokeMethod(
                        this, [done, result] { done(result); }, Qt::QueuedConnection);
                }
            }
        }
        state->finish();
    });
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
