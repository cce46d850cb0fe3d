// The two link actions of the editor's and the terminal's context menus:
// open the URL an item holds, or copy it as plain text. The URL travels as
// the action's data.
#pragma once

#include <QList>

class QAction;
class QObject;
class QUrl;

// The "Open Link" and "Copy Link" items for `url`, in that order, owned by
// `parent` (the menu they go into).
QList<QAction*> linkMenuItems(const QUrl& url, QObject* parent);

// Opens the action's URL with the desktop's default handler; nothing when
// the action holds no URL.
void openLinkFromMenuItem(const QAction* item);

// Replaces the clipboard's content with the action's URL as plain text;
// nothing when the action holds no URL.
void copyLinkFromMenuItem(const QAction* item);
