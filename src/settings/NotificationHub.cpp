// The process-wide notification hub.
#include "settings/NotificationHub.h"

NotificationHub& NotificationHub::instance()
{
    static NotificationHub* hub = new NotificationHub; // lives as long as the process
    return *hub;
}
