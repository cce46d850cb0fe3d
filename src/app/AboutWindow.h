// The About window (application icon, name and version line) and the
// application's icon.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

// "Version " and the short version ("1.0" when there is none), then the
// build number in parentheses when there is one.
QString appVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& buildNumber);
// The same for the running program.
QString appVersionText();

// The application's icon: the desktop theme's "tollvera-code" icon, else a
// drawn one.
QIcon applicationIcon();
// The icon at 128 x 128 pixels.
QPixmap applicationIconPixmap();

class AboutWindowController : public QObject
{
    Q_OBJECT

public:
    AboutWindowController();
    ~AboutWindowController() override;

    QWidget* window() const { return aboutWindow; }
    QLabel* const iconView;

    void setIcon(const QPixmap& icon);
    // Shows the window (made once, kept when closed) and brings it forward.
    void showWindow();

private:
    QWidget* makeContentView();

    QWidget* const aboutWindow;
};
