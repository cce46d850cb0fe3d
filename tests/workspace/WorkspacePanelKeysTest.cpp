// Where the keys go when a panel or dialog closes, in a window with two
// columns and the keyboard in the second: to the pane that shows what the
// panel did, or else back to the second column, never to the first column's
// editor that follows the panel in the window's focus chain.
#include "WorkspaceFixture.h"

#include "workspace/FindBar.h"
#include "workspace/GotoLineView.h"
#include "workspace/QuickOpenView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace
{

// Fixture for the panel-key test. makeTwoColumns builds a fresh window for each row and sets root,
// first and second, which the checks then read.
class WorkspacePanelKeysTest : public WorkspaceTest
{
protected:
    // Two columns over the project "proj": a.txt in the first, b.txt in the
    // second, which has the keyboard after a click into its text.
    WorkspaceViewController& makeTwoColumns()
    {
        // maxEditors must be 2 before makeWorkspace, so the window can hold two columns.
        preferences.maxEditors = 2;
        root = QDir(folder.path()).filePath(QStringLiteral("proj"));
        QDir().mkpath(root);
        for (const char* name : {"a.txt", "b.txt", "c.txt"})
            testsupport::writeFile(root + u'/' + QLatin1String(name), QByteArray(name) + " gamma\nline 2\n");
        WorkspaceViewController& workspace = makeWorkspace(2400, true, false);
        workspace.editorColumns().layoutEditorColumns(true, 2, false);
        // The window is activated and the test waits for it before any focus check, since the
        // click and key events below need an active window.
        QApplication::setActiveWindow(windows.back().get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(windows.back().get()));
        workspace.setRootFolders({urlOf(root)});
        // The file index is finished before quick open or a project search runs, so they see all
        // three files.
        finishBackgroundWork(workspace);
        first = workspace.editorColumns().editors()[0];
        second = workspace.editorColumns().editors()[1];
        first->openFile(urlOf(root + QStringLiteral("/a.txt")));
        second->openFile(urlOf(root + QStringLiteral("/b.txt")));
        // A click at (2, 2) in the second editor's viewport gives it the keyboard, as a user's
        // click would.
        QTest::mouseClick(second->textView()->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
        EXPECT_EQ(QApplication::focusWidget(), second->textView());
        return workspace;
    }

    // Each of the three rounds waits for the index, the project search and the global thread pool,
    // then runs pending events. Work that those events start in one round is then waited for in
    // the next round.
    static void finishBackgroundWork(WorkspaceViewController& workspace)
    {
        for (int round = 0; round < 3; ++round) {
            workspace.projectSearch().waitForFileIndex();
            workspace.projectSearch().waitForProjectSearch();
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Types into whatever has the keyboard, as the window system would.
    static void typeKeys(QWidget* target, const QString& keys)
    {
        ASSERT_NE(target, nullptr);
        // keyClicks sends the text to the given widget. Processing events afterwards lets any
        // filter or selection the typing started take effect.
        QTest::keyClicks(target, keys);
        QCoreApplication::processEvents();
    }

    // A dialog that closes gives the window back its activation, as the
    // window manager does; the offscreen platform leaves no window active.
    static void reactivate(QWidget* window)
    {
        // This is needed after a dialog closes. Without it, focusWidget would not report the
        // window's focus owner.
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }

    static void pressKey(Qt::Key key)
    {
        // The key goes to whatever holds the focus at that moment. The ASSERT stops a row whose
        // panel left no focus at all.
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
    }

    // These members are set again by each makeTwoColumns call, so they always point into the
    // current row's window.
    QString root;
    CodeEditorView* first = nullptr;
    CodeEditorView* second = nullptr;
};

TEST_F(WorkspacePanelKeysTest, theKeysAfterAPanelClosesGoToThePaneThatShowsItsResult)
{
    // Each row closes a panel in its own way. fileTyped names the document the second column must
    // show when the keys arrive; null means its search-results tab.
    struct Row {
        const char* what;
        std::function<void(WorkspaceViewController&, CodeEditorView* second)> drive;
        const char* fileTyped; // in the second column; null: its search-results tab
    };
    const Row rows[] = {
        {"quick open, Return",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showQuickOpen();
                typeKeys(workspace.quickOpenView()->queryEditor->textView(), QStringLiteral("c.txt"));
                // Return in quick open opens the highlighted match, c.txt, in the second column.
                pressKey(Qt::Key_Return);
            },
            "c.txt"},
        {"quick open, a click on a row",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showQuickOpen();
                typeKeys(workspace.quickOpenView()->queryEditor->textView(), QStringLiteral("c.txt"));
                QAbstractItemView* list = workspace.quickOpenView()->listView;
                const QRect row = list->visualRect(list->model()->index(0, 0));
                // A click at the centre of the list's first row opens that row, just as Return
                // does.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
                QCoreApplication::processEvents();
            },
            "c.txt"},
        {"quick open, Escape",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showQuickOpen();
                // Escape closes quick open without opening anything, so the second column still
                // shows b.txt.
                pressKey(Qt::Key_Escape);
            },
            "b.txt"},
        {"line prompt, Return",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showGotoLine();
                typeKeys(workspace.gotoLineView()->lineEditor->textView(), QStringLiteral("2"));
                pressKey(Qt::Key_Return);
            },
            "b.txt"},
        {"line prompt, Escape",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showGotoLine();
                pressKey(Qt::Key_Escape);
            },
            "b.txt"},
        {"find bar, Return then Escape",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showFindBar(FindBarMode::find);
                typeKeys(workspace.findBar()->queryEditor->textView(), QStringLiteral("line"));
                // Return runs the find, and the background work is finished before Escape closes
                // the bar.
                pressKey(Qt::Key_Return);
                finishBackgroundWork(workspace);
                pressKey(Qt::Key_Escape);
            },
            "b.txt"},
        {"find bar, its close button",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showFindBar(FindBarMode::findReplace);
                // Closing with the button instead of a key must hand the keys back to the same
                // place.
                QTest::mouseClick(workspace.findBar()->closeButton, Qt::LeftButton);
                QCoreApplication::processEvents();
            },
            "b.txt"},
        {"project find, Return then Escape",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showFindBar(FindBarMode::projectFindReplace);
                typeKeys(workspace.findBar()->queryEditor->textView(), QStringLiteral("gamma"));
                // Return in project find puts the results in the second column's results tab. That
                // tab must still hold the keys after Escape.
                pressKey(Qt::Key_Return);
                finishBackgroundWork(workspace);
                pressKey(Qt::Key_Escape);
            },
            nullptr},
        {"results tab, a click on a match",
            [](WorkspaceViewController& workspace, CodeEditorView* second) {
                workspace.showFindBar(FindBarMode::projectFindReplace);
                typeKeys(workspace.findBar()->queryEditor->textView(), QStringLiteral("gamma"));
                pressKey(Qt::Key_Return);
                finishBackgroundWork(workspace);
                pressKey(Qt::Key_Escape);
                // The results text has one "c.txt gamma" line. Opening the match at that offset
                // shows c.txt in the second column.
                const qsizetype match = second->textView()->string().indexOf(QStringLiteral("c.txt gamma"));
                ASSERT_GE(match, 0);
                EXPECT_TRUE(second->openSearchResult(match));
                QCoreApplication::processEvents();
            },
            "c.txt"},
        {"project replace, its question answered Cancel, then Escape",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                workspace.showFindBar(FindBarMode::projectFindReplace);
                typeKeys(workspace.findBar()->queryEditor->textView(), QStringLiteral("gamma"));
                // Replace All in project mode asks a question in a QMessageBox. The only visible
                // box is taken as that question.
                workspace.findBarReplaceAll(workspace.findBar());
                finishBackgroundWork(workspace);
                QMessageBox* question = nullptr;
                for (QMessageBox* box : workspace.window()->findChildren<QMessageBox*>()) {
                    if (box->isVisible())
                        question = box;
                }
                ASSERT_NE(question, nullptr);
                // reject() answers Cancel. The window is then reactivated by hand before Escape
                // closes the bar.
                question->reject();
                QCoreApplication::processEvents();
                reactivate(workspace.window());
                pressKey(Qt::Key_Escape);
            },
            "b.txt"},
        {"a modal dialog",
            [](WorkspaceViewController& workspace, CodeEditorView*) {
                QMessageBox box(QMessageBox::Information, QStringLiteral("Tollvera Code"),
                    QStringLiteral("Quit Tollvera Code?"), QMessageBox::Ok | QMessageBox::Cancel,
                    workspace.window());
                // A zero-delay timer rejects the box once exec's own event loop runs, so exec
                // returns without anyone answering it.
                QTimer::singleShot(0, &box, [&box] { box.reject(); });
                box.exec();
                QCoreApplication::processEvents();
                reactivate(workspace.window());
            },
            "b.txt"},
    };
    // Each row builds its own two-column window. windows.clear() at the end destroys it, so no
    // focus state carries over to the next row.
    for (const Row& row : rows) {
        WorkspaceViewController& workspace = makeTwoColumns();
        row.drive(workspace, second);
        // "QQ" is typed into whatever has the focus. It must reach the second column's text and
        // not the first column's.
        typeKeys(QApplication::focusWidget(), QStringLiteral("QQ"));
        EXPECT_EQ(workspace.activeEditor(), second) << row.what;
        if (row.fileTyped) {
            EXPECT_EQ(second->activeDocument().fileName(), QLatin1String(row.fileTyped)) << row.what;
        } else {
            EXPECT_TRUE(second->activeTab().isSearchResults) << row.what;
        }
        EXPECT_TRUE(second->textView()->string().contains(QStringLiteral("QQ"))) << row.what;
        EXPECT_FALSE(first->textView()->string().contains(QStringLiteral("QQ"))) << row.what;
        windows.clear();
    }
}

} // namespace
