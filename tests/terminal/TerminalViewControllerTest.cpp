// The terminal pane with real /bin/sh shells on pseudo-terminals, on the
// offscreen platform: starting, output, exit and restart, tabs and their
// strip, key commands, following the output and the saved state.
#include "terminal/TerminalViewController.h"

#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"
#include "terminal/ProcessHelpers.h"
#include "terminal/TerminalKeyCommands.h"
#include "terminal/TerminalTabView.h"
#include "text/FirstFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{

constexpr int kWait = 20000;

class RecordingDelegate : public TerminalViewControllerDelegate
{
public:
    void scheduleProjectAutoSave() override { ++autoSaves; }
    void focusTerminal(int columnIndex) override { focusedColumns << columnIndex; }

    int autoSaves = 0;
    QList<int> focusedColumns;
};

// Every tab runs /bin/sh, whatever the user's login shell is.
class ShPane : public TerminalViewController
{
public:
    QString shell = QStringLiteral("/bin/sh");

protected:
    QString resolveShellURL() const override { return shell; }
};

QString lineText(const TerminalEmulator& emulator, int line)
{
    std::u32string text;
    for (const TerminalCell& cell : emulator.lineCells(line))
        text += cell.character;
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

// The document's logical lines (wrapped rows joined), trimmed.
QString screenText(const TerminalEmulator& emulator)
{
    QStringList lines;
    QString current;
    for (int line = 0; line < emulator.lineCount(); ++line) {
        current += lineText(emulator, line);
        if (emulator.lineWrapped(line))
            continue;
        lines << current.trimmed();
        current.clear();
    }
    return lines.join(QLatin1Char('\n'));
}

// A left-button mouse event sent straight to the widget.
void mouse(QWidget* widget, QEvent::Type type, QPoint position)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), QPointF(widget->mapToGlobal(position)), button, buttons, {});
    QCoreApplication::sendEvent(widget, &event);
}

bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Answers the next modal dialog with `answer` once it is up.
void whenModal(std::function<void(QWidget*)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        if (!QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kWait))
            return;
        if (QWidget* modal = QApplication::activeModalWidget())
            answer(modal);
    });
}

void clickButton(QWidget* dialog, const QString& text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no button " << text.toStdString();
}

class TerminalViewControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PreferencesStore::shared() = PreferencesStore();
        pane.delegate = &delegate;
    }

    // Shows the pane in a window of its own; the active shell starts.
    void show()
    {
        QWidget* view = pane.view();
        view->resize(640, 400);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    }

    TerminalSession& session(int index) { return *pane.sessions().at(index); }

    bool waitForScreen(int index, const QString& text)
    {
        return QTest::qWaitFor([&] { return screenText(session(index).emulator).contains(text); }, kWait);
    }

    // Types a command into the tab's shell and waits for its output.
    void run(int index, const QByteArray& command, const QString& expected)
    {
        ASSERT_TRUE(session(index).started);
        session(index).process->write(command + "\r");
        ASSERT_TRUE(waitForScreen(index, expected)) << screenText(session(index).emulator).toStdString();
    }

    // Runs the layouts the last changes asked for, and those these ask for
    // in turn (the tab strip's, then the pane's), by turns of the event loop
    // rather than a pause that a loaded machine may spend elsewhere.
    void layOut()
    {
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // Waits until the scroll bar's range covers all of the active tab's
    // scroll-back. The range follows the output at the next frame, so the
    // range of an earlier frame (a nearer bottom, a taller handle) may still
    // be up when the text itself is already in the emulator.
    bool waitForRangeToCoverScrollback()
    {
        const QScrollBar* bar = pane.scrollView()->verticalScrollBar();
        const int cellHeight = int(pane.gridView()->cellHeight());
        const TerminalEmulator& emulator = pane.activeSession()->emulator;
        return QTest::qWaitFor(
            [&] { return bar->maximum() > 0 && bar->maximum() == emulator.scrollbackCount() * cellHeight; },
            kWait);
    }

    QStringList tabTitles()
    {
        QStringList titles;
        for (TerminalTabView* tab : pane.tabViews())
            titles << tab->title() + (tab->isActive() ? "*" : "");
        return titles;
    }

    RecordingDelegate delegate;
    ShPane pane;
};

} // namespace

TEST_F(TerminalViewControllerTest, ALaunchingProgramStartsTheShellOnceItsFirstFrameIsOnScreen)
{
    firstframe::hold();
    const auto releasedAtEnd = qScopeGuard([] { firstframe::release(); });
    show();
    layOut();
    EXPECT_FALSE(session(0).started) << "a shell is no part of the first frame";
    firstframe::release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(0).started; }, kWait));
    EXPECT_TRUE(session(0).process->isRunning());
}

TEST_F(TerminalViewControllerTest, FirstTabIsUnstarted80x24UntilShown)
{
    pane.view();
    ASSERT_EQ(pane.sessions().size(), 1);
    EXPECT_FALSE(session(0).started);
    EXPECT_EQ(session(0).emulator.columns(), 80);
    EXPECT_EQ(session(0).emulator.rows(), 24);
    EXPECT_EQ(pane.gridView()->emulator(), &session(0).emulator);
    EXPECT_TRUE(pane.tabBar()->isHidden());
    EXPECT_EQ(pane.tabBar()->height(), 0);

    show();
    EXPECT_TRUE(session(0).started);
    EXPECT_TRUE(session(0).process->isRunning());
    const QSize content = pane.scrollView()->viewport()->size();
    const TerminalGridView::GridSize fitted = pane.gridView()->gridSize(content.width(), content.height());
    EXPECT_EQ(session(0).emulator.columns(), fitted.columns);
    EXPECT_EQ(session(0).emulator.rows(), fitted.rows);
    run(0, "stty size", QString::number(fitted.rows) + " " + QString::number(fitted.columns));
    EXPECT_EQ(delegate.autoSaves, 0);
}

TEST_F(TerminalViewControllerTest, ShellGetsItsFolderEnvironmentAndTypedInput)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    pane.restoreTabs({}, {folder.path()}, {}, {});
    show();
    pane.gridView()->onInput("echo \"$TERM $COLORTERM [$PWD]\"\r");
    ASSERT_TRUE(waitForScreen(0, "xterm-256color truecolor [" + folder.path() + "]"))
        << screenText(session(0).emulator).toStdString();
}

TEST_F(TerminalViewControllerTest, ExitedShellRestartsOnReturnBelowItsOldOutput)
{
    show();
    run(0, "echo before-$((1+1))", "before-2");
    session(0).process->write("exit\r");
    ASSERT_TRUE(waitForScreen(0, "[process exited - press Return to restart]"));
    EXPECT_FALSE(session(0).started);
    EXPECT_FALSE(session(0).process->isRunning());

    pane.gridView()->onInput("ls\t");
    QTest::qWait(20);
    EXPECT_FALSE(session(0).started) << "only Return restarts";

    pane.gridView()->onInput("\r");
    EXPECT_TRUE(session(0).started);
    run(0, "echo after-$((2+1))", "after-3");
    const QString text = screenText(session(0).emulator);
    EXPECT_LT(text.indexOf("before-2"), text.indexOf("after-3"));
}

TEST_F(TerminalViewControllerTest, MissingShellShowsTheExitLine)
{
    pane.shell = QStringLiteral("/nonexistent/shell");
    show();
    EXPECT_TRUE(waitForScreen(0, "[process exited - press Return to restart]"));
}

TEST_F(TerminalViewControllerTest, ShellThatCannotStartIsReportedInItsTab)
{
    pane.view();
    // The sanitizer checks a virtual call's object the first time it meets
    // its type by reading it through a pipe, which needs descriptors: let it
    // meet the frame clock and the emulator before none are left.
    [[maybe_unused]] const qint64 warm = TerminalFrameClock::system()->now();
    [[maybe_unused]] const auto state = pane.activeSession()->emulator.parserState();
    // No descriptor left for a new pseudo-terminal.
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    const rlimit low {rlim_t(lowestFree), old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    pane.startShell(pane.activeSession());
    setrlimit(RLIMIT_NOFILE, &old);

    EXPECT_TRUE(
        screenText(session(0).emulator).startsWith("Unable to start shell /bin/sh: Too many open files"))
        << screenText(session(0).emulator).toStdString();
    EXPECT_TRUE(session(0).started);
    EXPECT_FALSE(session(0).process->isRunning());
    pane.gridView()->onInput("\r");
    EXPECT_FALSE(session(0).process->isRunning()) << "input to a tab whose start failed is dropped";
}

TEST_F(TerminalViewControllerTest, ShellChoiceArgumentsAndEnvironment)
{
    EXPECT_EQ(
        TerminalViewController::shellArguments("/usr/bin/fish"), (QStringList {"--login", "--interactive"}));
    EXPECT_EQ(
        TerminalViewController::shellArguments("/opt/FiSh"), (QStringList {"--login", "--interactive"}));
    EXPECT_EQ(TerminalViewController::shellArguments("/bin/bash"), (QStringList {"-l", "-i"}));
    EXPECT_EQ(TerminalViewController::shellArguments("/bin/fish-like"), (QStringList {"-l", "-i"}));

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EXPECT_EQ(
        TerminalViewController::firstUsableShell({"sh", "/etc", "/etc/passwd", "/nonexistent", "/bin/sh"}),
        QStringLiteral("/bin/sh"));
    EXPECT_EQ(TerminalViewController::firstUsableShell({"relative/sh"}), QStringLiteral("/bin/zsh"));
    const QString homeShell = QDir::homePath() + "/bin/mysh";
    QDir().mkpath(QDir::homePath() + "/bin");
    QFile file(homeShell);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    EXPECT_EQ(TerminalViewController::firstUsableShell({"~/bin/mysh"}), homeShell);

    struct Case {
        QString lang;
        bool present;
        QString expected;
    };
    for (const Case& c : {Case {"de_DE.UTF-8", true, "de_DE.UTF-8"}, Case {"", true, "en_US.UTF-8"},
             Case {"", false, "en_US.UTF-8"}}) {
        QProcessEnvironment base;
        base.insert("TERM", "dumb");
        base.insert("SHELL", "/bin/old");
        base.insert("KEEP", "kept");
        if (c.present)
            base.insert("LANG", c.lang);
        const QProcessEnvironment environment
            = TerminalViewController::shellEnvironment(base, "/work", "/bin/sh");
        EXPECT_EQ(environment.value("LANG"), c.expected);
        EXPECT_EQ(environment.value("TERM"), "xterm-256color");
        EXPECT_EQ(environment.value("PWD"), "/work");
        EXPECT_EQ(environment.value("SHELL"), "/bin/sh");
        EXPECT_EQ(environment.value("COLORTERM"), "truecolor");
        EXPECT_EQ(environment.value("KEEP"), "kept");
    }
}

TEST_F(TerminalViewControllerTest, NewSelectAndCloseTabs)
{
    show();
    pane.newTab();
    pane.newTab();
    ASSERT_EQ(pane.sessions().size(), 3);
    EXPECT_EQ(pane.activeSessionIndex(), 2);
    EXPECT_TRUE(session(2).started);
    EXPECT_EQ(pane.gridView()->emulator(), &session(2).emulator);
    EXPECT_EQ(delegate.autoSaves, 2);
    EXPECT_FALSE(pane.tabBar()->isHidden());
    EXPECT_EQ(pane.tabBar()->height(), TerminalViewController::kTabBarHeight);
    EXPECT_EQ(tabTitles(), (QStringList {"1", "2", "3*"}));

    pane.selectNextTab();
    EXPECT_EQ(pane.activeSessionIndex(), 0);
    pane.selectPreviousTab();
    EXPECT_EQ(pane.activeSessionIndex(), 2);

    // Closing the active last tab activates the new last one.
    const pid_t closedShell = session(2).process->childPID();
    pane.closeTab(2);
    EXPECT_EQ(pane.sessions().size(), 2);
    EXPECT_EQ(pane.activeSessionIndex(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(closedShell); }, kWait))
        << "the closed tab's shell was hung up";

    // Closing a tab left of the active one keeps that session active.
    pane.newTab();
    pane.selectTab(1);
    const TerminalSession* active = pane.activeSession();
    pane.closeTab(0);
    EXPECT_EQ(pane.activeSession(), active);
    EXPECT_EQ(pane.activeSessionIndex(), 0);
    EXPECT_EQ(tabTitles(), (QStringList {"1*", "2"}));

    pane.closeTab(5);
    pane.requestCloseTab(-1);
    pane.closeTab(1);
    ASSERT_EQ(pane.sessions().size(), 1);
    pane.closeTab(0);
    pane.requestCloseTab(0);
    EXPECT_EQ(pane.sessions().size(), 1) << "the last tab stays";
    EXPECT_TRUE(pane.tabBar()->isHidden());
}

TEST_F(TerminalViewControllerTest, ClosingATabThatRunsACommandAsksFirst)
{
    show();
    pane.newTab();
    session(1).process->write("sleep 30\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(1).isRunningCommand(); }, kWait));

    QString question;
    whenModal([&](QWidget* modal) {
        question = static_cast<QMessageBox*>(modal)->text();
        clickButton(modal, "Cancel");
    });
    pane.requestCloseTab(1);
    EXPECT_EQ(question, QStringLiteral("Close Terminal 2?"));
    EXPECT_EQ(pane.sessions().size(), 2);

    whenModal([](QWidget* modal) { clickButton(modal, "Close Terminal"); });
    pane.requestCloseTab(1);
    EXPECT_EQ(pane.sessions().size(), 1);
}

TEST_F(TerminalViewControllerTest, RenamingTrimsAndAnEmptyNameUnnames)
{
    show();
    whenModal([](QWidget* modal) {
        auto* prompt = static_cast<QInputDialog*>(modal);
        EXPECT_EQ(prompt->labelText(), QStringLiteral("Terminal Tab Name"));
        prompt->setTextValue("  build \n");
        clickButton(modal, "Set Name");
    });
    pane.renameTab(0);
    EXPECT_EQ(session(0).name, QStringLiteral("build"));
    EXPECT_EQ(tabTitles(), (QStringList {"build*"})) << "one named tab shows the strip";
    EXPECT_EQ(delegate.autoSaves, 1);

    whenModal([](QWidget* modal) {
        static_cast<QInputDialog*>(modal)->setTextValue("   ");
        clickButton(modal, "Set Name");
    });
    pane.renameTab(0);
    EXPECT_TRUE(session(0).name.isEmpty());
    EXPECT_TRUE(pane.tabBar()->isHidden());

    whenModal([](QWidget* modal) { clickButton(modal, "Cancel"); });
    pane.renameTab(0);
    EXPECT_EQ(delegate.autoSaves, 2);
}

TEST_F(TerminalViewControllerTest, TabStripClicksAndDrags)
{
    show();
    pane.newTab();
    pane.newTab();
    pane.selectTab(0);
    layOut();
    const TerminalSession* first = &session(0);

    // A press that moves 3 points or less is a click.
    TerminalTabView* second = pane.tabViews().at(1);
    ASSERT_GT(second->width(), 10);
    mouse(second, QEvent::MouseButtonPress, QPoint(5, 5));
    mouse(second, QEvent::MouseMove, QPoint(8, 5));
    mouse(second, QEvent::MouseButtonRelease, QPoint(8, 5));
    EXPECT_EQ(pane.activeSessionIndex(), 1);

    // A release outside the tab selects nothing.
    TerminalTabView* third = pane.tabViews().at(2);
    mouse(third, QEvent::MouseButtonPress, QPoint(3, 3));
    mouse(third, QEvent::MouseButtonRelease, QPoint(-30, 3));
    EXPECT_EQ(pane.activeSessionIndex(), 1);

    // A right click asks for the tab's name.
    bool asked = false;
    whenModal([&](QWidget* modal) {
        asked = static_cast<QInputDialog*>(modal)->labelText() == QStringLiteral("Terminal Tab Name");
        clickButton(modal, "Cancel");
    });
    QMouseEvent rightPress(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(third->mapToGlobal(QPoint(3, 3))),
        Qt::RightButton, Qt::RightButton, {});
    QCoreApplication::sendEvent(third, &rightPress);
    EXPECT_TRUE(asked);

    // The close button closes and does not select.
    pane.tabViews().at(2)->closeButton()->click();
    EXPECT_EQ(pane.sessions().size(), 2);
    EXPECT_EQ(pane.activeSessionIndex(), 1);

    // Dragging the first tab past the last one moves it there; the active
    // tab stays active and the numbers follow once the drag ends.
    pane.newTab();
    pane.selectTab(1);
    layOut();
    const TerminalSession* active = pane.activeSession();
    const int autoSaves = delegate.autoSaves;
    TerminalTabView* dragged = pane.tabViews().at(0);
    mouse(dragged, QEvent::MouseButtonPress, QPoint(4, 4));
    mouse(dragged, QEvent::MouseMove, QPoint(dragged->width() * 10, 4));
    mouse(dragged, QEvent::MouseButtonRelease, QPoint(dragged->width() * 10, 4));
    EXPECT_EQ(pane.sessions().last().get(), first);
    EXPECT_EQ(pane.activeSession(), active);
    EXPECT_EQ(pane.activeSessionIndex(), 0);
    EXPECT_EQ(tabTitles(), (QStringList {"1*", "2", "3"}));
    EXPECT_EQ(delegate.autoSaves, autoSaves + 1);

    // Far left gives position 0.
    pane.dragTab(pane.tabViews().at(2), -500);
    EXPECT_EQ(pane.sessions().first().get(), first);
    EXPECT_EQ(pane.activeSession(), active);
}

TEST_F(TerminalViewControllerTest, KeyCommands)
{
    PreferencesStore::shared().keymap = {
        {"cmd+shift+]", "nextView"},
        {"cmd+t", "newTerminalTab"},
        {"cmd+3", "editor3"},
        {"opt+backspace", "eraseWord"},
        {"f5", QVariantList {"setMarker", "deselect"}},
    };
    const auto key = [](int code, Qt::KeyboardModifiers modifiers) {
        return KeyPress {0, code, {}, modifiers};
    };
    const Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;

    pane.view();
    EXPECT_FALSE(pane.handleKeyCommand(key(Qt::Key_F5, Qt::NoModifier)))
        << "unknown commands go to the shell";
    EXPECT_TRUE(pane.handleKeyCommand(key(']', controlShift))) << "one tab: consumed, nothing else";
    EXPECT_EQ(pane.activeSessionIndex(), 0);
    EXPECT_TRUE(pane.handleKeyCommand(key('#', controlShift)));
    EXPECT_EQ(delegate.focusedColumns, QList<int> {2});
    EXPECT_TRUE(pane.handleKeyCommand(key(Qt::Key_Backspace, Qt::AltModifier)))
        << "a word command in an unstarted tab is consumed";

    show();
    EXPECT_TRUE(pane.handleKeyCommand(key('T', controlShift)));
    ASSERT_EQ(pane.sessions().size(), 2);
    EXPECT_TRUE(pane.handleKeyCommand(key(']', controlShift)));
    EXPECT_EQ(pane.activeSessionIndex(), 0);

    // eraseWord makes the shell itself delete the sub-word before the cursor.
    run(0, "echo ready-$((1+1))", "ready-2");
    session(0).process->write("echo fooBar");
    ASSERT_TRUE(waitForScreen(0, "echo fooBar"));
    EXPECT_TRUE(pane.handleKeyCommand(key(Qt::Key_Backspace, Qt::AltModifier)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shellInputLine(session(0).emulator).prefix.endsWith("foo"); }, kWait));
    run(0, "Baz", "\nfooBaz\n");
}

TEST_F(TerminalViewControllerTest, EveryKeyOfTheControlTableReachesTheProgramUnlessItsChordIsBound)
{
    // The default bindings hold "cmd+2" (editor2), which Control+Shift+2
    // must not reach, and "cmd+shift+]" (nextView), which claims its chord.
    PreferencesStore::shared().loadBundledDefaults();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString received = folder.filePath("received");
    pane.shell = folder.filePath("record");
    // The program records every byte it reads, in raw mode: no signal keys,
    // no line editing.
    ASSERT_TRUE(testsupport::writeFile(
        pane.shell, "#!/bin/sh\nstty raw -echo\necho ready\nexec cat > '" + received.toUtf8() + "'\n"));
    ASSERT_TRUE(QFile::setPermissions(pane.shell, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    show();
    ASSERT_TRUE(waitForScreen(0, "ready"));

    const Qt::KeyboardModifiers control = Qt::ControlModifier;
    const Qt::KeyboardModifiers controlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const QString nul(1, QChar(0));
    // Keys as the X server reports them: the symbol the modifiers make of
    // the key, and the control character as the text.
    const struct {
        Qt::Key key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        QByteArray bytes;
    } rows[] = {
        {Qt::Key_A, "\x01", control, "\x01"},
        {Qt::Key_Z, "\x1a", control, "\x1a"},
        {Qt::Key_At, nul, controlShift, QByteArray(1, '\0')}, // US: Control+Shift+2
        {Qt::Key_At, nul, control, QByteArray(1, '\0')}, // a layout with an unshifted @
        {Qt::Key_BracketLeft, "\x1b", control, "\x1b"},
        {Qt::Key_Backslash, "\x1c", control, "\x1c"},
        {Qt::Key_BracketRight, "\x1d", control, "\x1d"},
        {Qt::Key_AsciiCircum, "\x1e", controlShift, "\x1e"}, // US: Control+Shift+6
        {Qt::Key_AsciiCircum, "\x1e", control, "\x1e"}, // a layout with an unshifted ^
        {Qt::Key_Underscore, "\x1f", controlShift, "\x1f"}, // US: Control+Shift+-
        {Qt::Key_Space, nul, control, QByteArray(1, '\0')},
        {Qt::Key_Space, nul, controlShift, QByteArray(1, '\0')},
        {Qt::Key_AsciiCircum, "\x1e", controlShift | Qt::AltModifier, "\x1b\x1e"},
        // A chord bound to a terminal command is the command's.
        {Qt::Key_BraceRight, "\x1d", controlShift, ""},
    };
    QByteArray expected;
    for (const auto& row : rows) {
        // A period after each key shows which key sent what.
        QTest::sendKeyEvent(QTest::Click, pane.gridView(), row.key, row.text, row.modifiers);
        QTest::keyClick(pane.gridView(), Qt::Key_Period);
        expected += row.bytes + '.';
    }
    // Only the exact chord: "cmd+-" does not claim Control+Shift+-, which a
    // binding of its own does.
    PreferencesStore::shared().keymap.insert("cmd+-", "previousView");
    QTest::sendKeyEvent(QTest::Click, pane.gridView(), Qt::Key_Underscore, "\x1f", controlShift);
    PreferencesStore::shared().keymap.insert("cmd+shift+-", "previousView");
    QTest::sendKeyEvent(QTest::Click, pane.gridView(), Qt::Key_Underscore, "\x1f", controlShift);
    QTest::keyClick(pane.gridView(), Qt::Key_Period);
    expected += "\x1f.";

    EXPECT_TRUE(
        QTest::qWaitFor([&] { return testsupport::readFile(received).size() >= expected.size(); }, kWait));
    EXPECT_EQ(testsupport::readFile(received).toHex(' ').toStdString(), expected.toHex(' ').toStdString());
    EXPECT_TRUE(delegate.focusedColumns.isEmpty());
}

TEST_F(TerminalViewControllerTest, FollowsOutputUntilScrolledUp)
{
    show();
    run(0, "i=0; while [ $i -lt 200 ]; do echo line$i; i=$((i+1)); done", "line199");
    QScrollBar* bar = pane.scrollView()->verticalScrollBar();
    ASSERT_TRUE(waitForRangeToCoverScrollback());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(pane.shouldFollowOutput());

    bar->setValue(0);
    EXPECT_FALSE(pane.shouldFollowOutput());
    const int oldMaximum = bar->maximum();
    run(0, "echo more-$((1+1))", "more-2");
    ASSERT_TRUE(waitForRangeToCoverScrollback());
    ASSERT_GT(bar->maximum(), oldMaximum) << "the new output's frame is up";
    EXPECT_EQ(bar->value(), 0) << "the view stays where the user scrolled";

    bar->setValue(bar->maximum());
    EXPECT_TRUE(pane.shouldFollowOutput());
    pane.gridView()->onInput("echo typed\r");
    EXPECT_TRUE(pane.shouldFollowOutput());
}

TEST_F(TerminalViewControllerTest, ScrollingStopsOnWholeRows)
{
    show();
    run(0, "i=0; while [ $i -lt 200 ]; do echo line$i; i=$((i+1)); done", "line199");
    QScrollBar* bar = pane.scrollView()->verticalScrollBar();
    const int cellHeight = int(pane.gridView()->cellHeight());
    const TerminalEmulator& emulator = session(0).emulator;
    // The range follows the output a moment later: wait until it is within
    // a row of the emulator's scroll-back.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return bar->maximum() > 0 && bar->value() == bar->maximum()
                && bar->maximum() > (emulator.scrollbackCount() - 1) * cellHeight;
        },
        kWait));
    // The bottom is a whole number of rows from the top, and so is a page.
    EXPECT_EQ(bar->maximum(), emulator.scrollbackCount() * cellHeight);
    EXPECT_EQ(bar->pageStep(), emulator.rows() * cellHeight);
    EXPECT_EQ(bar->singleStep(), cellHeight);

    QTest::keyClick(pane.gridView(), Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
    EXPECT_FALSE(pane.shouldFollowOutput());
    // Dragging the slider lands on a row.
    bar->setValue(3 * cellHeight + cellHeight / 2 + 1);
    EXPECT_EQ(bar->value(), 4 * cellHeight);
    QTest::keyClick(pane.gridView(), Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(pane.shouldFollowOutput());
}

TEST_F(TerminalViewControllerTest, ScrollBarIsDrawnInTheThemesColours)
{
    PreferencesStore::shared().theme.terminalBackground = QColor(0x10, 0x20, 0x30);
    PreferencesStore::shared().theme.terminalForeground = QColor(0xF0, 0xE0, 0xD0);
    show();
    run(0, "i=0; while [ $i -lt 200 ]; do echo line$i; i=$((i+1)); done", "line199");
    QScrollBar* bar = pane.scrollView()->verticalScrollBar();
    // With the range of an early frame the handle would reach the groove's
    // pixel below.
    ASSERT_TRUE(waitForRangeToCoverScrollback());
    ASSERT_EQ(bar->value(), bar->maximum());
    const QImage image = bar->grab().toImage();
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QColor background(0x10, 0x20, 0x30);
    // Scrolled to the bottom: the groove shows near the top, the handle at
    // the bottom.
    const int x = image.width() / 2;
    const QColor groove = image.pixelColor(x, image.height() / 4);
    const QColor handle = image.pixelColor(x, image.height() - image.height() / 20 - 4);
    EXPECT_LT(distance(groove, background), 60) << groove.name().toStdString();
    EXPECT_GT(distance(handle, background), 60) << handle.name().toStdString();
    EXPECT_LT(handle.lightness(), 200) << "not the light grey of the default palette";
}

TEST_F(TerminalViewControllerTest, BackgroundSwatchAndClearHistoryAreSaved)
{
    PreferencesStore::shared().colorSwatches.insert("Red", QColor(0xCC, 0, 0));
    pane.view();
    pane.gridView()->onBackgroundSwatchPicked(QStringLiteral("Red"));
    EXPECT_EQ(session(0).backgroundSwatch, QStringLiteral("Red"));
    EXPECT_EQ(pane.gridView()->currentBackgroundSwatch(), QStringLiteral("Red"));
    EXPECT_EQ(pane.gridView()->defaultBackground(), QColor(0xCC, 0, 0));
    pane.gridView()->onBackgroundSwatchPicked(std::nullopt);
    EXPECT_TRUE(session(0).backgroundSwatch.isEmpty());
    EXPECT_EQ(pane.gridView()->defaultBackground(), PreferencesStore::shared().theme.terminalBackground);

    session(0).pendingHistory = "saved";
    session(0).emulator.feedText(
        u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15\r\n"
        u"16\r\n17\r\n18\r\n19\r\n20\r\n21\r\n22\r\n23\r\n24\r\n25\r\n26\r\n");
    ASSERT_GT(session(0).emulator.scrollbackCount(), 0);
    pane.gridView()->onClearHistory();
    EXPECT_EQ(session(0).emulator.scrollbackCount(), 0);
    EXPECT_TRUE(session(0).pendingHistory.isEmpty());
    EXPECT_EQ(delegate.autoSaves, 3);
}

TEST_F(TerminalViewControllerTest, SettingsApplyToEveryTab)
{
    pane.view();
    pane.restoreTabs({"a", "b"}, {}, {}, {});
    PreferencesStore& store = PreferencesStore::shared();
    store.terminalHistoryLines = 3;
    store.terminalWordCharacters = "_";
    pane.applySettings(store);
    for (const auto& tab : pane.sessions())
        EXPECT_EQ(tab->emulator.scrollbackLimit(), 3);
    EXPECT_EQ(pane.gridView()->wordCharacters(), QStringLiteral("_"));
    EXPECT_EQ(pane.tabViews().size(), 2);
}

TEST_F(TerminalViewControllerTest, AFontChangedWhileHiddenFitsTheCellsWhenThePaneShowsAgain)
{
    show();
    const auto ptySize = [&] {
        winsize size {};
        ::ioctl(session(0).process->masterFD(), TIOCGWINSZ, &size);
        return std::pair {int(size.ws_col), int(size.ws_row)};
    };
    const auto fitted = [&] {
        const QSize content = pane.scrollView()->viewport()->size();
        const TerminalGridView::GridSize size = pane.gridView()->gridSize(content.width(), content.height());
        return std::pair {size.columns, size.rows};
    };
    const std::pair shown = fitted();
    ASSERT_EQ(ptySize(), shown);

    // Hidden, the pane's cells keep their count; shown again at the same
    // size (no resize event), they fit the new font.
    pane.view()->hide();
    PreferencesStore& store = PreferencesStore::shared();
    store.terminalFontSize = 24;
    pane.applySettings(store);
    EXPECT_EQ(ptySize(), shown);
    pane.view()->show();
    EXPECT_NE(fitted(), shown);
    EXPECT_EQ(ptySize(), fitted());
    EXPECT_EQ(session(0).emulator.columns(), fitted().first);
    EXPECT_EQ(session(0).emulator.rows(), fitted().second);
}

TEST_F(TerminalViewControllerTest, HistoriesFollowTheSaveSetting)
{
    PreferencesStore::shared().terminalSaveHistoryLines = 2;
    pane.view();
    QStringList saved;
    for (int i = 0; i < 5000; ++i)
        saved << QString::number(i);
    pane.restoreTabs({"shown", "never shown"}, {}, {}, {"", saved.join('\n')});
    session(0).emulator.feedText(u"one\r\ntwo\r\nthree");
    EXPECT_EQ(pane.collectHistories(), (QStringList {"two\nthree", "4998\n4999"}));

    PreferencesStore::shared().terminalSaveHistoryLines = 0;
    EXPECT_EQ(pane.collectHistories(), (QStringList {"", ""}));
}

TEST_F(TerminalViewControllerTest, RestoreBeforeTheViewLoadsKeepsTheLastRequest)
{
    pane.restoreTabs({"old"}, {}, {}, {});
    pane.restoreTabs({"x", "y"}, {"/tmp"}, {"Blue"}, {"hist"});
    EXPECT_TRUE(pane.sessions().isEmpty());
    pane.view();
    ASSERT_EQ(pane.sessions().size(), 2);
    EXPECT_EQ(session(0).name, "x");
    EXPECT_EQ(session(1).name, "y");
    EXPECT_EQ(session(0).preferredWorkingDirectory, "/tmp");
    EXPECT_EQ(session(0).backgroundSwatch, "Blue");
    EXPECT_EQ(session(0).pendingHistory, "hist");
    EXPECT_EQ(delegate.autoSaves, 0) << "a restore is no change to save";
}

TEST_F(TerminalViewControllerTest, RestoringNothingChangesOnlyTheBackground)
{
    pane.view();
    const TerminalSession* before = &session(0);
    pane.restoreTabs({}, {}, {}, {});
    ASSERT_EQ(pane.sessions().size(), 1);
    EXPECT_EQ(&session(0), before);
    EXPECT_TRUE(pane.tabBar()->isHidden());
}

TEST_F(TerminalViewControllerTest, RestoreReplacesOnlyAnIdleShellInTheHomeFolder)
{
    QTemporaryDir folders;
    ASSERT_TRUE(folders.isValid());
    const QString first = folders.path() + "/first";
    const QString second = folders.path() + "/second";
    QDir().mkpath(first);
    QDir().mkpath(second);

    show();
    run(0, "echo idle-$((1+1))", "idle-2");
    const pid_t idleShell = session(0).process->childPID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !processCurrentDirectory(idleShell).isEmpty(); }, kWait));

    pane.restoreTabs(
        {"one", "two", "three"}, {first, second}, {"", "Green"}, {"restored\ntext", "second-history"});
    ASSERT_EQ(pane.sessions().size(), 3);
    EXPECT_EQ(tabTitles(), (QStringList {"one*", "two", "three"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(idleShell); }, kWait))
        << "the idle shell was replaced";
    EXPECT_TRUE(session(0).started);
    EXPECT_TRUE(session(0).historyRestored);
    EXPECT_FALSE(screenText(session(0).emulator).contains("idle-2"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return screenText(session(0).emulator).startsWith("restored\ntext"); }, kWait))
        << "shown once the shell writes";
    EXPECT_EQ(pane.gridView()->emulator(), &session(0).emulator);
    run(0, "pwd -P", QDir(first).canonicalPath());

    EXPECT_FALSE(session(1).started);
    EXPECT_EQ(session(1).preferredWorkingDirectory, second);
    EXPECT_EQ(session(1).pendingHistory, "second-history");
    EXPECT_EQ(session(1).backgroundSwatch, "Green");
    EXPECT_FALSE(session(2).started);
    pane.selectTab(1);
    EXPECT_TRUE(session(1).started) << "a restored tab starts when selected";
    EXPECT_TRUE(QTest::qWaitFor([&] { return session(1).pendingHistory.isEmpty(); }, kWait));
    run(1, "pwd -P", QDir(second).canonicalPath());

    // A shell the user moved elsewhere, or one running a command, stays.
    run(0, "cd / && echo moved-$((1+1))", "moved-2");
    pane.selectTab(0);
    session(1).process->write("sleep 30\r");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session(1).isRunningCommand(); }, kWait));
    const TerminalSession* moved = &session(0);
    const TerminalSession* busy = &session(1);
    pane.restoreTabs({"one", "two", "three"}, {first, second}, {"Blue"}, {"again", "again"});
    EXPECT_EQ(&session(0), moved);
    EXPECT_EQ(&session(1), busy);
    EXPECT_EQ(session(0).backgroundSwatch, "Blue");
    EXPECT_TRUE(session(0).process->isRunning());
}

TEST_F(TerminalViewControllerTest, RestoredHistoryTakesThePanesWidthAndSurvivesRoundTrips)
{
    // A 100-character line and a short one, as a project saved them.
    const QString longLine = QString("0123456789").repeated(10);
    const QString saved = longLine + "\nlast line";
    QString current = saved;
    for (int round = 0; round < 3; ++round) {
        ShPane restored;
        restored.restoreTabs({}, {}, {}, {current});
        QWidget* view = restored.view();
        // Shown small first, as a window often is before its layout settles.
        view->resize(200, 400);
        view->show();
        view->resize(1200, 400);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        TerminalSession& tab = *restored.sessions().at(0);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return tab.pendingHistory.isEmpty() && tab.emulator.cursorX() > 0; }, kWait));
        ASSERT_GE(tab.emulator.columns(), 100) << "the pane's real width";
        EXPECT_EQ(lineText(tab.emulator, 0).trimmed(), longLine) << "one row, not cut into narrow ones";

        // Saving takes the history and leaves out the new shell's prompt.
        current = restored.collectHistories().at(0);
        EXPECT_EQ(current, saved) << "round " << round;
    }
}

TEST_F(TerminalViewControllerTest, ClosingThePaneHangsUpEveryShell)
{
    QList<pid_t> shells;
    {
        ShPane closing;
        QWidget* view = closing.view();
        view->resize(400, 300);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        closing.newTab();
        for (const auto& tab : closing.sessions())
            shells << tab->process->childPID();
    }
    ASSERT_EQ(shells.size(), 2);
    for (pid_t shell : shells) {
        EXPECT_GE(shell, 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return processIsGone(shell); }, kWait));
    }
}

namespace
{

// Counts the paints a widget gets.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void feedText(TerminalEmulator& emulator, const QByteArray& bytes)
{
    emulator.feed(QByteArrayView(bytes));
}

// A frame clock the test moves by hand.
class ManualFrameClock : public TerminalFrameClock
{
public:
    qint64 now() const override { return time; }
    void callAfter(int milliseconds, std::function<void()> fire) override
    {
        dueAt = time + milliseconds;
        pending = std::move(fire);
    }
    // Moves the time on, making the waiting call when it falls due.
    void advance(int milliseconds)
    {
        time += milliseconds;
        if (pending && time >= dueAt)
            std::exchange(pending, nullptr)();
    }
    bool waiting() const { return bool(pending); }
    qint64 dueIn() const { return waiting() ? dueAt - time : -1; }

private:
    qint64 time = 100000;
    qint64 dueAt = 0;
    std::function<void()> pending;
};

// Gives the pane a frame clock the test moves by hand.
ManualFrameClock& useManualFrameClock(TerminalViewController& pane)
{
    auto owned = std::make_unique<ManualFrameClock>();
    ManualFrameClock& clock = *owned;
    pane.setFrameClock(std::move(owned));
    return clock;
}

} // namespace

// The frame-pacing tests: the pane shown, the shell's prompt in, and from
// then on a frame clock the test moves by hand. Only the test writes to the
// screen after that, and its clock decides which changes share a frame.
class TerminalFramePacingTest : public TerminalViewControllerTest
{
protected:
    void SetUp() override
    {
        TerminalViewControllerTest::SetUp();
        show();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen().cursorX() > 0; }, kWait)); // the prompt
        manualClock = &useManualFrameClock(pane);
        interval = pane.frameIntervalMilliseconds();
        ASSERT_GT(interval, 1);
    }

    TerminalEmulator& screen() { return session(0).emulator; }
    ManualFrameClock& clock() { return *manualClock; }
    // Moves the clock on and runs what falls due.
    void frame(int milliseconds)
    {
        manualClock->advance(milliseconds);
        QCoreApplication::processEvents();
    }

    ManualFrameClock* manualClock = nullptr;
    int interval = 0;
};

TEST_F(TerminalFramePacingTest, StreamingOutputIsDrawnOncePerFrameAndAnEchoAtOnce)
{
    frame(interval);
    PaintCounter counter(pane.gridView());

    // A chunk every millisecond, far faster than frames: one paint a frame.
    const int frames = 20;
    for (int i = 0; i < frames * interval; ++i) {
        feedText(screen(), "streamed line " + QByteArray::number(i) + "\r\n");
        QCoreApplication::processEvents();
        frame(1);
    }
    EXPECT_GE(counter.paints, frames - 1);
    EXPECT_LE(counter.paints, frames + 1);

    // After a quiet frame, a change is drawn without waiting for a tick.
    frame(interval); // the last streamed frame
    frame(3 * interval);
    counter.paints = 0;
    feedText(screen(), "x");
    ASSERT_TRUE(clock().waiting());
    EXPECT_EQ(clock().dueIn(), 0);
    frame(0);
    EXPECT_EQ(counter.paints, 1);

    // Right after that frame, other output waits for the next one; output
    // answering a key just typed is drawn at once.
    feedText(screen(), "y");
    EXPECT_EQ(clock().dueIn(), interval);
    QTest::keyClick(pane.gridView(), Qt::Key_Z);
    feedText(screen(), "z");
    EXPECT_EQ(clock().dueIn(), 0);
    frame(0);
    EXPECT_EQ(counter.paints, 2);

    // The answer's time is up after a while without keys.
    frame(TerminalViewController::kAnswerWindowMilliseconds + 1);
    feedText(screen(), "w");
    clock().advance(0);
    feedText(screen(), "v");
    EXPECT_EQ(clock().dueIn(), interval);
}

TEST_F(TerminalFramePacingTest, OnlyTheFirstFrameAfterAKeySkipsThePacing)
{
    feedText(screen(), "ready");
    frame(0);
    PaintCounter counter(pane.gridView());

    // A key, then a command's output every millisecond for the whole time
    // an answer may take: the first chunk is drawn at once, the rest once a
    // frame, not once a chunk.
    QTest::keyClick(pane.gridView(), Qt::Key_Y);
    feedText(screen(), "first\r\n");
    EXPECT_EQ(clock().dueIn(), 0);
    frame(0);
    EXPECT_EQ(counter.paints, 1);
    feedText(screen(), "second\r\n");
    EXPECT_EQ(clock().dueIn(), interval);
    for (int i = 0; i < TerminalViewController::kAnswerWindowMilliseconds; ++i) {
        frame(1);
        feedText(screen(), "line " + QByteArray::number(i) + "\r\n");
    }
    const int frames = TerminalViewController::kAnswerWindowMilliseconds / interval;
    EXPECT_GE(counter.paints, frames);
    EXPECT_LE(counter.paints, frames + 3); // the shell's own echo of the key may add one

    // The next key's answer is drawn at once again, however recent the
    // last frame.
    frame(interval);
    QTest::keyClick(pane.gridView(), Qt::Key_Y);
    feedText(screen(), "y");
    EXPECT_EQ(clock().dueIn(), 0);
}

TEST_F(TerminalFramePacingTest, AnAnswerIsDrawnOnceTheReaderHasTakenAllOutputWithoutWaitingForTheClock)
{
    frame(0);
    const int column = screen().cursorX();
    PaintCounter counter(pane.gridView());

    // The terminal echoes the key; the clock is never moved, so only the
    // reader finding the terminal empty can draw it.
    // The echo reaches the screen model before its frame is painted, so wait
    // for both.
    QTest::keyClick(pane.gridView(), Qt::Key_Q);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return screen().cursorX() == column + 1 && counter.paints > 0; }, kWait));
    EXPECT_EQ(counter.paints, 1);
    ASSERT_TRUE(clock().waiting()) << "the clock's call is still asked for";
    frame(0);
    EXPECT_EQ(counter.paints, 1) << "and then draws nothing more";
}

TEST_F(TerminalFramePacingTest, DraggingTheDividerLeavesEveryRowWhole)
{
    QByteArray lines;
    for (int i = 0; i < 150; ++i)
        lines += "row " + QByteArray::number(i) + " Mgjy|" + QByteArray(40, char('a' + i % 26)) + "\r\n";
    feedText(screen(), lines);
    frame(interval);

    // The divider drags the pane's height by a few pixels at a time, up and
    // down, with output between, a frame drawn every few steps; then more
    // output scrolls the rows.
    QWidget* view = pane.view();
    int height = view->height();
    for (int step : {-7, -5, -9, -3, -11, 4, 6, 13, 2, 9, -6, -4, 5}) {
        for (int i = 0; i < 4; ++i) {
            height += step;
            view->resize(view->width(), height);
            QCoreApplication::processEvents();
            feedText(screen(), "drag " + QByteArray::number(height) + "\r\n");
            frame(2);
        }
    }
    for (int i = 0; i < 30; ++i) {
        feedText(screen(), "after " + QByteArray::number(i) + "\r\n");
        frame(3);
    }
    frame(interval);
    ASSERT_FALSE(clock().waiting()) << "the last frame is drawn";

    // What the window shows is what drawing the whole view afresh shows.
    QWidget* viewport = pane.scrollView()->viewport();
    const QRect inWindow(viewport->mapTo(view->window(), QPoint(0, 0)), viewport->size());
    const QImage shown = view->screen()->grabWindow(view->window()->winId()).toImage().copy(inWindow);
    TerminalGridView* grid = pane.gridView();
    const QImage fresh = grid->grab(QRect(grid->mapFrom(viewport, QPoint(0, 0)), viewport->size())).toImage();
    ASSERT_EQ(shown.size(), fresh.size());
    const QImage a = shown.convertToFormat(QImage::Format_RGB32);
    const QImage b = fresh.convertToFormat(QImage::Format_RGB32);
    int differingRows = 0;
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0)
            ++differingRows;
    }
    EXPECT_EQ(differingRows, 0);
}
