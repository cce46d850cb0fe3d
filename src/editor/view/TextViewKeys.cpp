// The one table of keys the text view takes; see the header.
#include "editor/view/TextViewKeys.h"

#include <QKeyEvent>

#include <algorithm>

namespace textviewkeys
{

namespace
{

constexpr QKeySequence::StandardKey kStandardKeys[] = {QKeySequence::Copy, QKeySequence::Cut,
    QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo, QKeySequence::SelectAll};

constexpr NamedKey kNamedKeys[] = {
    {Qt::Key_Left, true, true},
    {Qt::Key_Right, true, true},
    {Qt::Key_Up, true, false},
    {Qt::Key_Down, true, false},
    {Qt::Key_PageUp, true, false},
    {Qt::Key_PageDown, true, false},
    {Qt::Key_Home, true, true},
    {Qt::Key_End, true, true},
    {Qt::Key_Backspace, true, true},
    {Qt::Key_Delete, true, true},
    {Qt::Key_Return, true, false},
    {Qt::Key_Enter, true, false},
    // A chord with Tab switches tabs or moves focus; plain Tab indents.
    {Qt::Key_Tab, false, false},
};

constexpr Qt::Key kKeysLeftAlone[] = {Qt::Key_Backtab, Qt::Key_Escape};

const NamedKey* namedKey(int key)
{
    const auto found = std::find_if(std::begin(kNamedKeys), std::end(kNamedKeys),
        [key](const NamedKey& named) { return named.key == key; });
    return found == std::end(kNamedKeys) ? nullptr : found;
}

bool isLeftAlone(int key)
{
    return std::find(std::begin(kKeysLeftAlone), std::end(kKeysLeftAlone), key) != std::end(kKeysLeftAlone);
}

} // namespace

std::span<const QKeySequence::StandardKey> standardKeys()
{
    return kStandardKeys;
}

std::span<const NamedKey> namedKeys()
{
    return kNamedKeys;
}

std::span<const Qt::Key> keysLeftAlone()
{
    return kKeysLeftAlone;
}

bool isStandardKey(const QKeyEvent& event)
{
    return std::any_of(std::begin(kStandardKeys), std::end(kStandardKeys),
        [&event](QKeySequence::StandardKey key) { return event.matches(key); });
}

bool takes(const QKeyEvent& event)
{
    if (isStandardKey(event))
        return true;
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // A chord with Control, Super or Alt that no binding took is a command
    // nobody wanted, never text: Alt+E must not replace the selection by "e".
    const bool chord = modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (const NamedKey* named = namedKey(event.key()))
        return named->withChord || !chord;
    if (isLeftAlone(event.key()))
        return false;
    const QString text = event.text();
    if (text.isEmpty() || chord)
        return false;
    return std::none_of(
        text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; });
}

bool claimsBeforeShortcuts(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    // Keys that type or move; Alt+letter stays free for menu mnemonics.
    if (modifiers == Qt::NoModifier && event.key() != Qt::Key_Escape)
        return true;
    if (isStandardKey(event))
        return true;
    const NamedKey* named = namedKey(event.key());
    return modifiers == Qt::ControlModifier && named && named->claimedWithControl;
}

} // namespace textviewkeys
