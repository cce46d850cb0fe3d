// One terminal tab's emulator: a screen and the parser that reads the
// child's output into operations on it. The pane feeds it and sets its
// callbacks; the grid view only reads the screen.
#pragma once

#include "terminal/TerminalParser.h"
#include "terminal/TerminalScreen.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

class TerminalEmulator : public TerminalScreen
{
public:
    using ParserState = TerminalParser::State;

    using TerminalScreen::TerminalScreen;

    // Feeds one chunk of the child's output (UTF-8 carried across chunks),
    // then calls onUpdate once.
    void feed(QByteArrayView data);
    // Feeds text through the same state machine, without the UTF-8 decoder.
    void feedText(QStringView text);
    // Shows a saved history text: line feeds become CR LF, one more CR LF
    // ends it, and the parser is left in the ground state whatever the text
    // held, so the shell's first output is read normally.
    void feedRestoredHistory(const QString& history);

    ParserState parserState() const { return parser.state(); }

private:
    TerminalParser parser;
};
