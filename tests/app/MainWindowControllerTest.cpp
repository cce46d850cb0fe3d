// The main window: its stored frame (read leniently, checked against the
// screens, stored without a shown find bar) and the path in its top band.
#include "AppShellFixture.h"
#include "editor/document/DocumentFile.h"
#include "editor/pane/CodeEditorView.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceViewController.h"

#include <QMenuBar>
#include <QResizeEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>

namespace
{

TEST(WindowFrame, StoredFramesAreReadLenientlyAndUsedOnlyWhenLargeAndOnAScreen)
{
    EXPECT_EQ(MainWindowController::stringFromRect(QRect(10, -20, 1000, 700)),
        QStringLiteral("{{10, -20}, {1000, 700}}"));
    const QList<QRect> screens {QRect(0, 0, 1920, 1080)};
    const struct {
        const char* stored;
        std::optional<QRect> frame;
    } cases[] = {
        {"{{10, -20}, {1000, 700}}", QRect(10, -20, 1000, 700)},
        {"{{10.4, 20.6}, {1000, 700}}", QRect(10, 21, 1000, 700)},
        {"{{0, 0}, {100, 500}}", std::nullopt}, // the width must exceed 100
        {"{{0, 0}, {500, 101}}", QRect(0, 0, 500, 101)},
        {"{{3000, 0}, {800, 600}}", std::nullopt}, // on no screen
        {"{{1900, 1000}, {800, 600}}", QRect(1900, 1000, 800, 600)}, // partly on one
        {"garbage", std::nullopt},
        {"{{1e300, 0}, {800, 600}}", std::nullopt},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("d.json")));
        defaults.setValue(MainWindowController::frameKey(), QString::fromLatin1(c.stored));
        EXPECT_EQ(MainWindowController::savedFrame(defaults, screens), c.frame) << c.stored;
    }
}

TEST(WindowFrame, AShownFindBarIsLeftOutOfTheStoredFrame)
{
    const QRect window(100, 100, 1000, 800);
    EXPECT_EQ(MainWindowController::frameWithoutFindBar(window, 0), window);
    // 68 shorter, the bottom edge 68 higher, the top where it was.
    const QRect replace = MainWindowController::frameWithoutFindBar(window, 68);
    EXPECT_EQ(replace.height(), 732);
    EXPECT_EQ(replace.bottom(), window.bottom() - 68);
    EXPECT_EQ(replace.top(), window.top());
}

TEST(WindowFrame, AFrameIsKeptWithinTheWorkAreaOfItsScreen)
{
    // A 1920 x 1080 screen at scale 2 with a 13-point panel at its top.
    const QRect available(0, 13, 960, 527);
    struct Case {
        QRect frame;
        QRect fitted;
    };
    for (const Case& c : {
             Case {{-160, -140, 1280, 820}, {0, 13, 960, 527}}, // the default size, centred
             Case {{100, 100, 600, 400}, {100, 100, 600, 400}}, // fits: left alone
             Case {{500, 300, 600, 400}, {360, 140, 600, 400}}, // past the right and bottom
             Case {{-50, 0, 600, 400}, {0, 13, 600, 400}}, // past the left and top
             Case {{3000, 3000, 1000, 200}, {0, 340, 960, 200}}, // on no part of it
         }) {
        EXPECT_EQ(MainWindowController::frameWithin(c.frame, available), c.fitted) << c.frame.x();
    }
    // The window's own rectangle with a frame around it: 1600 x 1000 at
    // scale 2 under a window manager whose frame is 2 and 25 pixels.
    const QMargins frame(1, 12, 1, 0);
    const QRect screen(0, 0, 800, 500);
    EXPECT_EQ(MainWindowController::geometryWithin(screen, frame, screen), QRect(1, 12, 798, 488));
    EXPECT_EQ(
        MainWindowController::geometryWithin(QRect(-40, 5, 500, 300), frame, screen), QRect(1, 12, 500, 300));
    EXPECT_EQ(MainWindowController::geometryWithin(QRect(100, 100, 500, 300), frame, screen),
        QRect(100, 100, 500, 300));
    EXPECT_EQ(MainWindowController::geometryWithin(screen, {}, screen), screen);
    // The minimum size gives way to a small screen, and to the title bar.
    EXPECT_EQ(MainWindowController::minimumSizeWithin(available, QMargins(1, 30, 1, 1)), QSize(860, 496));
    EXPECT_EQ(MainWindowController::minimumSizeWithin(QRect(0, 0, 800, 500), {}), QSize(800, 500));
    EXPECT_EQ(MainWindowController::minimumSizeWithin(QRect(0, 0, 1920, 1080), {}), QSize(860, 560));
}

using MainWindow = AppShellTest;

TEST_F(MainWindow, MovingTheWindowStoresItsFrameAndAutosavesTheActiveFile)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "one\n"));
    MainWindowController* window = delegate->openNewWindow(false);
    CodeEditorView* editor = window->workspaceViewController->activeEditor();
    ASSERT_NE(editor, nullptr);
    editor->openFile(QUrl::fromLocalFile(file));
    editor->replaceEntireText(QStringLiteral("two\n"));
    ASSERT_TRUE(editor->activeDocument().isModified());

    window->window()->move(window->window()->pos() + QPoint(30, 40));
    EXPECT_EQ(MainWindowController::rectFromString(
                  UserDefaults::standard().string(MainWindowController::frameKey()).value_or(QString())),
        window->window()->geometry());
    // The autosave writes on the save worker.
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(file), QByteArray("two\n"));
}

TEST_F(MainWindow, AFrameStoredWhileTheFindBarShowsLeavesTheBarOut)
{
    MainWindowController* window = delegate->openNewWindow(false);
    window->window()->resize(window->window()->width(), 600); // with room below it on the screen
    const QRect before = window->window()->geometry();
    window->workspaceViewController->showFindBar(FindBarMode::findReplace); // grows the window by two rows
    const int barHeight = window->workspaceViewController->findBar()->heightForMode(FindBarMode::findReplace);
    ASSERT_EQ(window->window()->geometry().height(), before.height() + barHeight);
    window->persistWindowState();
    EXPECT_EQ(MainWindowController::savedFrame(), before);
}

std::string describe(const QRect& rect)
{
    return MainWindowController::stringFromRect(rect).toStdString();
}

TEST_F(MainWindow, AWindowOnAScreenSmallerThanItsSizesStaysWithinIt)
{
    // The offscreen screen (800 x 600) is smaller than the window's default
    // size, as a laptop's at scale 2 is.
    delegate->applicationDidFinishLaunching();
    MainWindowController& controller = *delegate->mainWindowControllers.front();
    QMainWindow* window = controller.window();
    const QRect available = window->screen()->availableGeometry();
    ASSERT_LT(available.height(), 820);
    EXPECT_TRUE(available.contains(window->frameGeometry())) << describe(window->frameGeometry());
    EXPECT_LE(
        window->frameGeometry().height() - window->height() + window->minimumHeight(), available.height());

    // Made as low as it goes, then as high as the screen: the find bar
    // takes its rows from the editors instead of leaving the screen.
    window->resize(window->width(), 1);
    EXPECT_LE(window->frameGeometry().height(), available.height());
    window->resize(
        window->width(), available.height() - (window->frameGeometry().height() - window->height()));
    controller.workspaceViewController->showFindBar(FindBarMode::projectFindReplace);
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << describe(window->frameGeometry()) << " " << describe(available);

    // A stored frame that lies partly off the screen opens moved onto it.
    const QSize stored = window->minimumSize() + QSize(0, 40);
    MainWindowController::saveFrame(QRect(available.bottomRight() - QPoint(100, 100), stored));
    MainWindowController* second = delegate->openNewWindow(false);
    EXPECT_TRUE(available.contains(second->window()->frameGeometry()))
        << describe(second->window()->frameGeometry());
    EXPECT_EQ(second->window()->size(), stored);
}

TEST_F(MainWindow, AWindowFramedAfterItWasFittedIsFittedAgainWithItsFrame)
{
    // The window system frames a window some time after it shows (a window
    // manager's frame arrives with its first move): the frame must still fit
    // the screen, and the window must be able to shrink inside it.
    MainWindowController controller(false);
    QMainWindow* window = controller.window();
    const QRect available = window->screen()->availableGeometry();
    ASSERT_LT(available.height(), 820);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QMargins frame = window->windowHandle()->frameMargins();
    ASSERT_FALSE(frame.isNull()) << "the platform draws no frame";
    EXPECT_TRUE(available.contains(window->frameGeometry())) << describe(window->frameGeometry());
    EXPECT_TRUE(
        available.contains(QRect(window->frameGeometry().topLeft(), window->minimumSize().grownBy(frame))))
        << describe(QRect(QPoint(), window->minimumSize()));
    window->hide();
}

// The workspace is exactly as wide as the sidebar and the shown columns.
bool fitsItsColumns(const WorkspaceViewController& workspace)
{
    const double columns = workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
        + workspace.editorColumns().widthOfEditorColumns(workspace.editorColumns().visibleEditorCount());
    return std::abs(workspace.width() - std::ceil(columns)) < 1;
}

// Runs the event loop for a few turns (queued calls, timers that are due)
// until `condition` holds; counts turns, never waits for the clock.
bool holdsWithinTurns(const std::function<bool()>& condition)
{
    for (int turn = 0; turn < 20 && !condition(); ++turn)
        QCoreApplication::processEvents();
    return condition();
}

TEST_F(MainWindow, OnlyAResizeByTheWindowSystemSnapsTheWidth)
{
    // Narrow columns and a low minimum width: a window that fits them fits
    // the 800-point offscreen screen too, with room to grow.
    PreferencesStore::shared().columnWidth = 55;
    MainWindowController* window = delegate->openNewWindow(false);
    // A live resize ends at the next turn of the event loop instead of after
    // a pause on the clock.
    window->setLiveResizeQuietPeriod(std::chrono::milliseconds(0));
    WorkspaceViewController& workspace = *window->workspaceViewController;
    QWidget* top = window->window();
    top->setMinimumWidth(400);
    // A new window opens without a band beside its last column.
    ASSERT_TRUE(holdsWithinTurns([&] { return fitsItsColumns(workspace); })) << top->width();
    const int fitted = top->width();

    // The find bar grows the window; its width stays, also after the turns
    // that would end a live resize.
    workspace.showFindBar(FindBarMode::find);
    EXPECT_FALSE(holdsWithinTurns([&] { return top->width() != fitted; }));
    // (Its fields want more room than one narrow column leaves.)
    workspace.hideFindBar();

    // A wider window set by the program keeps its width too.
    top->resize(fitted + 150, top->height());
    EXPECT_FALSE(holdsWithinTurns([&] { return top->width() != fitted + 150; }));

    // A resize the window system reports (the user dragging the edge) snaps
    // once the live resize has ended.
    // (Delivered through notify: sendEvent would clear the mark.)
    QResizeEvent userResize(top->size(), top->size());
    QSpontaneKeyEvent::setSpontaneous(&userResize);
    QCoreApplication::instance()->notify(top, &userResize);
    EXPECT_EQ(top->width(), fitted + 150);
    EXPECT_TRUE(holdsWithinTurns([&] { return fitsItsColumns(workspace); })) << top->width();
    EXPECT_NE(top->width(), fitted + 150);
}

TEST_F(MainWindow, ThePathLabelShowsAndHides)
{
    MainWindowController* window = delegate->openNewWindow(false);
    ClickThroughLabel* label = window->filePathLabel;
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->parentWidget(), window->window()->menuBar());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));

    window->setFilePath(QStringLiteral("~/src/project/main.cpp"));
    EXPECT_FALSE(label->isHidden());
    EXPECT_EQ(label->text(), QStringLiteral("~/src/project/main.cpp"));
    EXPECT_LE(label->geometry().right(), window->window()->menuBar()->width() - 12);
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        window->setFilePath(QStringLiteral("x"));
        window->setFilePath(none);
        EXPECT_TRUE(label->isHidden());
    }
}

} // namespace
