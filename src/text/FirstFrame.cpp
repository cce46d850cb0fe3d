/*
 * A module-wide flag decides whether afterFirstFrame runs work at once or queues it; release
 * clears the flag and posts the queue, in order, to each surviving owner's event loop.
 */
#include "text/FirstFrame.h"

#include <QPointer>

#include <utility>
#include <vector>

namespace firstframe
{

namespace
{

struct Waiting {
    QPointer<QObject> owner;
    std::function<void()> work;
};

bool held = false;
std::vector<Waiting> waiting;

} // namespace

void hold()
{
    held = true;
}

void release()
{
    held = false;
    // The list is taken whole and left empty; the QPointer reads null once its owner is destroyed,
    // and that work is dropped.
    for (Waiting& next : std::exchange(waiting, {})) {
        if (QObject* owner = next.owner.data())
            QMetaObject::invokeMethod(owner, std::move(next.work), Qt::QueuedConnection);
    }
}

bool isHeld()
{
    return held;
}

void afterFirstFrame(QObject* owner, std::function<void()> work)
{
    if (!held) {
        work();
        return;
    }
    waiting.push_back({owner, std::move(work)});
}

} // namespace firstframe
