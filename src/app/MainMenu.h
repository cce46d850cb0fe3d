// The fixed tables of the main menu: the built-in modes of the "Modes"
// submenu, and how a command's key binding becomes a menu shortcut.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <utility>

class PreferencesStore;

// (mode id, title) of the 20 built-in modes, in menu order.
const QList<std::pair<QString, QString>>& builtInModeMenuTable();

// The shortcut a menu item shows for a command: the key bound to it that
// sorts first, when that key is a single chord a menu can show; empty
// otherwise.
QKeySequence menuShortcutForCommand(const PreferencesStore& preferences, const QString& commandName);
