// The keys a text view takes for itself: the standard editing keys (copy,
// paste, undo, ...) and the named keys it moves or edits with. The view's
// own key handling, its claim on keys before window shortcuts see them, and
// the pane's queue of keys typed while a text is still being read all read
// this one table, so that they cannot disagree about a key.
#pragma once

#include <QKeySequence>

#include <span>

class QKeyEvent;

namespace textviewkeys
{

// A named key the text view moves or edits with.
struct NamedKey {
    Qt::Key key;
    // Also taken with Control, Alt or Super held (a word move, a word
    // delete); otherwise only plain or with Shift.
    bool withChord;
    // With Control alone the view claims it before window shortcuts do.
    bool claimedWithControl;
};

std::span<const QKeySequence::StandardKey> standardKeys();
std::span<const NamedKey> namedKeys();
// Keys the view never takes, whatever text they carry (Shift+Tab may carry
// a tab character, and Escape belongs to whoever else wants it).
std::span<const Qt::Key> keysLeftAlone();

// Whether the press is one of the standard keys.
bool isStandardKey(const QKeyEvent& event);

// Whether the view's own handling edits or moves with the press when no
// binding takes it: a standard key, a named key of the table, or text typed
// without Control, Alt or Super.
bool takes(const QKeyEvent& event);

// Whether the view claims the press before window shortcuts see it: plain
// keys (Shift aside) that type or move, the standard keys, and the named
// keys it claims with Control. Keys bound in the pane's own table are
// claimed besides, by the view.
bool claimsBeforeShortcuts(const QKeyEvent& event);

} // namespace textviewkeys
