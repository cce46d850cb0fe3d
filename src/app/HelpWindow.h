// The Help window: the user guide among the application's resources in a
// browser that keeps the user inside the guide and sends web links to the
// default browser.
#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class QTextBrowser;
class QWidget;

enum class HelpNavigation { allow, openExternally, cancel };

// What the Help window does with a link: guide pages (file and resource
// URLs) and "about" pages open in place, http and https links go to the
// browser, everything else is refused.
HelpNavigation helpNavigationPolicy(const QUrl& url);

class HelpWindowController : public QObject
{
    Q_OBJECT

public:
    // The guide's resource; tests point it elsewhere.
    explicit HelpWindowController(const QString& guideResource = QStringLiteral(":/guide.html"));
    ~HelpWindowController() override;

    QWidget* window() const { return helpWindow; }
    QTextBrowser* const webView;
    // Where web links go; the desktop's browser unless replaced.
    std::function<void(const QUrl&)> openExternalURL;

    void showWindow();
    void loadGuide();
    // Follows or refuses a clicked link (relative ones against the page).
    void linkActivated(const QUrl& url);

private:
    QWidget* const helpWindow;
    const QString guideResource;
};
