// Program entry: the shared application, one main window, the event loop.
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
    QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
    // Defaults, bundled theme and modes, then the user's settings file.
    PreferencesStore::shared().loadAtLaunch();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tollvera Code"));
    window.resize(1280, 820);
    window.setMinimumSize(860, 560);
    window.show();
    return app.exec();
}
