// The application delegate: launch and restore, the window list, the quit
// path, and the open panels when no window is open.
#include "AppShellFixture.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "project/ProjectStore.h"
#include "support/TestSupport.h"
#include "text/FirstFrame.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace
{

using AppDelegateLaunch = AppShellTest;

TEST_F(AppDelegateLaunch, TheFirstLaunchOpensOneCenteredWindow)
{
    // With no stored frame or projects, the launch counts as the first one.
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    MainWindowController& controller = *delegate->mainWindowControllers.front();
    EXPECT_TRUE(controller.shouldCenterOnFirstLaunch);
    EXPECT_TRUE(controller.window()->isVisible());
    // The default size, or as much of it as the screen holds.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QMainWindow* window = controller.window();
    const QSize decorations = window->frameGeometry().size() - window->size();
    // The default 1280 by 820 is clipped to the available area less the frame decorations. With an
    // 800 by 600 area and no decorations it becomes 800 by 600.
    EXPECT_EQ(window->size(), QSize(1280, 820).boundedTo(available.size() - decorations));
    EXPECT_TRUE(available.contains(window->frameGeometry()));
    // A slack of two allows for rounding when the spare space is an odd number of pixels.
    EXPECT_LE((window->frameGeometry().center() - available.center()).manhattanLength(), 2);
    EXPECT_EQ(delegate->currentWindowController(), &controller);
}

TEST_F(AppDelegateLaunch, ALaunchThatRestoresNoProjectStillOpensOneWindowAtTheStoredFrame)
{
    // Quit with no project open (the list is stored empty), or with projects
    // that are gone: no project comes back, but a window is never missing.
    const QRect frame(2, 50, 796, 600); // on the (800-point) offscreen screen
    // One round per stored list: empty, and one project that does not exist.
    for (const QStringList& stored : {QStringList(), QStringList {QStringLiteral("/gone/p.tollveracode")}}) {
        // A fresh delegate each round, so windows from the previous round are not counted.
        delegate = std::make_unique<AppDelegate>();
        UserDefaults::standard().setValue(AppDelegate::openProjectPathsKey(), stored);
        // A stored frame makes the launch use it rather than centre the window.
        MainWindowController::saveFrame(frame);
        delegate->applicationDidFinishLaunching();
        ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
        MainWindowController& controller = *delegate->mainWindowControllers.front();
        EXPECT_FALSE(controller.shouldCenterOnFirstLaunch);
        EXPECT_EQ(controller.window()->geometry(), frame);
        // Neither round ends with a current project.
        EXPECT_FALSE(controller.workspaceViewController->projectSession().currentProjectURL().has_value());
    }
}

TEST_F(AppDelegateLaunch, WorkTheFirstFrameDoesNotNeedWaitsUntilTheWindowIsOnScreen)
{
    // A delegate gone before its window showed holds nothing back.
    delegate->applicationDidFinishLaunching();
    // Right after launching, first-frame work is still held back.
    EXPECT_TRUE(firstframe::isHeld());
    // Relaunching discards the delegate before its window showed; the hold on first-frame work and
    // on settings writes must go with it.
    relaunch();
    EXPECT_FALSE(firstframe::isHeld());
    EXPECT_FALSE(UserDefaults::standard().isHoldingWrites());

    // The first launch stores the centred frame: on disk once the frame
    // is on screen.
    const auto frameOnDisk = [] {
        QFile file(UserDefaults::standard().fileName());
        return file.open(QIODevice::ReadOnly)
            && file.readAll().contains(MainWindowController::frameKey().toUtf8());
    };
    // Without a stored frame the next launch is a first launch again, so it stores the centred
    // frame.
    UserDefaults::standard().remove(MainWindowController::frameKey());
    delegate->applicationDidFinishLaunching();
    // The write is held, so the frame is not on disk yet.
    EXPECT_TRUE(UserDefaults::standard().isHoldingWrites());
    EXPECT_FALSE(frameOnDisk());
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    const QWindow* window = delegate->mainWindowControllers.front()->window()->windowHandle();
    ASSERT_NE(window, nullptr);
    // The owner ties the callback's lifetime to this scope.
    QObject owner;
    int ran = 0;
    bool exposedWhenRun = false;
    firstframe::afterFirstFrame(&owner, [&] {
        ++ran;
        exposedWhenRun = window->isExposed();
    });
    // Work queued while the first frame is held does not run at once.
    EXPECT_EQ(ran, 0);
    // Runs once the window is exposed, within the test's wait for background work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 1; }, testsupport::kBackgroundWorkWait));
    EXPECT_TRUE(exposedWhenRun);
    EXPECT_FALSE(firstframe::isHeld());
    EXPECT_FALSE(UserDefaults::standard().isHoldingWrites());
    EXPECT_TRUE(frameOnDisk());
    // Once the hold is released, the callback runs synchronously.
    firstframe::afterFirstFrame(&owner, [&] { ++ran; });
    EXPECT_EQ(ran, 2) << "once the window is on screen, at once";
}

using AppDelegateWindows = AppShellTest;

TEST_F(AppDelegateWindows, AClosedWindowLeavesTheListOneTurnLaterAndANewOneCascades)
{
    // The offscreen screen is 800 points wide, less than a window's minimum
    // width: the second window goes one title bar down, and across only as
    // far as the screen lets it.
    MainWindowController::saveFrame(QRect(0, 0, 800, 600));
    MainWindowController* first = delegate->openNewWindow(false);
    MainWindowController* second = delegate->openNewWindow(false);
    const QRect firstFrame = first->window()->geometry();
    const QRect secondFrame = second->window()->geometry();
    // The second window sits one 22-point title bar lower.
    EXPECT_EQ(secondFrame.top(), firstFrame.top() + 22);
    // Across it moves at most one title bar, clamped by the screen.
    EXPECT_LE(secondFrame.left(), firstFrame.left() + 22);
    EXPECT_TRUE(
        QGuiApplication::primaryScreen()->availableGeometry().contains(second->window()->frameGeometry()));
    ASSERT_EQ(delegate->mainWindowControllers.size(), 2u);

    // Closing a window that is not the last one needs no quit alert.
    second->window()->close(); // not the last window: no quit alert
    EXPECT_EQ(quitAlerts, 0);
    EXPECT_EQ(delegate->mainWindowControllers.size(), 2u); // still listed during its own close
    // The closed window leaves the list only after the next turn of the event loop.
    nextTurn();
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_EQ(delegate->mainWindowControllers.front().get(), first);
    EXPECT_EQ(delegate->currentWindowController(), first);
}

TEST_F(AppDelegateWindows, ClosingTheLastWindowGoesThroughTheQuitPath)
{
    MainWindowController* window = delegate->openNewWindow(false);
    // A refused quit alert must refuse the close as well.
    quitAnswer = false;
    EXPECT_FALSE(window->window()->close());
    EXPECT_EQ(quitAlerts, 1);
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_FALSE(
        UserDefaults::standard().contains(AppDelegate::openProjectPathsKey())); // cancel stores nothing
    EXPECT_EQ(quitRequests, 0);

    quitAnswer = true;
    EXPECT_TRUE(window->window()->close());
    EXPECT_EQ(quitRequests, 1);
    // With no project open, the stored list is empty rather than missing, and the frame is stored
    // too.
    EXPECT_EQ(UserDefaults::standard().stringList(AppDelegate::openProjectPathsKey()), QStringList());
    EXPECT_TRUE(UserDefaults::standard().string(MainWindowController::frameKey()).has_value());
}

TEST_F(AppDelegateWindows, QuitAsksOnlyWhenTheSettingsSaySo)
{
    delegate->openNewWindow(false);
    // With confirmQuit off, terminate quits without an alert.
    PreferencesStore::shared().confirmQuit = false;
    EXPECT_TRUE(delegate->terminate());
    EXPECT_EQ(quitAlerts, 0);
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(delegate->isTerminating());
}

TEST_F(AppDelegateWindows, QuitEndsTheEventLoopAndClosesEveryWindow)
{
    // The fixture's quit hook is replaced by a fresh delegate's own, so terminate really ends the
    // event loop.
    delegate->quitApplication = AppDelegate().quitApplication; // the real one
    PreferencesStore::shared().confirmQuit = false;
    MainWindowController* first = delegate->openNewWindow(false);
    MainWindowController* second = delegate->openNewWindow(false);
    // Queued, so terminate runs inside the event loop that exec starts.
    QMetaObject::invokeMethod(
        delegate.get(), [this] { delegate->terminate(); }, Qt::QueuedConnection);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(first->window()->isVisible());
    EXPECT_FALSE(second->window()->isVisible());
    // Quitting still stores the empty list of open projects.
    EXPECT_EQ(UserDefaults::standard().stringList(AppDelegate::openProjectPathsKey()), QStringList());
}

TEST_F(AppDelegateWindows, ReopenBringsUpAWindowWhenNoneIsShown)
{
    UserDefaults::standard().setValue(AppDelegate::openProjectPathsKey(), QStringList());
    // With no window at all, reopening creates one.
    delegate->applicationShouldHandleReopen(false);
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    MainWindowController* window = delegate->mainWindowControllers.front().get();
    window->window()->hide();
    // A hidden window is shown again rather than a second one created.
    delegate->applicationShouldHandleReopen(false);
    EXPECT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_TRUE(window->window()->isVisible());
}

TEST_F(AppDelegateWindows, MenuCommandsAddressTheActiveWindow)
{
    MainWindowController* first = delegate->openNewWindow(false);
    MainWindowController* second = delegate->openNewWindow(false);
    for (MainWindowController* target : {first, second}) {
        MainWindowController* other = target == first ? second : first;
        // Each window in turn is made active before the command is sent.
        target->showWindow(); // as a click on it would
        ASSERT_TRUE(QTest::qWaitForWindowActive(target->window()));
        // Both status lines are reset, so only the window that got the command can change.
        for (MainWindowController* window : {first, second})
            window->workspaceViewController->showStatus(QStringLiteral("idle"));
        delegate->refreshTree();
        EXPECT_EQ(
            target->workspaceViewController->statusLineText(), QStringLiteral("Refreshed project tree"));
        // The other window is untouched.
        EXPECT_EQ(other->workspaceViewController->statusLineText(), QStringLiteral("idle"));
    }
}

TEST_F(AppDelegateWindows, OpenPanelsWithoutAWindowOpenOneOnlyForAChoice)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("notes.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "hello\n"));

    // The fixture's panelAnswer starts empty, so this panel and the next count as cancelled and
    // open no window.
    delegate->openFile(); // cancelled
    EXPECT_TRUE(delegate->mainWindowControllers.empty());
    delegate->openProject();
    EXPECT_TRUE(delegate->mainWindowControllers.empty());
    // The panels record their kinds in the order they were shown.
    EXPECT_EQ(panels, (QList {AppDelegate::PanelKind::files, AppDelegate::PanelKind::project}));

    panelAnswer = {QUrl::fromLocalFile(file)};
    delegate->openFile();
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    CodeEditorView* editor = delegate->mainWindowControllers.front()->workspaceViewController->activeEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(isSameFileURL(editor->activeDocument().url(), QUrl::fromLocalFile(file)));
    // The recent files list holds the cleaned path.
    EXPECT_EQ(UserDefaults::standard().stringList(recentFilesKey()), QStringList {QDir::cleanPath(file)});
}

// A file named on the command line that does not exist: the window it
// opens says why, and still does once the window has settled and the
// editor has told its own status.
TEST_F(AppDelegateWindows, AFileFromTheCommandLineThatCannotBeOpenedIsTold)
{
    QTemporaryDir folder;
    delegate->openURLs({QUrl::fromLocalFile(folder.filePath(QStringLiteral("f.cpp")))});
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    WorkspaceViewController* workspace = delegate->mainWindowControllers.front()->workspaceViewController;
    // Several event rounds let the window settle before the editor reports its own status.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
    workspace->activeEditor()->updateStatusText();
    // The message names the file the command line gave.
    EXPECT_TRUE(workspace->statusLineText().startsWith(QStringLiteral("Could not open f.cpp: ")))
        << workspace->statusLineText().toStdString();
}

TEST_F(AppDelegateWindows, OpenURLsOpensTextFilesInTheCurrentWindow)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.cpp"));
    ASSERT_TRUE(testsupport::writeFile(file, "int a;\n"));
    MainWindowController* window = delegate->openNewWindow(false);
    // With a window already open, the text file goes into it and no new window is made.
    delegate->openURLs({QUrl::fromLocalFile(file)});
    EXPECT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_TRUE(isSameFileURL(
        window->workspaceViewController->activeEditor()->activeDocument().url(), QUrl::fromLocalFile(file)));
}

} // namespace

namespace
{

// Saves a default project at the given name; EXPECT reports a failed save without stopping the
// test.
QUrl writeProject(const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    EXPECT_TRUE(ProjectStore::save(TollveraProject(), path).ok);
    return QUrl::fromLocalFile(path);
}

using AppDelegateProjects = AppShellTest;

TEST_F(AppDelegateProjects, AProjectOpensOnceAndOnlyAnEmptyWindowTakesIt)
{
    QTemporaryDir folder;
    const QUrl site = writeProject(folder, QStringLiteral("site.tollveracode"));
    const QUrl blog = writeProject(folder, QStringLiteral("blog.tollveracode"));
    MainWindowController* first = delegate->openNewWindow(false);
    WorkspaceViewController* workspace = first->workspaceViewController;

    // With no asking window, the current window takes the project because it is empty.
    delegate->openProjectInWindow(site, nullptr); // the empty current window takes it
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_EQ(workspace->projectSession().currentProjectURL(), site);

    // The same file by another spelling only brings its window forward.
    workspace->showStatus(QStringLiteral("untouched"));
    // The "/./" spelling points at the same file, so no window opens and the status line stays as
    // it was.
    delegate->openProjectInWindow(
        QUrl::fromLocalFile(folder.path() + QStringLiteral("/./site.tollveracode")), workspace);
    EXPECT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_EQ(workspace->statusLineText(), QStringLiteral("untouched"));

    // The asking window already has a project, so blog gets a new window and site stays where it
    // was.
    delegate->openProjectInWindow(blog, workspace); // the asking window has a project
    ASSERT_EQ(delegate->mainWindowControllers.size(), 2u);
    EXPECT_EQ(
        delegate->mainWindowControllers.back()->workspaceViewController->projectSession().currentProjectURL(),
        blog);
    EXPECT_EQ(workspace->projectSession().currentProjectURL(), site);
}

TEST_F(AppDelegateProjects, OpenProjectsComeBackOnceEachAtTheNextLaunch)
{
    QTemporaryDir folder;
    const QUrl site = writeProject(folder, QStringLiteral("site.tollveracode"));
    const QUrl blog = writeProject(folder, QStringLiteral("blog.tollveracode"));
    // The stored list holds site, a missing file, site again and blog.
    UserDefaults::standard().setValue(AppDelegate::openProjectPathsKey(),
        QStringList {site.toLocalFile(), folder.filePath(QStringLiteral("gone.tollveracode")),
            site.toLocalFile(), blog.toLocalFile()});
    delegate->applicationDidFinishLaunching();
    // The missing file opens nothing and the duplicate opens once, so two windows come back, site
    // first and blog second.
    ASSERT_EQ(delegate->mainWindowControllers.size(), 2u);
    EXPECT_EQ(delegate->mainWindowControllers.front()
                  ->workspaceViewController->projectSession()
                  .currentProjectURL(),
        site);
    EXPECT_EQ(
        delegate->mainWindowControllers.back()->workspaceViewController->projectSession().currentProjectURL(),
        blog);

    PreferencesStore::shared().confirmQuit = false;
    ASSERT_TRUE(delegate->terminate());
    // At quit only the projects that came back are stored, in window order.
    EXPECT_EQ(UserDefaults::standard().stringList(AppDelegate::openProjectPathsKey()),
        (QStringList {site.toLocalFile(), blog.toLocalFile()}));
}

TEST_F(AppDelegateProjects, HandedFilesOpenBeforeProjects)
{
    QTemporaryDir folder;
    const QUrl site = writeProject(folder, QStringLiteral("site.tollveracode"));
    const QString text = folder.filePath(QStringLiteral("notes.md"));
    ASSERT_TRUE(testsupport::writeFile(text, "# notes\n"));
    // The project comes first in the list, yet the text file is handled first.
    delegate->openURLs({site, QUrl::fromLocalFile(text)});
    // The text file took the first window, so the project needed its own.
    ASSERT_EQ(delegate->mainWindowControllers.size(), 2u);
    EXPECT_TRUE(isSameFileURL(delegate->mainWindowControllers.front()
                                  ->workspaceViewController->activeEditor()
                                  ->activeDocument()
                                  .url(),
        QUrl::fromLocalFile(text)));
    EXPECT_EQ(
        delegate->mainWindowControllers.back()->workspaceViewController->projectSession().currentProjectURL(),
        site);
}

} // namespace
