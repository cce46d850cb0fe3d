// What the terminal sends to the shell for keys, pastes and dropped files:
// the byte encoding of one key press as a terminal of type "xterm-256color"
// sends it, pasted text with line-end conversion and bracketed paste, and
// file paths escaped for the shell. Pure functions, no widgets.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct TerminalKeyPress {
    int key = 0; // Qt::Key
    QString text; // what the key typed, as the key event gives it
    Qt::KeyboardModifiers modifiers;
};

// The terminal's own command chords ("cmd" in the key bindings) are pressed
// with Control and Shift together, so Control alone is free for the control
// characters every shell expects.
bool isTerminalCommandChord(Qt::KeyboardModifiers modifiers);

// The keys of the control table besides the letters: "@", "[", "\", "]",
// "^", "_" and space. With Control held they send a control character
// whatever other modifiers the keyboard needs to produce them (Control-^ is
// Control+Shift+6 on a US keyboard), so a Control+Shift chord on one of them
// belongs to the program unless a terminal command is bound to that very
// chord.
bool isControlTableKey(int key);

// Arrows, Home, End, Insert, Delete, Page Up, Page Down and F1-F12: the keys
// sent as escape sequences that carry the modifiers held.
bool isTerminalCursorOrFunctionKey(int key);

// The bytes for one key press, as xterm sends them: cursor, editing and
// function keys with the modifier parameter (ESC [ 1 ; 5 D for Control-Left),
// Alt as an ESC before the key's bytes, Shift-Tab as ESC [ Z; none when the
// key sends nothing (a lone modifier, a key without text).
std::optional<QByteArray> terminalBytesForKey(const TerminalKeyPress& press, bool applicationCursorKeys);

// Pasted text as the shell must receive it: CR LF and LF become CR. Without
// bracketed paste, C0 controls other than TAB and CR and all C1 controls are
// dropped, so the text cannot type keys (an ESC sequence, ^C) into the
// program. With it, the text is framed by ESC [ 200 ~ and ESC [ 201 ~, and
// frame markers inside it are dropped so pasted text cannot end the frame
// early and have the rest run as typed commands.
QByteArray terminalPasteBytes(const QString& text, bool bracketedPaste);

// A path as one shell word: a backslash before every character outside
// letters, digits and "/._-+:@%,"; control characters (C0, DEL and C1),
// which a shell's line editor would take as keys and a paste would drop, are
// written as $'\xHH' with their UTF-8 bytes instead.
QString shellEscapedPath(const QString& path);
