// Tab operations of the editor pane: index arithmetic, closing with the
// unsaved-changes question, close all, detaching, and the follow-ups of a
// deleted or renamed file.
#include "EditorPaneFixture.h"
#include "editor/pane/EditorTab.h"

#include "editor/pane/TabIndexArithmetic.h"
#include "editor/pane/EditorTabStrip.h"

#include <QFile>
#include <QTest>

namespace
{

using namespace editortabs;

// `newCount` is the count after removal; for example, removing tab 0 while tab 2 is active leaves
// that tab at index 1.
TEST(EditorTabIndexTest, ActiveIndexAfterRemoval)
{
    struct Case {
        int removed, active, newCount, expected;
    };
    const Case cases[] = {
        {0, 2, 2, 1}, // left of the active tab: the same tab stays shown
        {2, 2, 2, 1}, // the active last tab: the new last tab
        {1, 1, 2, 1}, // the active middle tab: the tab that moved into its place
        {2, 0, 2, 0}, // right of the active tab: nothing changes
    };
    for (const Case& c : cases)
        EXPECT_EQ(activeIndexAfterRemoval(c.removed, c.active, c.newCount), c.expected)
            << c.removed << " " << c.active;
}

TEST(EditorTabIndexTest, SteppingWrapsAndReorderTargets)
{
    // Stepping wraps around the count: 2+1 of 3 gives 0, and 0-1 gives 2; an offset of 3 on 3 tabs
    // returns to the start, while -4 gives nullopt.
    EXPECT_EQ(steppedTabIndex(2, 1, 3), 0);
    EXPECT_EQ(steppedTabIndex(0, -1, 3), 2);
    EXPECT_EQ(steppedTabIndex(1, 3, 3), 1);
    EXPECT_EQ(steppedTabIndex(0, -4, 3), std::nullopt);

    struct Case {
        int source, insertion, count, expected;
    };
    // `insertion` is a gap index from 0 to count; gaps right of the source shift left by one once
    // it is removed, so gap 3 for source 1 gives 2, gaps 1 and 2 give 1, and gap 9 stops at the
    // last index.
    const Case cases[] = {
        {1, 3, 3, 2}, // second of three to the right end
        {1, 1, 3, 1}, // onto its own gap
        {1, 2, 3, 1}, // just right of itself: the same place
        {2, 0, 3, 0},
        {0, 9, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reorderTarget(c.source, c.insertion, c.count), c.expected)
            << c.source << " " << c.insertion;
    // Valid indices run from 0 up to count minus one.
    EXPECT_FALSE(isTabIndexInRange(-1, 3));
    EXPECT_FALSE(isTabIndexInRange(3, 3));
}

// Fixture for pane tab operations, with helpers that open three files, type at the end of the text
// and read tab titles.
class PaneTabOperationsTest : public EditorPaneTest
{
protected:
    // Opens files a.txt, b.txt, c.txt (created with their names as text).
    void openThree(CodeEditorView& pane)
    {
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            pane.openFile(urlOf(writeFile(QString::fromLatin1(name), name)));
    }
    void type(CodeEditorView& pane, const QString& text)
    {
        // The caret is put at the end of the text, so typed text is appended.
        pane.textView()->setSelectedRange({pane.textView()->length(), 0});
        pane.textView()->insertText(text);
    }
    static QStringList names(const CodeEditorView& pane)
    {
        QStringList list;
        for (const auto& tab : pane.tabs())
            list.append(editorTabTitle(*tab));
        return list;
    }
};

TEST_F(PaneTabOperationsTest, ClosingAModifiedTabShownNowhereElseAsksAndCancelKeepsIt)
{
    auto pane = makePane();
    openThree(*pane);
    type(*pane, QStringLiteral("!"));
    // The scripted dialog's answer is fixed before the close, and its question is recorded in
    // `alerts`.
    dialogs->alertAnswer = 1; // Cancel
    pane->tabOperations().closeTab(2);
    ASSERT_EQ(dialogs->alerts, QStringList {QStringLiteral("Close c.txt?")});
    EXPECT_EQ(pane->tabs().size(), 3u);
    EXPECT_EQ(pane->activeTabIndex(), 2);
    EXPECT_TRUE(pane->activeDocument().isModified());

    dialogs->alertAnswer = 0; // Close
    pane->tabOperations().closeTab(2);
    EXPECT_EQ(names(*pane), (QStringList {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // Closing the active last tab makes the new last tab active, as in the {2, 2, 2, 1} case
    // above.
    EXPECT_EQ(pane->activeTabIndex(), 1);

    // A modified untitled buffer is named "Untitled" in the question.
    pane->tabOperations().resetToUntitledTab();
    type(*pane, QStringLiteral("draft"));
    pane->tabOperations().closeTab(0);
    EXPECT_EQ(dialogs->alerts.last(), QStringLiteral("Close Untitled?"));
    EXPECT_TRUE(pane->hasOnlyPristineUntitledTab());
}

TEST_F(PaneTabOperationsTest, ClosingAModifiedTabShownElsewhereDoesNotAsk)
{
    auto left = makePane();
    auto right = makePane();
    const QUrl url = urlOf(writeFile(QStringLiteral("shared.txt"), "x"));
    left->openFile(url);
    right->openFile(url);
    // The same URL opened in two panes gives one shared document.
    ASSERT_EQ(left->tabs()[0]->document(), right->tabs()[0]->document());
    type(*left, QStringLiteral("y"));
    // The right pane still shows the modified document, so closing the left tab loses nothing and
    // asks nothing.
    left->tabOperations().closeTab(0);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_TRUE(left->hasOnlyPristineUntitledTab());
    // The last tab of the document asks.
    right->tabOperations().closeTab(0);
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("Close shared.txt?")});
}

TEST_F(PaneTabOperationsTest, CloseButtonAsksOnReleaseAndTabSelectsOnRelease)
{
    auto pane = makePane();
    openThree(*pane);
    type(*pane, QStringLiteral("!"));
    QCoreApplication::processEvents();
    EditorTabView* first = pane->tabStrip()->tabViewForTab(0);
    ASSERT_NE(first, nullptr);
    // A click away from the close box selects tab 0 on release.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() / 2 + 8, 12));
    EXPECT_EQ(pane->activeTabIndex(), 0);

    QCoreApplication::processEvents();
    EditorTabView* last = pane->tabStrip()->tabViewForTab(2);
    ASSERT_NE(last, nullptr);
    dialogs->alertAnswer = 1;
    // A click on the close box asks about c.txt; with Cancel the tab stays, and it is not made
    // active either.
    QTest::mouseClick(last, Qt::LeftButton, {}, last->closeBox().center().toPoint());
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("Close c.txt?")});
    EXPECT_EQ(pane->tabs().size(), 3u);
    EXPECT_EQ(pane->activeTabIndex(), 0);
}

TEST_F(PaneTabOperationsTest, CloseAllStopsAtTheFirstCancel)
{
    auto pane = makePane();
    openThree(*pane);
    // Each tab is made active and typed into, so all three are modified.
    for (int i = 0; i < 3; ++i) {
        pane->selectTab(i);
        type(*pane, QStringLiteral("!"));
    }
    struct AnswerInTurn : ScriptedDialogs {
        // The first question is answered 0 (Close) and every later one 1 (Cancel).
        int askAlert(QWidget* parent, const QString& m, const QString& i, const QStringList& b) override
        {
            ScriptedDialogs::askAlert(parent, m, i, b);
            return alerts.size() == 1 ? 0 : 1;
        }
    };
    auto answers = std::make_shared<AnswerInTurn>();
    pane->setDialogs(answers);
    // a.txt closes, b.txt is cancelled and the run stops, so c.txt is never asked about and both
    // remaining tabs stay modified.
    pane->tabOperations().closeAllTabs();
    EXPECT_EQ(
        answers->alerts, (QStringList {QStringLiteral("Close a.txt?"), QStringLiteral("Close b.txt?")}));
    EXPECT_EQ(names(*pane), (QStringList {QStringLiteral("b.txt*"), QStringLiteral("c.txt*")}));

    // Unmodified tabs all close without a question and leave one fresh tab.
    auto other = makePane();
    openThree(*other);
    other->tabOperations().closeAllTabs();
    EXPECT_TRUE(other->hasOnlyPristineUntitledTab());
}

TEST_F(PaneTabOperationsTest, SteppingAndDetaching)
{
    auto pane = makePane();
    // With only the pristine tab, stepping stays on index 0.
    pane->tabOperations().selectTabByOffset(1);
    EXPECT_EQ(pane->activeTabIndex(), 0);
    EXPECT_EQ(pane->tabOperations().detachTab(0), nullptr); // a pristine tab never moves

    openThree(*pane);
    // The last opened tab, index 2, is active, so stepping forward wraps to 0 and stepping back
    // wraps to 2.
    pane->tabOperations().selectTabByOffset(1);
    EXPECT_EQ(pane->activeTabIndex(), 0);
    pane->tabOperations().selectTabByOffset(-1);
    EXPECT_EQ(pane->activeTabIndex(), 2);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("c.txt"));

    pane->textView()->setSelectedRange({1, 2});
    // Detaching the active tab stores the view's selection in it first; tab 1 then becomes active
    // and its text is shown.
    const std::shared_ptr<EditorTab> detached = pane->tabOperations().detachTab(2);
    ASSERT_NE(detached, nullptr);
    EXPECT_EQ(detached->selectedRange, (TextRange {1, 2})); // captured first
    EXPECT_EQ(pane->activeTabIndex(), 1);
    EXPECT_EQ(pane->textView()->string(), QStringLiteral("b.txt"));
    // An out-of-range index detaches nothing.
    EXPECT_EQ(pane->tabOperations().detachTab(5), nullptr);

    pane->tabOperations().detachTab(0);
    pane->tabOperations().detachTab(0);
    EXPECT_TRUE(pane->hasOnlyPristineUntitledTab());
}

TEST_F(PaneTabOperationsTest, DeletedFileClosesItsTabsButNeverUnsavedText)
{
    auto pane = makePane();
    const QString path = writeFile(QStringLiteral("gone.txt"), "old");
    pane->openFile(urlOf(path));
    openThree(*pane);
    // Opening gone.txt again shows its existing tab rather than adding a fifth one.
    pane->openFile(urlOf(path)); // shows the same tab again
    ASSERT_EQ(pane->tabs().size(), 4u);
    QFile::remove(path);

    // The URL passes through "./", yet it still matches gone.txt's tab, which closes without a
    // question.
    pane->tabOperations().closeTabsForDeletedFile(
        urlOf(QDir(folder.path()).filePath(QStringLiteral("./gone.txt"))));
    EXPECT_EQ(names(*pane), (QStringList {"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(dialogs->alerts.isEmpty());

    // With unsaved changes the tab stays, modified, its text intact.
    pane->selectTab(1);
    type(*pane, QStringLiteral(" edited"));
    const QString bPath = pane->activeDocument().url().toLocalFile();
    QFile::remove(bPath);
    pane->tabOperations().closeTabsForDeletedFile(urlOf(bPath));
    EXPECT_EQ(names(*pane), (QStringList {"a.txt", "b.txt*", "c.txt"}));
    EXPECT_EQ(pane->tabs()[1]->document()->textStorage().text().toString(), QStringLiteral("b.txt edited"));
    // An undo back to the file's former text is still unsaved: the file is gone.
    pane->undo();
    EXPECT_TRUE(pane->tabs()[1]->document()->isModified());

    // The same holds for the only tab of a pane.
    auto lone = makePane();
    const QString lonePath = writeFile(QStringLiteral("lone.txt"), "x");
    lone->openFile(urlOf(lonePath));
    type(*lone, QStringLiteral("y"));
    // The pane's only tab, modified, stays open after the call, and its text "xy" is kept.
    lone->tabOperations().closeTabsForDeletedFile(urlOf(lonePath));
    EXPECT_EQ(lone->activeDocument().textStorage().text().toString(), QStringLiteral("xy"));
}

TEST_F(PaneTabOperationsTest, FileRenamedOutsideKeepsAModifiedTabOpen)
{
    auto pane = makePane();
    const QString path = writeFile(QStringLiteral("draft.txt"), "text");
    pane->openFile(urlOf(path));
    type(*pane, QStringLiteral(" more"));
    ASSERT_TRUE(QFile::rename(path, QDir(folder.path()).filePath(QStringLiteral("moved.txt"))));
    // After the rename, the check keeps the modified tab open with its text and its modified
    // state.
    pane->saving().checkFilesChangedOnDisk();
    ASSERT_EQ(pane->tabs().size(), 1u);
    EXPECT_EQ(pane->activeDocument().textStorage().text().toString(), QStringLiteral("text more"));
    EXPECT_TRUE(pane->activeDocument().isModified());
}

TEST_F(PaneTabOperationsTest, MovedFileTakesItsNewNameAndLanguageEverywhere)
{
    auto left = makePane();
    auto right = makePane();
    const QString oldPath = writeFile(QStringLiteral("b.txt"), "x = 1\n");
    left->openFile(urlOf(oldPath));
    right->openFile(urlOf(oldPath));
    type(*left, QStringLiteral("y = 2\n"));
    const QString newPath = QDir(folder.path()).filePath(QStringLiteral("b.py"));
    // The move is applied through the left pane, yet the right pane's tab, on the shared document,
    // takes the new name and the python language too; the edits and the undo history are kept.
    left->tabOperations().updateTabsForMovedFile(urlOf(oldPath), urlOf(newPath));
    EXPECT_EQ(left->activeDocument().url(), urlOf(newPath));
    EXPECT_EQ(left->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(right->activeTab().language.id, QStringLiteral("python"));
    EXPECT_EQ(right->tabStrip()->titles(), QStringList {QStringLiteral("b.py*")});
    EXPECT_TRUE(left->activeDocument().isModified());
    EXPECT_FALSE(left->activeDocument().undoStack().empty());
}

} // namespace
