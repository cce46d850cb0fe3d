// The main window: its stored frame (read leniently, checked against the
// screens, stored without a shown find bar) and the path in its top band.
#include "AppShellFixture.h"
#include "editor/pane/CodeEditorView.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceViewController.h"

#include <QMenuBar>
#include <QResizeEvent>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <QTemporaryDir>
#include <cmath>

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
    EXPECT_EQ(testsupport::readFile(file), QByteArray("two\n"));
}

TEST_F(MainWindow, AFrameStoredWhileTheFindBarShowsLeavesTheBarOut)
{
    MainWindowController* window = delegate->openNewWindow(false);
    const QRect before = window->window()->geometry();
    window->workspaceViewController->showFindBar(FindBarMode::findReplace); // grows the window by two rows
    const int barHeight = window->workspaceViewController->findBar()->heightForMode(FindBarMode::findReplace);
    ASSERT_EQ(window->window()->geometry().height(), before.height() + barHeight);
    window->persistWindowState();
    EXPECT_EQ(MainWindowController::savedFrame(), before);
}

// The workspace is exactly as wide as the sidebar and the shown columns.
bool fitsItsColumns(const WorkspaceViewController& workspace)
{
    const double columns = workspace.currentSidebarWidth() + workspace.sidebarDividerThickness()
        + workspace.widthOfEditorColumns(workspace.visibleEditorCount());
    return std::abs(workspace.width() - std::ceil(columns)) < 1;
}

TEST_F(MainWindow, OnlyAResizeByTheWindowSystemSnapsTheWidth)
{
    MainWindowController* window = delegate->openNewWindow(false);
    WorkspaceViewController& workspace = *window->workspaceViewController;
    QWidget* top = window->window();
    // A new window opens without a band beside its last column.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fitsItsColumns(workspace); }, 2000)) << top->width();
    const int fitted = top->width();

    // The find bar grows the window; its width stays, also after the pause
    // that ends a live resize.
    workspace.showFindBar(FindBarMode::find);
    QTest::qWait(500);
    EXPECT_EQ(top->width(), fitted);

    // A wider window set by the program keeps its width too.
    top->resize(fitted + 150, top->height());
    QTest::qWait(500);
    EXPECT_EQ(top->width(), fitted + 150);

    // A resize the window system reports (the user dragging the edge) snaps.
    // (Delivered through notify: sendEvent would clear the mark.)
    QResizeEvent userResize(top->size(), top->size());
    QSpontaneKeyEvent::setSpontaneous(&userResize);
    QCoreApplication::instance()->notify(top, &userResize);
    EXPECT_TRUE(QTest::qWaitFor([&] { return top->width() != fitted + 150; }, 2000));
    EXPECT_TRUE(fitsItsColumns(workspace)) << top->width();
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
