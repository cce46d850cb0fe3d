// The workspace with its tree over a real folder: tabs after the tree trashes
// or renames their files, the caret in a file New File created, autosave
// only when the application is left, and the window title.
#include "WorkspaceFixture.h"
#include "editor/document/DocumentFile.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalViewController.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

namespace
{

// A fixture for tests on a real folder named "proj". makeProjectWorkspace builds the shown, active
// window and its tree. It also sets root and tree, which filePath, pressOnRow and the tests read,
// so it must run before them.
class WorkspaceTreeTest : public WorkspaceTest
{
protected:
    // A shown, active workspace whose tree holds the folder "proj" expanded.
    WorkspaceViewController& makeProjectWorkspace(const QStringList& files)
    {
        // root is set first because filePath builds on it; each file's content is its own name
        // plus a newline, so "half.txt" holds "half.txt\n", the text later tests expect unchanged.
        root = QDir(folder.path()).filePath(QStringLiteral("proj"));
        for (const QString& name : files)
            EXPECT_TRUE(testsupport::writeFile(filePath(name), name.toUtf8() + '\n'));
        WorkspaceViewController& workspace = makeWorkspace(1600);
        // The window is activated and awaited so that key clicks and focus checks act on a window
        // that really has focus.
        QApplication::setActiveWindow(windows.back().get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(windows.back().get()));
        workspace.addRootFolders({urlOf(root)}, 0);
        tree = workspace.projectTree();
        // Expanding the root creates the file rows that pressOnRow selects by index.
        tree->outlineView()->expand(tree->indexForNode(tree->nodeForURL(urlOf(root))));
        return workspace;
    }

    QString filePath(const QString& name) const { return root + u'/' + name; }

    // With autosave on focus loss, the pane of a workspace whose file
    // "half.txt" has a half-typed line at its start, not yet saved.
    CodeEditorView* typeHalfALineWithAutosaveOn()
    {
        // Set before the workspace is built so it reads autosave on focus loss as on.
        preferences.autoSaveOnFocusLoss = true;
        WorkspaceViewController& workspace = makeProjectWorkspace({"half.txt"});
        CodeEditorView* editor = workspace.editorColumns().editors()[0];
        editor->openFile(urlOf(filePath(QStringLiteral("half.txt"))));
        editor->textView()->setFocus();
        // The caret starts at the beginning, so a save later writes "for (ihalf.txt\n".
        QTest::keyClicks(editor->textView(), QStringLiteral("for (i"));
        return editor;
    }

    void pressOnRow(const QString& name, Qt::Key key)
    {
        // The outline gets focus first so the key reaches the tree's own handling of the current
        // row.
        tree->outlineView()->setFocus();
        tree->outlineView()->setCurrentIndex(tree->indexForNode(tree->nodeForURL(urlOf(filePath(name)))));
        QTest::keyClick(tree->outlineView(), key);
    }

    // Answers the next name prompt with `name` and its confirm button.
    static void answerPrompt(const QString& name)
    {
        // A zero-delay timer runs once the modal prompt's event loop spins, so the prompt must be
        // armed before the key that opens it.
        QTimer::singleShot(0, [name] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return ADD_FAILURE() << "no prompt";
            dialog->findChild<QLineEdit*>()->setText(name);
            dialog->accept();
        });
    }

    // Returns the first tab whose document has a URL naming the given local path, or nullptr;
    // untitled documents are skipped.
    static const EditorTab* tabShowing(const CodeEditorView& editor, const QString& path)
    {
        for (const auto& tab : editor.tabs()) {
            if (tab->document()->hasUrl() && tab->document()->url().toLocalFile() == path)
                return tab.get();
        }
        return nullptr;
    }

    QString root;
    ProjectTreeViewController* tree = nullptr;
};

TEST_F(WorkspaceTreeTest, tabsFollowWhatTheTreeRenamesAndTrashes)
{
    preferences.autoSaveOnFocusLoss = true;
    WorkspaceViewController& workspace = makeProjectWorkspace({"extra.cpp", "helpers.h", "mine.h"});
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    for (const char* name : {"mine.h", "helpers.h"})
        editor->openFile(urlOf(filePath(QLatin1String(name))));
    // Return on the extra.cpp row opens it in the pane and makes it the active document.
    pressOnRow(QStringLiteral("extra.cpp"), Qt::Key_Return);
    EXPECT_EQ(editor->activeDocument().url(), urlOf(filePath(QStringLiteral("extra.cpp"))));
    for (size_t i = 0; i < editor->tabs().size(); ++i) {
        if (editor->tabs()[i].get() == tabShowing(*editor, filePath(QStringLiteral("mine.h"))))
            editor->selectTab(int(i));
    }
    // Text is inserted at the caret's start, making mine.h "edit mine.h\n" and marking it
    // modified.
    editor->textView()->insertText(QStringLiteral("edit "));
    ASSERT_EQ(editor->activeDocument().textStorage().text().toString(), QStringLiteral("edit mine.h\n"));

    // Armed before F2, so the rename prompt receives "util.h".
    answerPrompt(QStringLiteral("util.h"));
    pressOnRow(QStringLiteral("helpers.h"), Qt::Key_F2);
    const EditorTab* renamed = tabShowing(*editor, filePath(QStringLiteral("util.h")));
    ASSERT_NE(renamed, nullptr);
    EXPECT_FALSE(renamed->document()->isModified()) << "a rename is no edit";
    EXPECT_EQ(tabShowing(*editor, filePath(QStringLiteral("helpers.h"))), nullptr);

    // The untouched file's tab closes; the one with the user's edits stays.
    pressOnRow(QStringLiteral("extra.cpp"), Qt::Key_Delete);
    pressOnRow(QStringLiteral("mine.h"), Qt::Key_Delete);
    EXPECT_FALSE(QFileInfo::exists(filePath(QStringLiteral("extra.cpp"))));
    EXPECT_EQ(tabShowing(*editor, filePath(QStringLiteral("extra.cpp"))), nullptr);
    const EditorTab* kept = tabShowing(*editor, filePath(QStringLiteral("mine.h")));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->document()->textStorage().text().toString(), QStringLiteral("edit mine.h\n"));
    EXPECT_TRUE(kept->document()->isModified());

    // No autosave writes a trashed file back, however the editor is left.
    for (size_t i = 0; i < editor->tabs().size(); ++i) {
        editor->selectTab(int(i));
        editor->saving().autosaveActiveDocument();
        // Waiting for pending saves ensures any write lands before the existence checks.
        waitForDocumentSaves();
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    }
    EXPECT_FALSE(QFileInfo::exists(filePath(QStringLiteral("extra.cpp"))));
    EXPECT_FALSE(QFileInfo::exists(filePath(QStringLiteral("mine.h"))));
    EXPECT_TRUE(kept->document()->isModified());
}

TEST_F(WorkspaceTreeTest, aNewFileTakesTheCaret)
{
    WorkspaceViewController& workspace = makeProjectWorkspace({"a.txt"});
    // Focus sits in the tree, so the test shows createFile itself moves the caret into the new
    // file.
    tree->outlineView()->setFocus();
    workspace.createFile(urlOf(filePath(QStringLiteral("new.txt"))));
    CodeEditorView* editor = workspace.activeEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->activeDocument().url(), urlOf(filePath(QStringLiteral("new.txt"))));
    EXPECT_EQ(QApplication::focusWidget(), editor->textView());
    // Typing goes to whatever has focus, proving the keys truly reach the editor.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    EXPECT_EQ(editor->textView()->string(), QStringLiteral("typed"));
}

TEST_F(WorkspaceTreeTest, theSettingsAndModeCommandsTakeTheKeysFromTheTerminal)
{
    WorkspaceViewController& workspace = makeProjectWorkspace({"a.txt"});
    struct Case {
        const char* command;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Settings", [&] { workspace.openSettings(); }},
        {"mode file", [&] { workspace.openModeFile(QStringLiteral("python")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command starts from the terminal holding focus, asserted before it runs.
        workspace.editorColumns().focusTerminal(0);
        ASSERT_EQ(
            QApplication::focusWidget(), workspace.editorColumns().terminalControllers()[0]->gridView());
        c.run();
        CodeEditorView* editor = workspace.activeEditor();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->activeDocument().hasUrl());
        EXPECT_EQ(QApplication::focusWidget(), editor->textView());
        // The caret moves to the start so the typed text leads regardless of the file's contents.
        editor->textView()->setSelectedRange({0, 0});
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
        EXPECT_TRUE(editor->textView()->string().startsWith(QStringLiteral("typed")));
    }
}

TEST_F(WorkspaceTreeTest, openingFindReplaceOrGoToLineDoesNotSaveTheFile)
{
    CodeEditorView* editor = typeHalfALineWithAutosaveOn();
    // Ctrl+F, Ctrl+R and Ctrl+L each take focus from the text view; none may autosave the
    // half-typed line.
    for (const Qt::Key key : {Qt::Key_F, Qt::Key_R, Qt::Key_L}) {
        QTest::keyClick(editor->textView(), key, Qt::ControlModifier);
        EXPECT_NE(QApplication::focusWidget(), editor->textView()) << key;
        QCoreApplication::processEvents();
        waitForDocumentSaves();
        EXPECT_EQ(testsupport::readFile(filePath(QStringLiteral("half.txt"))), "half.txt\n") << key;
        // Focus returns to the text before the next shortcut, so each key starts from the same
        // state.
        editor->textView()->setFocus();
    }
    EXPECT_TRUE(editor->activeDocument().isModified());
    // A simulated switch to inactive is the leaving that should save, writing the typed text
    // before the original line.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(filePath(QStringLiteral("half.txt"))), "for (ihalf.txt\n");
}

TEST_F(WorkspaceTreeTest, aDialogOfTheApplicationDoesNotSaveTheFile)
{
    CodeEditorView* editor = typeHalfALineWithAutosaveOn();
    QWidget* window = windows.back().get();
    // A message box and a file dialog; DontUseNativeDialog keeps the panel a Qt widget the
    // callback can find as activeModalWidget and reject.
    const std::function<std::unique_ptr<QDialog>()> dialogs[] = {
        [] {
            return std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("Tollvera Code"),
                QStringLiteral("Quit Tollvera Code?"), QMessageBox::Ok | QMessageBox::Cancel);
        },
        [window] {
            auto panel = std::make_unique<QFileDialog>(window, QStringLiteral("Open"));
            panel->setOption(QFileDialog::DontUseNativeDialog);
            return panel;
        },
    };
    for (const auto& makeDialog : dialogs) {
        // While it shows, the window system may report the application
        // inactive: a native panel is another program's window, and a
        // window manager slow to focus the dialog leaves no window active.
        bool paneKeptFocus = false;
        // Runs inside exec below, while the dialog is modal.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return ADD_FAILURE() << "no dialog";
            // The keys go to the dialog once the window system has shown it.
            for (int turn = 0; turn < 20 && !dialog->isAncestorOf(QApplication::focusWidget()); ++turn)
                QCoreApplication::processEvents();
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
            // Inactive then active, as a window system may report while a dialog shows; afterwards
            // the pane must still own focus and nothing may be saved.
            emit qApp->applicationStateChanged(Qt::ApplicationInactive);
            emit qApp->applicationStateChanged(Qt::ApplicationActive);
            QCoreApplication::processEvents(); // the focus-loss check
            paneKeptFocus = editor->hasFocusWithin();
            dialog->reject();
        });
        // exec blocks until the callback rejects; the temporary dialog is destroyed when the
        // statement ends.
        makeDialog()->exec();
        QCoreApplication::processEvents();
        waitForDocumentSaves();
        EXPECT_TRUE(paneKeptFocus);
        EXPECT_EQ(testsupport::readFile(filePath(QStringLiteral("half.txt"))), "half.txt\n");
    }
    EXPECT_TRUE(editor->activeDocument().isModified());
    // Leaving the application still saves.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(filePath(QStringLiteral("half.txt"))), "for (ihalf.txt\n");
}

TEST_F(WorkspaceTreeTest, theWindowTitleNamesTheFileAndTheFolder)
{
    WorkspaceViewController& workspace = makeProjectWorkspace({"main.cpp"});
    QWidget* window = windows.back().get();
    // The title is the folder name and the application name joined by an em dash; an open file's
    // name is put first, and closing that tab restores the shorter title.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("proj \u2014 Tollvera Code"));
    workspace.editorColumns().editors()[0]->openFile(urlOf(filePath(QStringLiteral("main.cpp"))));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("main.cpp \u2014 proj \u2014 Tollvera Code"));
    workspace.editorColumns().editors()[0]->tabOperations().closeTab(
        workspace.editorColumns().editors()[0]->activeTabIndex());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("proj \u2014 Tollvera Code"));
}

} // namespace
