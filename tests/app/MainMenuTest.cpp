// The main menu: shortcuts from the key bindings (re-applied on reload), the
// Modes submenu, and the menus filled as they open (Language Mode, Open
// Recent).
#include "app/MainMenu.h"
#include "AppShellFixture.h"
#include "app/AboutWindow.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/NotificationHub.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceViewController.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

namespace
{

// Each keymap maps key strings to a command or a list of commands, and only bindings that include
// "find" count. "cmd" becomes CTRL, "ctrl" becomes META and "opt" becomes ALT. Of "cmd+u" and
// "cmd+e", "cmd+e" sorts first and wins. A comma-separated two-chord key or an arrow key gives no
// shortcut.
TEST(MenuShortcuts, ShowTheFirstSingleChordKeyBoundToTheCommand)
{
    const struct {
        QVariantMap keymap;
        QKeySequence shortcut;
    } cases[] = {
        {{{"cmd+f", "find"}}, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {{{"cmd+u", "find"}, {"cmd+e", "find"}}, QKeySequence(Qt::CTRL | Qt::Key_E)}, // sorts first
        {{{"cmd+k,cmd+f", "find"}}, QKeySequence()}, // two chords
        {{{"cmd+up", "find"}}, QKeySequence()}, // no menu key for it
        {{{"cmd+f", "findAgain"}}, QKeySequence()}, // another command
        {{{"ctrl+opt+shift+g", QVariantList {"deselect", "find"}}},
            QKeySequence(Qt::META | Qt::ALT | Qt::SHIFT | Qt::Key_G)},
    };
    // A fresh store for each case keeps the keymaps apart; the failure message names the case's
    // first key.
    for (const auto& c : cases) {
        PreferencesStore store;
        store.keymap = c.keymap;
        EXPECT_EQ(menuShortcutForCommand(store, QStringLiteral("find")), c.shortcut)
            << c.keymap.firstKey().toStdString();
    }
}

using MainMenu = AppShellTest;

// The menus built and a file open in the editor of a new, active window.
class MainMenuOverAFile : public AppShellTest
{
protected:
    // Fixture members, so the file stays on disk while the editor uses it.
    QTemporaryDir folder;
    MainWindowController* window = nullptr;
    CodeEditorView* editor = nullptr;

    // Fatal assertions here only return from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void openInNewWindow(const QString& name, const QByteArray& contents)
    {
        const QString file = folder.filePath(name);
        ASSERT_TRUE(testsupport::writeFile(file, contents));
        // The menus are built before the window opens, so its menu bar gets them.
        delegate->buildMainMenu();
        window = delegate->openNewWindow(false);
        // The window must be active, since the Edit items act on its focused widget.
        QApplication::setActiveWindow(window->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window->window()));
        editor = window->workspaceViewController->activeEditor();
        ASSERT_NE(editor, nullptr);
        editor->openFile(QUrl::fromLocalFile(file));
    }
};

TEST_F(MainMenu, BoundItemsFollowTheKeyBindingsAfterAReload)
{
    // Launching builds the menus; exactly 12 items take their shortcut from a command binding.
    delegate->applicationDidFinishLaunching();
    const auto bound = delegate->commandBoundMenuItems();
    ASSERT_EQ(bound.size(), 12);
    for (const auto& [item, command] : bound) {
        ASSERT_NE(item, nullptr) << command.toStdString();
        EXPECT_EQ(item->shortcut(), menuShortcutForCommand(PreferencesStore::shared(), command))
            << command.toStdString();
    }
    EXPECT_FALSE(delegate->findMenuItem->shortcut().isEmpty()); // the default settings bind "find"

    // The new keymap binds "find" to a single chord, binds "closeWindow" only to a two-chord key
    // and leaves goto unbound. After the reload the last two must lose their shortcuts, not keep
    // their old ones.
    PreferencesStore::shared().keymap = {{"cmd+shift+j", "find"}, {"cmd+k,cmd+w", "closeWindow"}};
    emit NotificationHub::instance().preferencesDidReload();
    EXPECT_EQ(delegate->findMenuItem->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
    EXPECT_TRUE(delegate->closeWindowMenuItem->shortcut().isEmpty());
    EXPECT_TRUE(delegate->gotoMenuItem->shortcut().isEmpty());
}

TEST_F(MainMenu, TheMenuBarOfEveryWindowSharesTheMenus)
{
    delegate->buildMainMenu();
    MainWindowController* window = delegate->openNewWindow(false);
    QStringList bar;
    for (QAction* action : window->window()->menuBar()->actions())
        bar.append(shownText(action));
    EXPECT_EQ(bar, (QStringList {"Tollvera Code", "File", "Edit", "View", "Window", "Help"}));
    // The second menu is File; titles() shows separators as "-".
    EXPECT_EQ(titles(delegate->mainMenu.at(1)),
        (QStringList {"New Window", "New File...", "Open File...", "Open Folder...", "Open Recent",
            "Close File", "Close All Files", "Close Window", "-", "Save", "Save As...", "-",
            "Open Project...", "Save Project..."}));
}

TEST_F(MainMenu, ModesListsTheBuiltInModesInTableOrder)
{
    delegate->buildMainMenu();
    // Clearing the loaded modes shows that the Modes submenu lists the built-in table, not the
    // loaded preferences.
    PreferencesStore::shared().languageModes.clear(); // whichever modes loaded
    QStringList ids;
    for (QAction* action : delegate->modesMenu->actions())
        ids.append(action->data().toString());
    EXPECT_EQ(ids,
        (QStringList {"cpp", "python", "swift", "javascript", "json", "cson", "rust", "perl", "html", "java",
            "go", "typescript", "shell", "css", "markdown", "csharp", "kotlin", "sql", "yaml", "toml"}));
    // Index 15 is "csharp", shown as "C#".
    EXPECT_EQ(shownText(delegate->modesMenu->actions().at(15)), QStringLiteral("C#"));
}

TEST_F(MainMenu, LanguageModeWithoutAWindowListsEveryModeDisabled)
{
    delegate->buildMainMenu();
    const QStringList list = titles(delegate->languageModeMenu);
    // The list is Automatic, a separator, one entry per loaded mode and one entry more.
    ASSERT_EQ(list.size(), 2 + PreferencesStore::shared().languageModes.size() + 1);
    EXPECT_EQ(list.mid(0, 2), (QStringList {"Automatic", "-"}));
    EXPECT_TRUE(list.contains(QStringLiteral("Text")));
    // By name, ignoring case.
    const QStringList order {
        "Go", "HTML", "Java", "JavaScript", "Python", "Text", "TOML", "TypeScript", "YAML"};
    // Each name must come before the next. Because case is ignored, "Text" sorts before "TOML" (e
    // < o) and "Java" before "JavaScript".
    for (qsizetype i = 1; i < order.size(); ++i)
        EXPECT_LT(list.indexOf(order.at(i - 1)), list.indexOf(order.at(i))) << order.at(i).toStdString();
    const QList<QAction*> actions = delegate->languageModeMenu->actions();
    // Automatic stays checked even though nothing can be chosen without a window.
    EXPECT_TRUE(actions.first()->isChecked());
    for (QAction* action : actions)
        EXPECT_FALSE(action->isEnabled() && !action->isSeparator()) << action->text().toStdString();
}

TEST_F(MainMenu, OpenRecentShowsExistingItemsBySectionAndClears)
{
    delegate->buildMainMenu();
    // An empty history shows one disabled placeholder.
    EXPECT_EQ(titles(delegate->openRecentMenu), QStringList {"No Recent Items"});
    EXPECT_FALSE(delegate->openRecentMenu->actions().first()->isEnabled());

    QTemporaryDir folder;
    const QString project = folder.filePath(QStringLiteral("site.v2.tollveracode"));
    const QString file = folder.filePath(QStringLiteral("main.cpp"));
    ASSERT_TRUE(testsupport::writeFile(project, "{}\n"));
    ASSERT_TRUE(testsupport::writeFile(file, "int main;\n"));
    // gone.tollveracode is never written, so the menu must leave it out.
    addRecentURL(
        QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.tollveracode"))), recentProjectsKey());
    addRecentURL(QUrl::fromLocalFile(project), recentProjectsKey());
    addRecentURL(QUrl::fromLocalFile(file), recentFilesKey());
    // Projects come before Files. A project shows without its .tollveracode extension, so the
    // inner dot in "site.v2" stays.
    EXPECT_EQ(titles(delegate->openRecentMenu),
        (QStringList {"Projects", "site.v2", "Files", "main.cpp", "-", "Clear Menu"}));
    QAction* recentFile = item(delegate->openRecentMenu, QStringLiteral("main.cpp"));
    ASSERT_NE(recentFile, nullptr);
    EXPECT_EQ(recentFile->toolTip(), QDir::cleanPath(file));

    // Clear Menu empties both lists, so the placeholder returns.
    item(delegate->openRecentMenu, QStringLiteral("Clear Menu"))->trigger();
    EXPECT_EQ(titles(delegate->openRecentMenu), QStringList {"No Recent Items"});
}

TEST_F(MainMenu, OpenRecentFileOpensAWindowAndRecordsTheFile)
{
    delegate->buildMainMenu();
    QTemporaryDir folder;
    const QString first = folder.filePath(QStringLiteral("a.txt"));
    const QString second = folder.filePath(QStringLiteral("b.txt"));
    ASSERT_TRUE(testsupport::writeFile(first, "a\n"));
    ASSERT_TRUE(testsupport::writeFile(second, "b\n"));
    addRecentURL(QUrl::fromLocalFile(first), recentFilesKey());
    addRecentURL(QUrl::fromLocalFile(second), recentFilesKey());
    // Building the titles fills the menu before an item is looked up.
    titles(delegate->openRecentMenu);
    item(delegate->openRecentMenu, QStringLiteral("a.txt"))->trigger();
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    // a.txt was recorded before b.txt; opening it moves it back to the front.
    EXPECT_EQ(UserDefaults::standard().stringList(recentFilesKey()).value_or(QStringList()).first(),
        QDir::cleanPath(first));
}

TEST_F(MainMenu, WebsiteAndHelpLinksGoToTheBrowser)
{
    delegate->openWebsite();
    ASSERT_EQ(openedInBrowser.size(), 1);
    EXPECT_EQ(openedInBrowser.first().scheme(), QStringLiteral("https"));
    EXPECT_EQ(openedInBrowser.first().path(), QStringLiteral("/apps/code"));

    delegate->showAboutPanel();
    AboutWindowController* about = delegate->aboutWindowController.get();
    // A second call reuses the existing about window instead of making a new one.
    delegate->showAboutPanel();
    EXPECT_EQ(delegate->aboutWindowController.get(), about); // the same window again
    EXPECT_TRUE(about->window()->isVisible());
}

} // namespace

namespace
{

TEST_F(MainMenuOverAFile, LanguageModeMarksTheActiveFilesModeAndItsOverride)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(QStringLiteral("main.cpp"), "int main() {}\n"));
    titles(delegate->languageModeMenu);
    QAction* automatic = item(delegate->languageModeMenu, QStringLiteral("Automatic"));
    EXPECT_TRUE(automatic->isChecked());
    EXPECT_TRUE(automatic->isEnabled());
    // Automatic and the detected C++ mode are both checked.
    EXPECT_TRUE(item(delegate->languageModeMenu, QStringLiteral("C++"))->isChecked());

    item(delegate->languageModeMenu, QStringLiteral("Python"))->trigger();
    EXPECT_EQ(editor->activeDocument().languageOverrideID(), QStringLiteral("python"));
    // The menu is rebuilt so the check marks show the new override.
    titles(delegate->languageModeMenu);
    EXPECT_FALSE(item(delegate->languageModeMenu, QStringLiteral("Automatic"))->isChecked());
    EXPECT_TRUE(item(delegate->languageModeMenu, QStringLiteral("Python"))->isChecked());
    EXPECT_FALSE(item(delegate->languageModeMenu, QStringLiteral("C++"))->isChecked());

    item(delegate->languageModeMenu, QStringLiteral("Automatic"))->trigger();
    // Automatic clears the override entirely, not just sets it to the detected mode.
    EXPECT_FALSE(editor->activeDocument().languageOverrideID().has_value());
}

} // namespace

namespace
{

TEST_F(MainMenu, ShortcutsWorkInEveryWindowThatSharesTheMenus)
{
    delegate->buildMainMenu();
    delegate->openNewWindow(false);
    MainWindowController* second = delegate->openNewWindow(false);
    QApplication::setActiveWindow(second->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(second->window()));
    // The shortcut is sent to the second window, not the first, and must still reach New Window:
    // two windows become three.
    QTest::keyClick(second->window(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier); // New Window
    EXPECT_EQ(delegate->mainWindowControllers.size(), 3u);
}

} // namespace

namespace
{

TEST_F(MainMenuOverAFile, EditItemsGoToTheFocusedEditorOrField)
{
    ASSERT_NO_FATAL_FAILURE(openInNewWindow(QStringLiteral("a.txt"), "hello\n"));
    // The Edit items act on whichever widget has focus, so the editor gets focus first.
    editor->textView()->setFocus();
    QMenu* edit = delegate->mainMenu.at(2);

    item(edit, QStringLiteral("Select All"))->trigger();
    item(edit, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello\n"));
    item(edit, QStringLiteral("Cut"))->trigger();
    EXPECT_EQ(editor->textView()->string(), QString());
    // Undo restores the text that Cut removed.
    item(edit, QStringLiteral("Undo"))->trigger();
    EXPECT_EQ(editor->textView()->string(), QStringLiteral("hello\n"));

    QLineEdit field(QStringLiteral("field text"), window->window());
    field.show();
    // Once the field has focus, the same items work on the field instead of the editor.
    field.setFocus();
    item(edit, QStringLiteral("Select All"))->trigger();
    item(edit, QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("field text"));
}

} // namespace
