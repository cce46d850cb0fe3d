// The terminal's own key commands, as pure functions: which bound command a
// key runs inside a terminal, and the keystrokes with which the seven word
// commands edit the shell's input line. The shell does the editing: the
// terminal only types delete bytes, text and arrow keys into it.
#pragma once

#include "commands/KeyTranslator.h"
#include "settings/EditorCommand.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

class TerminalEmulator;

// The first command bound to the key that the terminal knows, or none when
// the key belongs to the shell. One chord only: the terminal knows no
// sequences. Control alone keeps its control characters; with Control and
// Shift a binding of "cmd+shift+x" wins, else the one of "cmd+x", except on
// the keys of the control table, which only their exact chord claims.
std::optional<EditorCommand> terminalCommandForKey(const KeyPress& press, const QVariantMap& keymap);

// "nextView", "previousView", "newTerminalTab", "closeFile", "editor1" ...
// "editor4" and the word commands.
bool isTerminalCommand(const QString& name);
bool isTerminalWordCommand(const QString& name);

// The cursor line of the shown screen, split at the cursor column (kept to
// the line): `prefix` holds the cells before it, `suffix` the rest.
struct ShellInputLine {
    QString prefix;
    QString suffix;
};
ShellInputLine shellInputLine(const TerminalEmulator& emulator);

// What a word command types: `count` delete bytes followed by `text`, or
// `count` arrow keys in one direction. A count of 0 with no text sends nothing.
struct ShellLineKeystrokes {
    enum class Kind { Type, MoveCursor };
    Kind kind = Kind::Type;
    int count = 0;
    QString text;
    bool forward = true;

    bool operator==(const ShellLineKeystrokes&) const = default;
};
// None when `name` is not a word command.
std::optional<ShellLineKeystrokes> shellLineKeystrokes(
    const QString& name, const QVariantMap& arguments, const ShellInputLine& line);

// `count` DEL bytes (0x7F) then the text as UTF-8; empty when there is
// nothing to send.
QByteArray backspacesAndTextBytes(int count, const QString& text);
// `count` right (forward) or left arrow sequences, in the form the
// application cursor-key mode asks for; empty for a count below 1.
QByteArray cursorMoveBytes(int count, bool forward, bool applicationCursorKeys);

// User-perceived characters (grapheme clusters) in a text.
int graphemeCount(QStringView text);
