// The frames a top-level window puts on screen: each update request the
// window handles (its widgets painted into the backing store and flushed),
// stamped when it has been handled, with the GUI thread's CPU time then, its
// time waiting for a core, and a hash of the window's pixels, so that a step can be timed to the frame
// that shows its change and frames that change nothing are told apart.
#pragma once

#include "EventLoopTiming.h"

#include <QApplication>
#include <QBackingStore>
#include <QElapsedTimer>
#include <QEvent>
#include <QHashFunctions>
#include <QImage>
#include <QWidget>

#include <functional>

class FrameWatch : public QObject
{
public:
    // `onFrame(pixelsChanged)` runs after each frame of `window`.
    FrameWatch(QWidget* window, std::function<void(bool)> onFrame)
        : window(window)
        , onFrame(std::move(onFrame))
        , pixels(pixelHash())
    {
        startClock();
        qApp->installEventFilter(this);
    }
    ~FrameWatch() override { qApp->removeEventFilter(this); }

    // The last frame that changed the window's pixels, in nanoseconds since
    // the watch began (-1 for none), and the GUI thread's CPU time by then.
    qint64 lastChangeAt = -1;
    qint64 lastChangeCpu = 0;
    // The GUI thread's time waiting for a core (ready to run, not running)
    // by the last change, in nanoseconds.
    qint64 lastChangeWaiting = 0;
    // The first frame that changed them.
    qint64 firstChangeAt = -1;
    int frames = 0;
    int changedFrames = 0;

    // Counts from now: the moment the step's event is sent.
    void startClock()
    {
        clock.start();
        cpuAtStart = threadCpuNanoseconds();
        waitingAtStart = threadSchedule().waiting;
    }
    qint64 elapsed() const { return clock.nsecsElapsed(); }

    // A hash of the pixels the window last put on screen (0 when its
    // backing store holds no image the process can read).
    size_t pixelHash() const
    {
        QBackingStore* store = window->backingStore();
        const auto* image = store ? dynamic_cast<const QImage*>(store->paintDevice()) : nullptr;
        return image ? qHashBits(image->constBits(), size_t(image->sizeInBytes())) : 0;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest || watched != window || inFrame)
            return false;
        // Handled here so that the frame is stamped when it has been drawn.
        inFrame = true;
        watched->event(event);
        inFrame = false;
        const qint64 at = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNanoseconds() - cpuAtStart;
        ++frames;
        const size_t now = pixelHash();
        const bool changed = now != pixels;
        pixels = now;
        if (changed) {
            ++changedFrames;
            if (firstChangeAt < 0)
                firstChangeAt = at;
            lastChangeAt = at;
            lastChangeCpu = cpu;
            lastChangeWaiting = threadSchedule().waiting - waitingAtStart;
        }
        onFrame(changed);
        return true;
    }

private:
    QWidget* window;
    std::function<void(bool)> onFrame;
    size_t pixels;
    QElapsedTimer clock;
    qint64 cpuAtStart = 0;
    qint64 waitingAtStart = 0;
    bool inFrame = false;
};
