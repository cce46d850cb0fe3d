// Key chords as text: turns a key press into its chord name ("cmd+shift+]"),
// brings user-written chords and chord sequences into the same canonical form,
// and makes menu shortcuts from chords. Pure functions; no widget headers, so
// the terminal and tests can feed it plain values.
//
// Modifier words follow the desktop convention of this editor: "cmd" is the
// Control key, "ctrl" the Super/Meta key, "opt" Alt and "shift" Shift.
#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <optional>

class QKeyEvent;

// What the translator reads of one key press. `scanCode` is the physical key
// (the xkb keycode, 0 when unknown as in synthetic events), `key` the Qt::Key,
// `text` the text the key produced.
struct KeyPress {
    quint32 scanCode = 0;
    int key = 0;
    QString text;
    Qt::KeyboardModifiers modifiers;

    static KeyPress fromEvent(const QKeyEvent& event);
};

class KeyTranslator
{
public:
    // The chord of a key press, or none when the key has no name (a dead key,
    // a lone modifier).
    static std::optional<QString> translate(const KeyPress& press);
    static std::optional<QString> translate(const QKeyEvent& event);

    // The canonical form of one user-written chord: modifiers in the order
    // ctrl, opt, cmd, shift, each once, then other words as written, then the key.
    static QString normalizeChord(const QString& text);

    // Splits "ctrl+x,ctrl+s" into normalised chords; a "," right after a "+"
    // or at the start of a chord is the key itself.
    static QStringList parseKeySequence(const QString& text);

    // The shortcut a menu item shows for a chord; none for chords a menu
    // cannot show (unknown modifier words, arrows, "home", ...).
    static std::optional<QKeyCombination> menuKeyEquivalent(const QString& chord);
    // The same as a key sequence; empty when there is none.
    static QKeySequence menuKeySequence(const QString& chord);
};
