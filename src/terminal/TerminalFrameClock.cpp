// The system's frame clock (see TerminalFrameClock.h).
#include "terminal/TerminalFrameClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace
{

// A single-shot timer holding at most one waiting callback; each callAfter overwrites `pending`
// and restarts the timer, so a newer request replaces an older one.
class SystemFrameClock : public TerminalFrameClock
{
public:
    SystemFrameClock()
    {
        // Started here, so now() counts milliseconds from construction.
        elapsed.start();
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The call may ask for the next one.
            const std::function<void()> call = std::exchange(pending, nullptr);
            if (call)
                call();
        });
    }

    qint64 now() const override { return elapsed.elapsed(); }

    void callAfter(int milliseconds, std::function<void()> fire) override
    {
        pending = std::move(fire);
        // Negative delays become 0.
        timer.start(std::max(milliseconds, 0));
    }

private:
    QElapsedTimer elapsed;
    QTimer timer;
    std::function<void()> pending;
};

} // namespace

std::unique_ptr<TerminalFrameClock> TerminalFrameClock::system()
{
    return std::make_unique<SystemFrameClock>();
}
