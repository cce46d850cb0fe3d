// When the terminal pane draws: a monotonic time and one timer for the next
// frame. The pane runs on the system's clock; tests put one they drive by
// hand in its place, so what they check never depends on how fast the
// machine is.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class TerminalFrameClock
{
public:
    virtual ~TerminalFrameClock() = default;

    // Milliseconds on a monotonic clock.
    virtual qint64 now() const = 0;
    // Calls `fire` once after `milliseconds` (0: when the event loop next
    // turns), in place of a call still waiting.
    virtual void callAfter(int milliseconds, std::function<void()> fire) = 0;

    // The clock of the running application: QElapsedTimer and a precise
    // single-shot QTimer.
    static std::unique_ptr<TerminalFrameClock> system();
};
