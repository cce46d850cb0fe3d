// How a command's key binding becomes a main menu shortcut.
#pragma once

#include <QKeySequence>
#include <QString>

class PreferencesStore;

// The shortcut a menu item shows for a command: the key bound to it that
// sorts first, when that key is a single chord a menu can show; empty
// otherwise.
QKeySequence menuShortcutForCommand(const PreferencesStore& preferences, const QString& commandName);
