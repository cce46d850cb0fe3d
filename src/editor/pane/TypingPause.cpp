// A pause in the typing; see TypingPause.h.
#include "editor/pane/TypingPause.h"

#include <algorithm>
#include <utility>

TypingPause::TypingPause()
    : m_clock([] { return std::chrono::steady_clock::now(); })
{
    m_timer.setSingleShot(true);
    // The timer is the connection's context, so the connection ends with the timer and so with
    // this object.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { check(); });
}

void TypingPause::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

void TypingPause::noteKey()
{
    m_lastKey = m_clock();
}

bool TypingPause::isTyping() const
{
    // With no key noted yet, there is no typing.
    return m_lastKey && m_clock() - *m_lastKey < kQuietPeriod;
}

void TypingPause::afterPause(std::function<void()> waiting)
{
    m_waiting = std::move(waiting);
    // Checking at once runs `waiting` immediately when no key came within the quiet period.
    check();
}

void TypingPause::check()
{
    if (!m_waiting)
        return;
    if (isTyping()) {
        // Again when the quiet period after the last key has passed.
        const auto left
            = std::chrono::ceil<std::chrono::milliseconds>(kQuietPeriod - (m_clock() - *m_lastKey));
        // Rounding up, with at least 1 ms, keeps the timer from firing before the quiet period
        // ends. Example: 0.4 ms left becomes 1 ms.
        m_timer.start(std::max(left, std::chrono::milliseconds(1)));
        return;
    }
    m_timer.stop();
    // Clearing before the call lets `waiting` call afterPause again without its new wait being
    // lost.
    std::function<void()> waiting = std::exchange(m_waiting, nullptr);
    waiting();
}
