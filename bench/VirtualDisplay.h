// A virtual X server for benchmarks that time a real window, and a driver
// that types into it as a user's keyboard does: Xvfb started on a free
// display, and a Python process (python3-xlib) that gives a window the
// focus and sends keys through XTest, answering each request with the
// CLOCK_MONOTONIC time at which its first key went out.
#pragma once

#include "../tests/support/EndWithParent.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QThread>

#include <memory>

// Starts Xvfb on a free display and points this process and its children
// at it; the server stops with the process.
inline std::unique_ptr<QProcess> startVirtualServer(const QString& screen = QStringLiteral("1280x800x24"))
{
    for (int display = 91; display < 120; ++display) {
        if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))
            || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            continue;
        auto server = std::make_unique<QProcess>();
        testsupport::endWithParent(*server);
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(QStringLiteral("Xvfb"),
            {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server->waitForStarted())
            return nullptr;
        for (int i = 0; i < 100 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
            QThread::msleep(50);
        qputenv("DISPLAY", QStringLiteral(":%1").arg(display).toLatin1());
        return server;
    }
    return nullptr;
}

// The keyboard: one request a line, one answer a line.
//   focus WINDOW_ID     -> "focused"
//   keys KEY...         -> the time in ms the first key was sent
// A KEY is one character, "ctrl+<key>", or an X key name (Escape, Return).
inline constexpr char kKeyboardScript[] = R"(
import sys, time
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display()
NAMES = {'_': 'underscore', '.': 'period', '-': 'minus', '/': 'slash', ' ': 'space'}
SHIFTED = set('_~!@#$%^&*()+{}|:"<>?')

def code(name):
    return d.keysym_to_keycode(XK.string_to_keysym(name))

def tap(name, modifiers):
    for modifier in modifiers:
        xtest.fake_input(d, X.KeyPress, code(modifier))
    key = code(name)
    xtest.fake_input(d, X.KeyPress, key)
    xtest.fake_input(d, X.KeyRelease, key)
    for modifier in reversed(modifiers):
        xtest.fake_input(d, X.KeyRelease, code(modifier))

def press(token):
    if token.startswith('ctrl+'):
        tap(token[5:], ['Control_L'])
    elif len(token) == 1:
        shifted = token in SHIFTED or token.isupper()
        tap(NAMES.get(token, token), ['Shift_L'] if shifted else [])
    else:
        tap(token, [])

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    if words[0] == 'focus':
        window = d.create_resource_object('window', int(words[1]))
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        d.sync()
        print('focused', flush=True)
    elif words[0] == 'keys':
        d.sync()
        sent = time.monotonic()
        for token in words[1:]:
            press(token)
        d.sync()
        print('%.3f' % (sent * 1000.0), flush=True)
)";

class VirtualKeyboard
{
public:
    ~VirtualKeyboard()
    {
        process.kill();
        process.waitForFinished();
    }
    bool start()
    {
        // Debian's own Python, which python3-xlib extends.
        const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
            ? QStringLiteral("/usr/bin/python3")
            : QStringLiteral("python3");
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        testsupport::endWithParent(process);
        process.start(python, {QStringLiteral("-c"), QString::fromLatin1(kKeyboardScript)});
        return process.waitForStarted();
    }
    // The answer to `request`, empty when none came within `timeoutMs`.
    QByteArray ask(const QByteArray& request, int timeoutMs = 30000)
    {
        process.write(request + "\n");
        process.waitForBytesWritten();
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine()) {
            if (clock.elapsed() > timeoutMs || process.state() != QProcess::Running)
                return {};
            process.waitForReadyRead(100);
        }
        return process.readLine().trimmed();
    }
    // When the first of `keys` was sent (CLOCK_MONOTONIC, ms); 0 on failure.
    double type(const QByteArray& keys)
    {
        bool ok = false;
        const double sent = ask("keys " + keys).toDouble(&ok);
        return ok ? sent : 0;
    }

private:
    QProcess process;
};
