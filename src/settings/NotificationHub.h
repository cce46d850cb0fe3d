// The process-wide notification hub: one signal per application-wide
// notification, so that any object can observe without knowing the poster.
// What concerns one document is told by that document (EditorDocument's
// signals), to the panes that show it only. Lives on the GUI thread.
#pragma once

#include <QObject>

class NotificationHub : public QObject
{
    Q_OBJECT

public:
    // The one hub of the process, created on first use.
    static NotificationHub& instance();

signals:
    // TollveraPreferencesDidReload: the settings were reloaded while running.
    void preferencesDidReload();

private:
    NotificationHub() = default;
};
