// The window driven from the keyboard through real key presses and the real
// menu: tab and window keys, menu mnemonics, and the window's keys reaching
// past a focused terminal with the focus following the terminal.
#include "AppShellFixture.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalViewController.h"
#include "workspace/QuickOpenView.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace
{

class KeyboardRoutes : public AppShellTest
{
protected:
    void SetUp() override
    {
        AppShellTest::SetUp();
        // Launched as the program is, so that a settings reload re-applies
        // the menus' shortcuts.
        delegate->applicationDidFinishLaunching();
        // The launch is expected to open exactly one window.
        ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
        window = delegate->mainWindowControllers.front().get();
        // QTest key clicks only reach shortcuts and menus in an active window, so the test waits
        // for activation before any keys are sent.
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        workspace = window->workspaceViewController;
        editor = workspace->activeEditor();
        ASSERT_NE(editor, nullptr);
        editor->textView()->setFocus();
    }

    void TearDown() override
    {
        // A menu popup left open by a test, such as the one Alt+F opens, is closed before the
        // delegate goes away.
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        AppShellTest::TearDown();
    }

    QString openFile(const char* name)
    {
        // Each file's contents are its own name.
        const QString path = folder.filePath(QLatin1String(name));
        EXPECT_TRUE(testsupport::writeFile(path, name));
        editor->openFile(QUrl::fromLocalFile(path));
        return path;
    }

    TerminalGridView* grid() const
    {
        // Uses the first terminal controller of the editor columns; at least one must exist.
        return workspace->editorColumns().terminalControllers().front()->gridView();
    }
    bool terminalShown() const
    {
        return workspace->editorColumns().terminalControllers().front()->view()->isVisible();
    }

    // Whether the widget claims the chord ahead of the window's shortcuts.
    static bool claims(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Qt sends ShortcutOverride before it matches shortcuts, and a widget that accepts it gets
        // the chord as an ordinary key press. The event starts out ignored, so being accepted
        // means the widget claimed the chord.
        QKeyEvent event(QEvent::ShortcutOverride, key, modifiers);
        event.ignore();
        QCoreApplication::sendEvent(widget, &event);
        return event.isAccepted();
    }

    QTemporaryDir folder;
    MainWindowController* window = nullptr;
    WorkspaceViewController* workspace = nullptr;
    CodeEditorView* editor = nullptr;
};

TEST_F(KeyboardRoutes, ControlWClosesTheTabAndTheMenuShowsTheLinuxKeys)
{
    openFile("a.txt");
    openFile("b.txt");
    // The count is taken first because the editor may already have tabs when the window opens.
    const size_t tabs = editor->tabs().size();
    QTest::keyClick(editor->textView(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(editor->tabs().size(), tabs - 1);
    // Ctrl+W closes only the tab: no quit alert appears and the window stays open.
    EXPECT_EQ(quitAlerts, 0);
    EXPECT_EQ(delegate->mainWindowControllers.size(), 1u);
    EXPECT_TRUE(window->window()->isVisible());

    EXPECT_EQ(delegate->closeFileMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    EXPECT_EQ(delegate->closeWindowMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W));
}

TEST_F(KeyboardRoutes, MenusOpenWithAltAndTheirMnemonics)
{
    // The menu at index 2 has an item whose text shows a literal ampersand; the lookup compares
    // the text as shown, where "&&" reads as "&".
    const QAction* emoji = item(delegate->mainMenu.at(2), QStringLiteral("Emoji & Symbols"));
    ASSERT_NE(emoji, nullptr) << "the ampersand is shown, not taken as a mnemonic";

    QTest::keyClick(editor->textView(), Qt::Key_F, Qt::AltModifier);
    // The popup may appear after the key press returns, so the test polls for up to 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::activePopupWidget() == delegate->mainMenu.at(1); }, 30000));
    EXPECT_EQ(editor->textView()->string(), QString()) << "Alt+F typed nothing";
}

TEST_F(KeyboardRoutes, WindowKeysReachPastTheTerminalAndTheFocusFollowsIt)
{
    openFile("a.txt");
    const auto toggleTerminal
        = [](QWidget* from) { QTest::keyClick(from, Qt::Key_QuoteLeft, Qt::ControlModifier); };
    // The terminal may already be shown at launch, so it is hidden first to give a known starting
    // state.
    if (terminalShown())
        toggleTerminal(editor->textView());
    ASSERT_FALSE(terminalShown());

    toggleTerminal(editor->textView());
    ASSERT_TRUE(terminalShown());
    EXPECT_EQ(QApplication::focusWidget(), grid()) << "showing the terminal moves the keyboard into it";

    // Ctrl+1 pressed inside the terminal still reaches the window and moves focus to the first
    // editor.
    QTest::keyClick(grid(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), editor->textView()) << "Ctrl+1 goes to the first editor";

    grid()->setFocus();
    toggleTerminal(grid());
    EXPECT_FALSE(terminalShown());
    EXPECT_EQ(QApplication::focusWidget(), editor->textView()) << "hiding it gives the keyboard back";

    toggleTerminal(editor->textView());
    ASSERT_EQ(QApplication::focusWidget(), grid());
    // Ctrl+P from the terminal also reaches the window and shows Quick Open.
    QTest::keyClick(grid(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(workspace->quickOpenView()->isVisible());

    // The shell keeps its control characters and the terminal its own
    // commands; the window's other chords are not claimed.
    EXPECT_TRUE(claims(grid(), Qt::Key_C, Qt::ControlModifier));
    EXPECT_TRUE(claims(grid(), Qt::Key_W, Qt::ControlModifier));
    EXPECT_TRUE(claims(grid(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
    // Ctrl+` is left to the window, which is why the toggle above works from inside the terminal.
    EXPECT_FALSE(claims(grid(), Qt::Key_QuoteLeft, Qt::ControlModifier));
    EXPECT_FALSE(claims(grid(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier));
}

TEST_F(KeyboardRoutes, AKeyBoundAtASettingsReloadReachesPastTheTerminal)
{
    if (!terminalShown())
        QTest::keyClick(editor->textView(), Qt::Key_QuoteLeft, Qt::ControlModifier);
    ASSERT_TRUE(terminalShown());
    grid()->setFocus();
    // Ctrl+. types a period into the shell while no menu item has it.
    EXPECT_TRUE(claims(grid(), Qt::Key_Period, Qt::ControlModifier));

    ASSERT_TRUE(testsupport::writeFile(
        PreferencesStore::settingsFileURL(), "{\n  keys: {\n    \"cmd+.\": {toggleTree}\n  }\n}\n"));
    workspace->reloadSettings();
    ASSERT_EQ(delegate->toggleTreeMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Period));
    // Once a menu item has Ctrl+., the terminal no longer claims it, so the key press below runs
    // the item.
    EXPECT_FALSE(claims(grid(), Qt::Key_Period, Qt::ControlModifier));
    const bool treeShown = workspace->isSidebarShown();
    QTest::keyClick(grid(), Qt::Key_Period, Qt::ControlModifier);
    EXPECT_NE(workspace->isSidebarShown(), treeShown) << "the menu item ran";

    // Bound elsewhere at the next reload, the chord is the shell's again.
    ASSERT_TRUE(testsupport::writeFile(
        PreferencesStore::settingsFileURL(), "{\n  keys: {\n    \"cmd+;\": {toggleTree}\n  }\n}\n"));
    workspace->reloadSettings();
    // With the binding moved to Ctrl+;, the terminal claims Ctrl+. again and gives up Ctrl+; to
    // the menu.
    EXPECT_TRUE(claims(grid(), Qt::Key_Period, Qt::ControlModifier));
    EXPECT_FALSE(claims(grid(), Qt::Key_Semicolon, Qt::ControlModifier));
}

} // namespace
