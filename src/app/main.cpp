// Program entry: the shared application and its delegate, then the event
// loop. File paths on the command line open in the application; when an
// instance of this user is already running they go to it instead.
#include "app/AppDelegate.h"
#include "app/InstanceChannel.h"
#include "app/MainWindowController.h"

#include <QApplication>
#include <QDir>
#include <QStringList>
#include <QUrl>

namespace
{

QList<QUrl> fileURLs(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)));
    return urls;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
    QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
    QApplication::setApplicationVersion(QStringLiteral(TOLLVERA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tollvera-code"));

    const QStringList paths = QApplication::arguments().mid(1);
    if (InstanceChannel::handOver(paths))
        return 0;

    AppDelegate delegate;
    InstanceChannel channel;
    channel.listen();
    QObject::connect(
        &channel, &InstanceChannel::documentsReceived, &delegate, [&delegate](const QStringList& handed) {
            if (handed.isEmpty()) {
                bool hasVisibleWindows = false;
                for (const auto& controller : delegate.mainWindowControllers)
                    hasVisibleWindows = hasVisibleWindows || controller->window()->isVisible();
                delegate.applicationShouldHandleReopen(hasVisibleWindows);
            } else {
                delegate.openURLs(fileURLs(handed));
            }
            // As on any hand-over, the application comes forward.
            if (MainWindowController* current = delegate.currentWindowController())
                current->showWindow();
        });

    delegate.applicationDidFinishLaunching();
    if (!paths.isEmpty())
        delegate.openURLs(fileURLs(paths));
    return app.exec();
}
