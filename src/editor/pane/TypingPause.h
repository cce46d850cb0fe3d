// Whether the user is typing into a pane. A question the user did not ask
// for (a file changed on disk, a restore proved wrong) waits until the keys
// have paused, so that it never opens over keys meant for the text; the
// keys typed meanwhile go to the text as always. The pause is read from a
// clock that tests replace.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class TypingPause
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // No key for this long is a pause.
    static constexpr std::chrono::milliseconds kQuietPeriod {1500};

    TypingPause();
    void setClock(Clock clock);

    // A key reached the text.
    void noteKey();
    // Whether a key came within the quiet period.
    bool isTyping() const;

    // Runs `waiting` once the keys have paused: now when they have, else
    // later, on the GUI thread. A call still waiting is replaced by the new
    // one (each asks for the same thing: a check made then).
    void afterPause(std::function<void()> waiting);
    bool isWaiting() const { return bool(m_waiting); }
    // Runs what waits when the keys have paused, else waits again. The
    // timer calls it; a test calls it once it moved its clock on.
    void check();

private:
    Clock m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastKey;
    std::function<void()> m_waiting;
    QTimer m_timer;
};
