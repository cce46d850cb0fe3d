// The running program's window: files given at launch open as tabs of one
// editor pane, and Ctrl+S saves the active one.
#include "app/EditorMainWindow.h"
#include "editor/CodeEditorView.h"
#include "editor/EditorTabStrip.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace
{

TEST(EditorMainWindow, OpensGivenFilesAsTabsAndSavesWithCtrlS)
{
    QTemporaryDir folder;
    const QString first = QDir(folder.path()).filePath(QStringLiteral("main.cpp"));
    const QString second = QDir(folder.path()).filePath(QStringLiteral("notes.md"));
    testsupport::writeFile(first, "int main() {}\n");
    testsupport::writeFile(second, "# Notes\n");

    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    // The missing third path does not stop the other two: the status line reports it while both
    // real files still open as tabs.
    window.openPaths({first, second, QDir(folder.path()).filePath(QStringLiteral("absent.txt"))});
    EXPECT_TRUE(window.statusLineText().startsWith(QStringLiteral("Could not open absent.txt: ")));
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    CodeEditorView* editor = window.editor();
    ASSERT_EQ(editor->tabs.size(), 2u);
    EXPECT_EQ(
        editor->tabStrip->titles(), (QStringList {QStringLiteral("main.cpp"), QStringLiteral("notes.md")}));
    // The files open in the given order, so the last one, notes.md, is the active tab and names
    // the window.
    EXPECT_TRUE(window.windowTitle().contains(QStringLiteral("notes.md")));

    editor->textView->setFocus();
    // "# Notes" is 7 characters, so offset 7 puts the caret just before the newline and the typed
    // text gives "# Notes more\n".
    editor->textView->setSelectedRange({7, 0});
    QTest::keyClicks(editor->textView, QStringLiteral(" more"));
    // An asterisk after a tab title marks a document with unsaved changes, and it goes away once
    // Ctrl+S writes the file.
    EXPECT_EQ(editor->tabStrip->titles().last(), QStringLiteral("notes.md*"));
    QTest::keyClick(editor->textView, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(testsupport::readFile(second), QByteArray("# Notes more\n"));
    EXPECT_EQ(editor->tabStrip->titles().last(), QStringLiteral("notes.md"));
    // After a save the status line shows the document's language followed by "saved".
    EXPECT_EQ(window.statusLineText(), QStringLiteral("Markdown - saved"));

    // A click on a title shows that tab.
    QTest::mouseClick(editor->tabStrip->buttonForTab(0), Qt::LeftButton);
    EXPECT_EQ(editor->activeTabIndex, 0);
    EXPECT_EQ(editor->textView->string(), QStringLiteral("int main() {}\n"));
}

TEST(EditorMainWindow, CheckingBackInReloadsAChangedFileAndLeavingAutosaves)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("notes.txt"));
    testsupport::writeFile(path, "old\n");
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    EditorMainWindow window(preferences);
    window.openPaths({path});
    CodeEditorView* editor = window.editor();

    // Changed outside (with a later date) while the tab has no unsaved text.
    testsupport::writeFile(path, "new\n");
    // Moving the modification time 5 seconds ahead gives the outside write a later date than the
    // one the window read, even when both writes fall within the same tick of the file's clock.
    QFile(path).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    // Becoming active again stands for coming back to the program; that is when the window rereads
    // an unmodified file whose date moved.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(editor->textView->string(), QStringLiteral("new\n"));

    // "new" is 3 characters, so typing "er" at offset 3 gives "newer\n".
    editor->textView->setSelectedRange({3, 0});
    QTest::keyClicks(editor->textView, QStringLiteral("er"));
    ASSERT_TRUE(editor->activeDocument().isModified());
    // Going inactive writes modified documents to disk, so the file holds the typed text and the
    // document is no longer marked modified.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(testsupport::readFile(path), QByteArray("newer\n"));
    EXPECT_FALSE(editor->activeDocument().isModified());
}

} // namespace
