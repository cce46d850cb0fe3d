// The tab commands (closeFile, nextView, previousView) on a real pane.
#include "commands/PaneKeyDispatcher.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

namespace
{

// Opening three files leaves the last one, c.txt, active at index 2, so nextView wrapping to 0 and
// previousView wrapping back to 2 show that stepping runs round both ends.
TEST(PaneTabCommandsTest, StepAndCloseTabs)
{
    PreferencesStore::shared().loadAtLaunch();
    CodeEditorView pane(PreferencesStore::shared(), false);
    installCommandDispatcher(pane);
    QTemporaryDir folder;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        testsupport::writeFile(path, name);
        pane.openFile(QUrl::fromLocalFile(path));
    }
    const auto run = [&pane](const char* command) {
        return pane.commandDispatcher()->executeCommand(QString::fromLatin1(command));
    };
    // The ASSERT only checks that the dispatcher knew the command; the other runs ignore the
    // result.
    ASSERT_TRUE(run("nextView"));
    EXPECT_EQ(pane.activeTabIndex(), 0);
    run("previousView");
    EXPECT_EQ(pane.activeTabIndex(), 2);
    // Closing c.txt makes b.txt active, and its text is "b.txt" because each file was written with
    // its own name as content.
    run("closeFile");
    ASSERT_EQ(pane.tabs().size(), 2u);
    EXPECT_EQ(pane.textView()->string(), QStringLiteral("b.txt"));
}

} // namespace
