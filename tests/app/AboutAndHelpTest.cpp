// The About window's version line and the Help window's link policy.
#include "app/AboutWindow.h"
#include "app/HelpWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTextBrowser>

namespace
{

TEST(AboutWindow, VersionLineFallsBackAndDropsAnEmptyBuildNumber)
{
    // With a build number, it follows the version in parentheses.
    EXPECT_EQ(
        appVersionText(QStringLiteral("1.0"), QStringLiteral("42")), QStringLiteral("Version 1.0 (42)"));
    // An empty build number drops the parentheses altogether.
    EXPECT_EQ(appVersionText(QStringLiteral("2.1"), QString()), QStringLiteral("Version 2.1"));
    // With neither value given, the version falls back to 1.0 and has no build part.
    EXPECT_EQ(appVersionText(std::nullopt, std::nullopt), QStringLiteral("Version 1.0"));
    // With the default arguments only the prefix is checked.
    EXPECT_TRUE(appVersionText().startsWith(QStringLiteral("Version ")));
    // The application icon comes out at 128 by 128.
    EXPECT_EQ(applicationIconPixmap().size(), QSize(128, 128));
}

// Local guide pages (file, qrc, about) stay in the window, and http and https go to the browser
// whatever their case. Everything else is refused, including a link with no scheme and an empty
// one.
TEST(HelpWindow, LinksStayInTheGuideGoToTheBrowserOrAreRefused)
{
    const struct {
        const char* url;
        HelpNavigation decision;
    } cases[] = {
        {"file:///usr/share/doc/guide/keys.html", HelpNavigation::allow},
        {"qrc:/guide.html#keys", HelpNavigation::allow},
        {"about:blank", HelpNavigation::allow},
        {"https://example.org/", HelpNavigation::openExternally},
        {"http://example.org/", HelpNavigation::openExternally},
        {"HTTPS://example.org/", HelpNavigation::openExternally}, // QUrl lower-cases schemes
        {"mailto:someone@example.org", HelpNavigation::cancel},
        {"javascript:alert(1)", HelpNavigation::cancel},
        {"guide.html", HelpNavigation::cancel}, // no scheme
        {"", HelpNavigation::cancel},
    };
    // Streaming the URL names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(helpNavigationPolicy(QUrl(QString::fromLatin1(c.url))), c.decision) << c.url;
}

// A relative link is resolved against the guide's folder and followed in the window. A web link
// goes only to the openExternalURL hook, and a refused mailto link changes nothing, so the Keys
// page stays shown.
TEST(HelpWindow, FollowsGuidePagesAndHandsWebLinksToTheBrowser)
{
    QTemporaryDir folder;
    const QString guide = folder.filePath(QStringLiteral("guide.html"));
    ASSERT_TRUE(testsupport::writeFile(guide, "<p>Guide <a href=\"keys.html\">keys</a></p>"));
    ASSERT_TRUE(testsupport::writeFile(folder.filePath(QStringLiteral("keys.html")), "<p>Keys page</p>"));
    HelpWindowController help(guide);
    QList<QUrl> opened;
    // The hook is replaced, so links are recorded and nothing reaches a real browser.
    help.openExternalURL = [&opened](const QUrl& url) { opened.append(url); };
    EXPECT_EQ(help.window()->windowTitle(), QStringLiteral("Tollvera Code Help"));
    EXPECT_TRUE(help.webView->toPlainText().contains(QStringLiteral("Guide")));

    help.linkActivated(QUrl(QStringLiteral("keys.html")));
    EXPECT_TRUE(help.webView->toPlainText().contains(QStringLiteral("Keys page")));

    help.linkActivated(QUrl(QStringLiteral("https://example.org/more")));
    help.linkActivated(QUrl(QStringLiteral("mailto:someone@example.org")));
    // Only the https link reached the hook.
    EXPECT_EQ(opened, QList<QUrl> {QUrl(QStringLiteral("https://example.org/more"))});
    EXPECT_TRUE(help.webView->toPlainText().contains(QStringLiteral("Keys page")));
}

TEST(HelpWindow, TheGuideIsBuiltIn)
{
    HelpWindowController help;
    // With no path given, the guide is loaded from the built-in resource.
    EXPECT_EQ(help.webView->source(), QUrl(QStringLiteral("qrc:/guide.html")));
    EXPECT_TRUE(help.webView->toPlainText().contains(QStringLiteral("settings.cson")));
}

TEST(HelpWindow, AMissingGuideShowsABuiltInPage)
{
    // A resource path that does not exist shows the fallback text instead of an empty page.
    HelpWindowController help(QStringLiteral(":/no-such-guide.html"));
    EXPECT_EQ(
        help.webView->toPlainText().trimmed(), QStringLiteral("The user guide is missing from this build."));
}

} // namespace
