// The window's Language Mode menu sets the active document's language.
#include "app/EditorMainWindow.h"
#include "editor/CodeEditorView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace
{

// Emits aboutToShow before searching, so a menu that rebuilds its items as it opens is current;
// returns the first action whose text matches exactly, or nullptr when none does.
QAction* menuItem(QMenu* menu, const QString& title)
{
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

TEST(LanguageMenu, ChoosingAModeOverridesTheFilesAndAutomaticUndoesIt)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
    testsupport::writeFile(path, "def f(): pass\n");
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    window.openPaths({path});

    // Finds the Language Mode menu by its title with mnemonic ampersands removed; if several
    // match, the last one wins.
    QMenu* language = nullptr;
    for (QAction* action : window.menuBar()->actions()) {
        if (action->menu() && action->text().remove(QLatin1Char('&')) == QStringLiteral("Language Mode"))
            language = action->menu();
    }
    ASSERT_TRUE(language);
    QAction* automatic = menuItem(language, QStringLiteral("Automatic"));
    ASSERT_TRUE(automatic);
    // Automatic is checked because the file has no language override yet.
    EXPECT_TRUE(automatic->isChecked());

    QAction* python = menuItem(language, QStringLiteral("Python"));
    ASSERT_TRUE(python);
    python->trigger();
    EXPECT_EQ(window.editor()->activeTab().language.id, QStringLiteral("python"));
    // The item is looked up again because menuItem re-emits aboutToShow, which refreshes the check
    // marks to show the override.
    EXPECT_TRUE(menuItem(language, QStringLiteral("Python"))->isChecked());

    // Automatic drops the override, so the mode falls back to "text" from the .txt name even
    // though the contents read as Python.
    menuItem(language, QStringLiteral("Automatic"))->trigger();
    EXPECT_EQ(window.editor()->activeTab().language.id, QStringLiteral("text"));
}

} // namespace
