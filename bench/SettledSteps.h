// Timing a key until what it shows has settled on screen: the window's
// update requests are watched and its pixels hashed after each (see
// FrameWatch.h), and a step has settled when they have not changed for
// kQuietMs and the editor has no work of its own still to do, so that a
// late frame of that work counts in its step and not in the next one.
// Beside the wall time to the frame with the step's last change, the GUI
// thread's time on a CPU up to that frame and its time waiting for one tell
// work from preemption.
#pragma once

#include "FrameWatch.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

// A step has settled when the window's pixels have not changed for this
// long (no deferred frame of it is still to come).
constexpr int kQuietMs = 250;
// A step that has changed nothing on screen by then is given up.
constexpr int kStepLimitMs = 30000;

// What one step measured (plain values: they cross a pipe).
struct Step {
    double seconds = 0; // to the frame with the step's last change
    double firstFrameSeconds = 0; // to the first frame that changed anything
    double guiCpuSeconds = 0; // the GUI thread's CPU time up to the last change
    double waitingSeconds = 0; // and its time waiting for a core (preempted)
    // The GUI thread's CPU time up to the moment the step had settled (less
    // the quiet wait): work after the last change, such as taking in a
    // worker's results that change nothing shown, counts here too.
    double settledCpuSeconds = 0;
    // To the last change, and the GUI thread's CPU time by then, before the
    // editor showed the result of work it defers by design (a colour pass
    // begun after a pause in typing); the same as above for one without.
    double ownSeconds = 0;
    double ownGuiCpuSeconds = 0;
    int changedFrames = 0;
    int drawnFrames = 0; // changed or not: a repaint that changes nothing counts here
};

// Whether an editor still has work of its own under way that may change
// what it shows (none for one without such work).
using Busy = std::function<bool()>;

// Whether the editor has shown the result of work it defers by design since
// the step began.
using Deferred = std::function<bool()>;

// Runs the event loop from `action` until the window's pixels have settled
// (kQuietMs without a change after one, or kStepLimitMs without any, and
// `busy` false), and returns the step's frames, timed from `action`.
inline Step untilSettled(
    QWidget* window, const Busy& busy, const std::function<void()>& action, const Deferred& deferred = {})
{
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setTimerType(Qt::PreciseTimer);
    QObject::connect(&quiet, &QTimer::timeout, &loop, [&] {
        // Work still under way may bring a frame yet: looked at again
        // once it has had a while to finish.
        if (busy && busy())
            quiet.start(kQuietMs);
        else
            loop.quit();
    });
    Step step;
    FrameWatch* watching = nullptr;
    FrameWatch watch(window, [&](bool changed) {
        if (!changed)
            return;
        quiet.start(kQuietMs);
        if (!deferred || !deferred()) {
            step.ownSeconds = double(watching->lastChangeAt) / 1e9;
            step.ownGuiCpuSeconds = double(watching->lastChangeCpu) / 1e9;
        }
    });
    watching = &watch;
    quiet.start(action ? kStepLimitMs : kQuietMs);
    qint64 cpuAtAction = 0;
    QTimer::singleShot(0, [&] {
        cpuAtAction = threadCpuNanoseconds();
        watch.startClock();
        if (action)
            action();
    });
    loop.exec();
    step.settledCpuSeconds = double(threadCpuNanoseconds() - cpuAtAction) / 1e9;
    if (watch.changedFrames > 0) {
        step.seconds = double(watch.lastChangeAt) / 1e9;
        step.firstFrameSeconds = double(watch.firstChangeAt) / 1e9;
        step.guiCpuSeconds = double(watch.lastChangeCpu) / 1e9;
        step.waitingSeconds = double(watch.lastChangeWaiting) / 1e9;
    }
    step.changedFrames = watch.changedFrames;
    step.drawnFrames = watch.frames;
    return step;
}

inline void settle(QWidget* window, const Busy& busy)
{
    untilSettled(window, busy, {});
}

// The window shown and made active, its first frames let settle.
inline void showActive(QWidget* window)
{
    window->show();
    window->activateWindow();
    settle(window, {});
}

// The key pressed and released on the window, as the window system hands
// it over: through the shortcut map to the focused widget.
inline Step timeKey(QWidget* window, const Busy& busy, Qt::Key key,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier, const Deferred& deferred = {})
{
    return untilSettled(
        window, busy, [&] { QTest::keyClick(window->windowHandle(), key, modifiers); }, deferred);
}
