// The Help window; see HelpWindow.h.
#include "app/HelpWindow.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QFile>
#include <QTextBrowser>

HelpNavigation helpNavigationPolicy(const QUrl& url)
{
    // Any scheme not listed below, such as mailto, also ends in cancel at the end.
    if (url.isEmpty() || !url.isValid())
        return HelpNavigation::cancel;
    const QString scheme = url.scheme();
    if (url.isLocalFile() || scheme == QStringLiteral("qrc") || scheme == QStringLiteral("about"))
        return HelpNavigation::allow;
    if (scheme == QStringLiteral("https") || scheme == QStringLiteral("http"))
        return HelpNavigation::openExternally;
    return HelpNavigation::cancel;
}

HelpWindowController::HelpWindowController(const QString& guide)
    : webView(new QTextBrowser)
    , openExternalURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , helpWindow(new QWidget(nullptr, Qt::Window))
    , guideResource(guide)
{
    helpWindow->setWindowTitle(QStringLiteral("Tollvera Code Help"));
    helpWindow->resize(880, 720);
    helpWindow->setMinimumSize(480, 360);
    auto* layout = new QVBoxLayout(helpWindow);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(webView);
    // Every link passes the policy; the browser follows none by itself.
    webView->setOpenLinks(false);
    // Both automatic behaviours are off, so a clicked link only raises anchorClicked, which
    // linkActivated answers.
    webView->setOpenExternalLinks(false);
    connect(webView, &QTextBrowser::anchorClicked, this, &HelpWindowController::linkActivated);
    loadGuide();
}

HelpWindowController::~HelpWindowController()
{
    delete helpWindow;
}

void HelpWindowController::loadGuide()
{
    // QFile::exists also recognises resource paths. For example, ":/guide.html" is loaded as
    // "qrc:/guide.html".
    if (QFile::exists(guideResource)) {
        webView->setSource(guideResource.startsWith(QLatin1Char(':'))
                ? QUrl(QStringLiteral("qrc") + guideResource)
                : QUrl::fromLocalFile(guideResource));
        return;
    }
    // Without the guide file the window still opens, showing a short notice.
    webView->setHtml(QStringLiteral("<html><body style=\"font-family: sans-serif\">"
                                    "<p>The user guide is missing from this build.</p></body></html>"));
}

void HelpWindowController::linkActivated(const QUrl& link)
{
    // Relative links are resolved against the page shown. For example, "topics.html" clicked on
    // qrc:/guide.html opens qrc:/topics.html. Before any page is loaded, the link is taken as it
    // is.
    const QUrl url = webView->source().isEmpty() ? link : webView->source().resolved(link);
    switch (helpNavigationPolicy(url)) {
    case HelpNavigation::allow:
        // "about" pages have nothing a text browser can show.
        if (url.scheme() != QStringLiteral("about"))
            webView->setSource(url);
        break;
    case HelpNavigation::openExternally:
        // The callback can be cleared, and then web links do nothing.
        if (openExternalURL)
            openExternalURL(url);
        break;
    case HelpNavigation::cancel:
        break;
    }
}

void HelpWindowController::showWindow()
{
    helpWindow->show();
    helpWindow->raise();
    // Raising and activating bring an already open Help window to the front instead of leaving it
    // behind the editor.
    helpWindow->activateWindow();
}
