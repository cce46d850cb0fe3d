// The process-wide notification hub: one signal per notification the
// application posts, so that any object can observe without knowing the
// poster. Lives on the GUI thread.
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
