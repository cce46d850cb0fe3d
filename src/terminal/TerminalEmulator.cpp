// Input to the emulator: the parser reads it into the screen, which is
// brought up to date before the view hears of the change.
#include "terminal/TerminalEmulator.h"

#include <utility>

void TerminalEmulator::feed(QByteArrayView data)
{
    parser.feed(data, *this);
    finishInput();
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::feedText(QStringView text)
{
    parser.feedText(text, *this);
    finishInput();
    if (onUpdate)
        onUpdate();
}

void TerminalEmulator::feedRestoredHistory(const QString& history)
{
    if (history.isEmpty())
        return;
    QString text = history;
    text.replace(u'\n', QStringLiteral("\r\n"));
    // No child asked anything: a status query inside a damaged history must
    // not reach the new shell as typed input.
    auto response = std::exchange(onResponse, nullptr);
    parser.feedText(text, *this);
    finishInput();
    onResponse = std::move(response);
    // A damaged history (an unterminated string or sequence) must neither
    // swallow the closing line end nor the shell's first output.
    parser.returnToGround();
    parser.feedText(u"\r\n", *this);
    finishInput();
    if (onUpdate)
        onUpdate();
}
