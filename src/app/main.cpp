// Program entry: the shared application, one main window, the event loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
    QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tollvera Code"));
    window.resize(1280, 820);
    window.setMinimumSize(860, 560);
    window.show();
    return app.exec();
}
