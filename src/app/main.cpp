// Program entry: the shared application, one main window, the event loop.
// File paths on the command line open as tabs of the window's editor.
#include "app/EditorMainWindow.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
    QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
    // Defaults, bundled theme and modes, then the user's settings file.
    PreferencesStore::shared().loadAtLaunch();
    EditorMainWindow window(PreferencesStore::shared());
    window.openPaths(QApplication::arguments().mid(1));
    window.show();
    return app.exec();
}
