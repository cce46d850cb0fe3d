// Windows without a project: their tabs, unsaved text, roots and terminals
// come back at the next launch, whether the last run quit or was killed, and
// closing such a window for good asks about its unsaved text. An edit
// journal comes back by itself, whatever state file was written, and
// unsaved text over a file changed outside asks before it is written.
#include "AppShellFixture.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournalReplay.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "project/ProjectStore.h"
#include "support/TestSupport.h"
#include "workspace/StatusTextView.h"
#include "workspace/WorkspaceViewController.h"

#include <QTemporaryDir>
#include <QTest>

namespace
{

class AppWindowState : public AppShellTest
{
protected:
    void expectHashChangeAskedBeforeWrite(qsizetype size, bool journalOnly = false);
};

// Cancels every save panel and answers alerts with their first button.
class CancellingDialogs : public PaneDialogs
{
public:
    int askAlert(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
    std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override { return std::nullopt; }
};

// Answers alerts with their first button and remembers their texts.
class RecordingDialogs : public PaneDialogs
{
public:
    QStringList alerts;
    int askAlert(QWidget*, const QString& text, const QString&, const QStringList&) override
    {
        alerts.append(text);
        return 0;
    }
    std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override { return std::nullopt; }
};

WorkspaceViewController& onlyWorkspace(AppDelegate& delegate)
{
    EXPECT_EQ(delegate.mainWindowControllers.size(), 1u);
    return *delegate.mainWindowControllers.front()->workspaceViewController;
}

// The Untitled tab holds a draft and is shown; a file tab behind it holds
// typed text too.
void editUntitledAndAFile(WorkspaceViewController& workspace, const QString& file)
{
    CodeEditorView& editor = *workspace.activeEditor();
    editor.textView()->insertText(QStringLiteral("draft\nline two"));
    editor.openFile(QUrl::fromLocalFile(file));
    editor.textView()->insertText(QStringLiteral("typed "));
    editor.selectTab(0);
    editor.textView()->setSelectedRange({2, 3});
}

void expectRestored(WorkspaceViewController& workspace, const QString& folder, const QString& file)
{
    EXPECT_EQ(workspace.rootFolderURLs(), QList<QUrl> {QUrl::fromLocalFile(folder)});
    EXPECT_FALSE(workspace.projectSession().currentProjectURL().has_value());
    const CodeEditorView& editor = *workspace.editorColumns().editors().front();
    ASSERT_EQ(editor.tabs().size(), 2u);
    EXPECT_EQ(editor.activeTabIndex(), 0);
    const EditorDocument& draft = *editor.tabs()[0]->document();
    EXPECT_FALSE(draft.hasUrl());
    EXPECT_TRUE(draft.isModified());
    EXPECT_EQ(draft.textStorage().text().toString(), QStringLiteral("draft\nline two"));
    EXPECT_EQ(editor.textView()->selectedRange().location, 2);
    EXPECT_EQ(editor.textView()->selectedRange().length, 3);
    const EditorDocument& typed = *editor.tabs()[1]->document();
    EXPECT_TRUE(isSameFileURL(typed.url(), QUrl::fromLocalFile(file)));
    EXPECT_TRUE(typed.isModified());
    EXPECT_EQ(typed.textStorage().text().toString(), QStringLiteral("typed alpha"));
    EXPECT_EQ(testsupport::readFile(file), QByteArray("alpha")) << "nothing was written to the file";
}

TEST_F(AppWindowState, UnsavedTabsOfAWindowWithoutAProjectComeBackAfterQuitAndAfterAKill)
{
    PreferencesStore::shared().autoSaveOnFocusLoss = false; // the file keeps its text
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "alpha"));

    for (const bool quits : {true, false}) {
        SCOPED_TRACE(quits ? "quit" : "killed");
        QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();
        relaunch();
        delegate->applicationDidFinishLaunching();
        WorkspaceViewController& workspace = onlyWorkspace(*delegate);
        workspace.addRootFolders({QUrl::fromLocalFile(folder.path())}, 0);
        editUntitledAndAFile(workspace, file);
        if (quits) {
            ASSERT_TRUE(delegate->terminate()); // the Quit command's path, alert answered "Quit"
            EXPECT_EQ(quitAlerts, 1);
        } else {
            // Once the auto-save the edits queued has ended, the text is on
            // disk (waited for, not timed: a busy machine may take seconds).
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }, 30000));
        }
        relaunch();
        delegate->applicationDidFinishLaunching();
        expectRestored(onlyWorkspace(*delegate), folder.path(), file);

        // Restored once more: the window keeps its one state file.
        const QStringList states = WorkspaceProjectSession::storedWindowStatePaths();
        EXPECT_EQ(states.size(), 1);
        EXPECT_EQ(
            onlyWorkspace(*delegate).projectSession().windowStateURL(), QUrl::fromLocalFile(states.value(0)));
        quitAlerts = 0;
    }
}

TEST_F(AppWindowState, ClosingAWindowWithUnsavedTextAndNoProjectAsksFirst)
{
    PreferencesStore::shared().confirmQuit = false;
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("b.txt"));
    ASSERT_TRUE(testsupport::writeFile(file, "beta"));
    MainWindowController* kept = delegate->openNewWindow(false);
    kept->workspaceViewController->activeEditor()->textView()->insertText(QStringLiteral("keep me"));
    MainWindowController* closing = delegate->openNewWindow(false);
    CodeEditorView& editor = *closing->workspaceViewController->activeEditor();
    editor.setDialogs(std::make_shared<CancellingDialogs>());
    editor.textView()->insertText(QStringLiteral("drop me"));
    closing->workspaceViewController->projectSession().autoSaveProject();
    closing->workspaceViewController->projectSession().waitForProjectAutoSave();
    const std::optional<QUrl> closingState
        = closing->workspaceViewController->projectSession().windowStateURL();
    ASSERT_TRUE(closingState.has_value());
    ASSERT_TRUE(QFileInfo::exists(closingState->toLocalFile()));

    closeWindowAnswer = AppDelegate::CloseWindowAnswer::cancel;
    EXPECT_FALSE(closing->window()->close());
    EXPECT_EQ(closeWindowAlerts, 1);
    EXPECT_TRUE(closing->window()->isVisible());

    // "Save" saves the file tab; the untitled draft still needs a file, and
    // without one (the save panel cancelled) the window stays.
    editor.openFile(QUrl::fromLocalFile(file));
    editor.textView()->insertText(QStringLiteral("more "));
    closeWindowAnswer = AppDelegate::CloseWindowAnswer::save;
    EXPECT_FALSE(closing->window()->close());
    EXPECT_EQ(testsupport::readFile(file), QByteArray("more beta"));
    EXPECT_TRUE(closing->window()->isVisible());

    closeWindowAnswer = AppDelegate::CloseWindowAnswer::discard;
    EXPECT_TRUE(closing->window()->close());
    EXPECT_EQ(closeWindowAlerts, 3);
    nextTurn();
    ASSERT_EQ(delegate->mainWindowControllers.size(), 1u);
    kept->workspaceViewController->projectSession().waitForProjectAutoSave();
    EXPECT_FALSE(QFileInfo::exists(closingState->toLocalFile())) << "a discarded window does not come back";

    ASSERT_TRUE(delegate->terminate());
    relaunch();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(onlyWorkspace(*delegate).activeEditor()->textView()->string(), QStringLiteral("keep me"));
    EXPECT_EQ(quitAlerts, 0);
}

// A project whose one tab shows a file too large to be read at once, so
// that its text arrives after the window shows it.
struct LargeFileProject {
    QByteArray large;
    QString big;
    QString projectPath;
    bool ok = false;
};

LargeFileProject makeLargeFileProject(const QTemporaryDir& folder)
{
    LargeFileProject made;
    while (made.large.size() <= PaneSession::synchronousRestoreBytes * 2)
        made.large += "a line of a large file\n";
    made.big = folder.filePath(QStringLiteral("big.txt"));
    TollveraProject project;
    ProjectSessionTab tab;
    tab.path = made.big;
    project.editorSessions.push_back({0, {tab}});
    made.projectPath = folder.filePath(QStringLiteral("p.tollveracode"));
    made.ok
        = testsupport::writeFile(made.big, made.large) && ProjectStore::save(project, made.projectPath).ok;
    return made;
}

TEST_F(AppWindowState, ClosingOrQuittingWhileTypedTextWaitsForAFileToBeReadAsksFirst)
{
    PreferencesStore::shared().confirmQuit = false;
    int discardAlerts = 0;
    delegate->confirmDiscardWaitingInput = [&discardAlerts] {
        ++discardAlerts;
        return false;
    };
    QTemporaryDir folder;
    const LargeFileProject made = makeLargeFileProject(folder);
    ASSERT_TRUE(made.ok);
    const QByteArray& large = made.large;
    const QString& projectPath = made.projectPath;

    delegate->openNewWindow(false);
    MainWindowController* closing = delegate->openNewWindow(false);
    closing->workspaceViewController->projectSession().openProjectFile(QUrl::fromLocalFile(projectPath));
    CodeEditorView& editor = *closing->workspaceViewController->editorColumns().editors().front();
    ASSERT_TRUE(editor.activeDocument().isLoading());
    QTest::keyClicks(editor.textView(), QStringLiteral("typed"));

    // The project cannot keep what is still waiting for the text.
    EXPECT_FALSE(closing->window()->close());
    EXPECT_FALSE(delegate->terminate());
    EXPECT_EQ(discardAlerts, 2);
    EXPECT_TRUE(closing->window()->isVisible());

    // Once the text is there the typing is unsaved text the project keeps.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.activeDocument().isLoading(); }, 30000));
    EXPECT_EQ(editor.activeDocument().textStorage().text().toString(),
        QStringLiteral("typed") + QString::fromLatin1(large));
    EXPECT_TRUE(closing->window()->close());
    EXPECT_EQ(discardAlerts, 2);
}

TEST_F(AppWindowState, QuittingWithDiscardThrowsAwayTextTypedIntoAFileStillBeingRead)
{
    PreferencesStore::shared().confirmQuit = false;
    delegate->confirmDiscardWaitingInput = [] { return true; }; // "Discard"
    QTemporaryDir folder;
    const LargeFileProject made = makeLargeFileProject(folder);
    ASSERT_TRUE(made.ok);
    const QByteArray& large = made.large;
    const QString& big = made.big;
    const QString& projectPath = made.projectPath;

    MainWindowController* window = delegate->openNewWindow(false);
    window->workspaceViewController->projectSession().openProjectFile(QUrl::fromLocalFile(projectPath));
    CodeEditorView& editor = *window->workspaceViewController->editorColumns().editors().front();
    ASSERT_TRUE(editor.activeDocument().isLoading());
    QTest::keyClicks(editor.textView(), QStringLiteral("typed"));
    const std::shared_ptr<EditorDocument> document = editor.activeTab().document();

    ASSERT_TRUE(delegate->terminate());
    // Whatever the quit path still runs once the text arrives, the discarded
    // typing reaches neither the file nor the project.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !document->isLoading(); }, 30000));
    QTest::qWait(200);
    EXPECT_FALSE(document->isModified());
    EXPECT_EQ(testsupport::readFile(big), large);
    EXPECT_FALSE(testsupport::readFile(projectPath).contains("typed"));
}

TEST_F(AppWindowState, AStateFileThatCannotBeReadIsKeptAsideAndTheLaunchSaysWhere)
{
    const QString folder = WorkspaceProjectSession::windowStateFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString state = QDir(folder).filePath(QStringLiteral("window-1.tollveracode"));
    const QString olderAside = state + QStringLiteral(".unreadable");
    ASSERT_TRUE(testsupport::writeFile(olderAside, "an older one"));
    ASSERT_TRUE(testsupport::writeFile(state, "{ not a project"));

    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(launchAlerts.size(), 1);
    const QString aside = state + QStringLiteral(".unreadable-2");
    EXPECT_TRUE(launchAlerts.front().contains(aside)) << launchAlerts.front().toStdString();
    EXPECT_EQ(testsupport::readFile(aside), QByteArray("{ not a project"));
    EXPECT_EQ(testsupport::readFile(olderAside), QByteArray("an older one"));
    EXPECT_FALSE(QFileInfo::exists(state));

    // Told once: the next launch finds nothing to set aside.
    ASSERT_TRUE(delegate->terminate());
    relaunch();
    launchAlerts.clear();
    delegate->applicationDidFinishLaunching();
    EXPECT_TRUE(launchAlerts.isEmpty());

    // A remembered project that cannot be read is named too, and left as
    // it is.
    QTemporaryDir projects;
    const QString project = projects.filePath(QStringLiteral("broken.tollveracode"));
    ASSERT_TRUE(testsupport::writeFile(project, "{ folders: "));
    UserDefaults::standard().setValue(AppDelegate::openProjectPathsKey(), QStringList {project});
    relaunch();
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(launchAlerts.size(), 1);
    EXPECT_TRUE(launchAlerts.front().contains(QStringLiteral("broken.tollveracode")));
    EXPECT_TRUE(launchAlerts.front().contains(project));
    ASSERT_TRUE(delegate->terminate());
    EXPECT_EQ(testsupport::readFile(project), QByteArray("{ folders: "));
}

TEST_F(AppWindowState, ALargeUnsavedTextIsKeptByItsJournalBetweenSavesAndComesBackAfterAKillAndAQuit)
{
    QTemporaryDir folder;
    QByteArray large;
    while (large.size() <= EditJournal::kJournalOnlyTextLength + 4096)
        large += "a line of a large file\n";
    const QString big = folder.filePath(QStringLiteral("big.txt"));
    ASSERT_TRUE(testsupport::writeFile(big, large));
    const QString expected = QStringLiteral("typed ") + QString::fromLatin1(large);

    delegate->applicationDidFinishLaunching();
    PreferencesStore::shared().autoSaveOnFocusLoss = false; // the file keeps its text
    WorkspaceViewController& workspace = onlyWorkspace(*delegate);
    CodeEditorView& editor = *workspace.activeEditor();
    editor.openFile(QUrl::fromLocalFile(big));
    editor.textView()->setSelectedRange({0, 0});
    editor.textView()->insertText(QStringLiteral("typed "));
    // The auto-save after the pause stores the text by its journal alone.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }, 30000));
    ASSERT_TRUE(workspace.projectSession().windowStateURL().has_value());
    const QString state = workspace.projectSession().windowStateURL()->toLocalFile();
    EXPECT_LT(QFileInfo(state).size(), 4096) << "the whole text was written again";
    EXPECT_TRUE(testsupport::readFile(state).contains("journal: "));

    const auto restored = [&]() -> EditorDocument* {
        delegate->applicationDidFinishLaunching();
        PreferencesStore::shared().autoSaveOnFocusLoss = false;
        CodeEditorView& shown = *onlyWorkspace(*delegate).editorColumns().editors().front();
        // Settled: read, and proved over the file (until then a session
        // stores the tab as it was restored).
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !shown.activeDocument().isLoading() && !shown.activeDocument().isBaseUnverified(); },
            30000));
        return &shown.activeDocument();
    };
    // Killed: nothing of the quit ran (documents end without their journals
    // going, as in a process that is gone).
    EditorDocument::keepJournalsOnExit(true);
    relaunch();
    EditorDocument* document = restored();
    EXPECT_EQ(document->textStorage().text().toString(), expected);
    EXPECT_TRUE(document->isModified());
    EXPECT_EQ(testsupport::readFile(big), large) << "the file was not written";

    // Quit: the whole text goes to the state file; the journal stays and
    // goes on after the next launch.
    ASSERT_TRUE(delegate->terminate());
    EXPECT_GT(QFileInfo(WorkspaceProjectSession::storedWindowStatePaths().value(0)).size(), large.size());
    relaunch();
    document = restored();
    EXPECT_EQ(document->textStorage().text().toString(), expected);
    EXPECT_TRUE(document->journal().isStarted());
    EditorDocument::keepJournalsOnExit(false);
}

TEST_F(AppWindowState, AWindowThatTakesAProjectHandsItsStateToTheProjectFile)
{
    QTemporaryDir folder;
    MainWindowController* window = delegate->openNewWindow(false);
    WorkspaceViewController& workspace = *window->workspaceViewController;
    workspace.activeEditor()->textView()->insertText(QStringLiteral("draft"));
    workspace.projectSession().autoSaveProject();
    workspace.projectSession().waitForProjectAutoSave();
    ASSERT_EQ(WorkspaceProjectSession::storedWindowStatePaths().size(), 1);

    const QString project = folder.filePath(QStringLiteral("p.tollveracode"));
    workspace.projectSession().saveProjectAs(QUrl::fromLocalFile(project));
    workspace.projectSession().waitForProjectAutoSave();
    EXPECT_TRUE(WorkspaceProjectSession::storedWindowStatePaths().isEmpty());
    EXPECT_FALSE(workspace.projectSession().windowStateURL().has_value());
    EXPECT_TRUE(testsupport::readFile(project).contains("modified: \"draft\""));
}

TEST_F(AppWindowState, TheProjectsOpenWhenTheProcessIsKilledComeBack)
{
    QTemporaryDir folder;
    QList<QUrl> projects;
    for (const char* name : {"site.tollveracode", "blog.tollveracode"}) {
        projects.append(QUrl::fromLocalFile(folder.filePath(QString::fromLatin1(name))));
        ASSERT_TRUE(ProjectStore::save(TollveraProject(), projects.back().toLocalFile()).ok);
        delegate->openProjectInWindow(projects.back(), nullptr);
    }
    ASSERT_EQ(delegate->mainWindowControllers.size(), 2u);
    EXPECT_TRUE(delegate->mainWindowControllers.back()->window()->close()); // blog's window, for good
    nextTurn();

    relaunch();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(onlyWorkspace(*delegate).projectSession().currentProjectURL(), projects.front());
}

QString statusText(WorkspaceViewController& workspace)
{
    return workspace.findChild<StatusTextView*>()->text();
}

// Puts every modified document's journal on disk, as the journal's own
// timer would a fraction of a second after the typing.
void flushJournals(WorkspaceViewController& workspace)
{
    for (CodeEditorView* editor : workspace.editorColumns().editors()) {
        for (const auto& tab : editor->tabs())
            tab->document()->flushJournal();
    }
    EditJournal::waitForWrites();
}

// Recording dialogs on every pane of the only window, before any check of
// the restored files runs (they wait for the next turn).
std::shared_ptr<RecordingDialogs> recordDialogs(WorkspaceViewController& workspace)
{
    auto dialogs = std::make_shared<RecordingDialogs>();
    for (CodeEditorView* editor : workspace.editorColumns().editors())
        editor->setDialogs(dialogs);
    return dialogs;
}

// Types "typed " at the start of `file` in the workspace's active editor
// and waits until its journal holds the file's hash: the journal's path.
QString typeUntilTheJournalHoldsTheHash(WorkspaceViewController& workspace, const QString& file)
{
    CodeEditorView& editor = *workspace.activeEditor();
    editor.openFile(QUrl::fromLocalFile(file));
    editor.textView()->setSelectedRange({0, 0});
    editor.textView()->insertText(QStringLiteral("typed "));
    const QString journal = editor.activeDocument().journal().path();
    // The hash of the base is added to the journal once taken.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            flushJournals(workspace);
            const std::optional<EditJournalContents> contents = readEditJournal(journal);
            return contents && !contents->fileHash.isEmpty();
        },
        20000));
    return journal;
}

// `file`, whose bytes were `bytes`, changed outside in place: "alpha"
// becomes "ALPHA", its size and date kept, so that only its hash tells it
// apart. The bytes it holds then.
QByteArray changeInPlaceKeepingTheDate(const QString& file, QByteArray bytes)
{
    const QDateTime date = QFileInfo(file).lastModified();
    QFile changed(file);
    EXPECT_TRUE(changed.open(QIODevice::ReadWrite));
    EXPECT_EQ(changed.write("ALPHA"), 5);
    EXPECT_TRUE(changed.setFileTime(date, QFileDevice::FileModificationTime));
    return bytes.replace(0, 5, "ALPHA");
}

TEST_F(AppWindowState, JournalsComeBackWithoutAnyStateFileAndIntoTheTabAStateNames)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    for (const bool stateNamesTheTab : {false, true}) {
        SCOPED_TRACE(stateNamesTheTab ? "a state names the tab, not its journal" : "no state file");
        ASSERT_TRUE(testsupport::writeFile(file, "alpha"));
        relaunch();
        QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();
        delegate->applicationDidFinishLaunching();
        PreferencesStore::shared().autoSaveOnFocusLoss = false;
        WorkspaceViewController& workspace = onlyWorkspace(*delegate);
        CodeEditorView& editor = *workspace.activeEditor();
        if (!stateNamesTheTab)
            editor.textView()->insertText(QStringLiteral("draft"));
        editor.openFile(QUrl::fromLocalFile(file));
        if (stateNamesTheTab) {
            // Written at a pause before the typing: the tab without text.
            workspace.projectSession().autoSaveProject();
            workspace.projectSession().waitForProjectAutoSave();
            ASSERT_EQ(WorkspaceProjectSession::storedWindowStatePaths().size(), 1);
        }
        editor.textView()->insertText(QStringLiteral("typed "));
        flushJournals(workspace);
        if (!stateNamesTheTab)
            QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();

        // Killed: nothing of the quit runs.
        EditorDocument::keepJournalsOnExit(true);
        relaunch();
        delegate->applicationDidFinishLaunching();
        WorkspaceViewController& restored = onlyWorkspace(*delegate);
        const std::shared_ptr<RecordingDialogs> dialogs = recordDialogs(restored);
        nextTurn();
        const CodeEditorView& shown = *restored.editorColumns().editors().front();
        std::vector<QString> texts;
        for (const auto& tab : shown.tabs()) {
            EXPECT_TRUE(tab->document()->isModified());
            EXPECT_TRUE(tab->document()->journal().isStarted()) << "journalled again";
            texts.push_back(tab->document()->textStorage().text().toString());
        }
        std::sort(texts.begin(), texts.end());
        if (stateNamesTheTab)
            EXPECT_EQ(texts, std::vector<QString> {QStringLiteral("typed alpha")});
        else
            EXPECT_EQ(texts, (std::vector<QString> {QStringLiteral("draft"), QStringLiteral("typed alpha")}));
        EXPECT_TRUE(statusText(restored).contains(QStringLiteral(" - Restored unsaved edits of ")))
            << statusText(restored).toStdString();
        EXPECT_TRUE(statusText(restored).contains(QStringLiteral("a.txt")));
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        EXPECT_EQ(testsupport::readFile(file), QByteArray("alpha")) << "nothing was written to the file";
        EXPECT_EQ(delegate->mainWindowControllers.size(), 1u);
    }
}

// The file is changed in place, its size and date kept: only the hash tells
// it apart. A small file is read and hashed before its tab shows; a large
// one shows at once and is checked once its hash is taken. A whole text in
// the window state (the typed text over the old file) comes back, and which
// version to keep is asked before anything is written. A large text in its
// journal alone, its edits made to other bytes, gives way to the file as it
// is, the journal set aside: nothing is offered to write over the file.
void AppWindowState::expectHashChangeAskedBeforeWrite(qsizetype size, bool journalOnly)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("a.txt"));
    QByteArray bytes = "alpha";
    while (bytes.size() < size)
        bytes += "\na line of a large file";
    ASSERT_TRUE(testsupport::writeFile(file, bytes));
    delegate->applicationDidFinishLaunching();
    PreferencesStore::shared().autoSaveOnFocusLoss = false;
    WorkspaceViewController& workspace = onlyWorkspace(*delegate);
    const QString journal = typeUntilTheJournalHoldsTheHash(workspace, file);
    // The auto-saves between saves leave a large journalled text out.
    if (journalOnly)
        workspace.projectSession().autoSaveProjectBetweenSaves();
    else
        workspace.projectSession().autoSaveProject();
    workspace.projectSession().waitForProjectAutoSave();

    const QByteArray changedBytes = changeInPlaceKeepingTheDate(file, bytes);
    EditorDocument::keepJournalsOnExit(true);
    relaunch();
    delegate->applicationDidFinishLaunching();
    WorkspaceViewController& restored = onlyWorkspace(*delegate);
    const std::shared_ptr<RecordingDialogs> dialogs = recordDialogs(restored);
    CodeEditorView& shown = *restored.editorColumns().editors().front();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown.activeDocument().isLoading() && !shown.activeDocument().isBaseUnverified(); },
        30000));
    const QString text = shown.activeDocument().textStorage().text().toString();
    if (journalOnly) {
        nextTurn();
        EXPECT_EQ(text, QString::fromUtf8(changedBytes));
        EXPECT_FALSE(shown.activeDocument().isModified());
        EXPECT_FALSE(QFileInfo::exists(journal)) << "set aside";
        EXPECT_TRUE(statusText(restored).contains(QStringLiteral("could not be restored: the file changed on "
                                                                 "disk. They are kept in ")))
            << statusText(restored).toStdString();
        EXPECT_FALSE(shown.saving().autosaveActiveDocument());
        shown.saving().checkFilesChangedOnDisk();
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        EXPECT_EQ(testsupport::readFile(file), changedBytes);
        return;
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("typed "))) << text.left(20).toStdString();
    EXPECT_EQ(text.size(), bytes.size() + 6);
    EXPECT_TRUE(shown.activeDocument().isModified());
    // Before the user is asked, an autosave leaves the outside change alone.
    EXPECT_FALSE(shown.saving().autosaveActiveDocument());
    EXPECT_EQ(testsupport::readFile(file), changedBytes);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->alerts.isEmpty(); }, 30000));
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("a.txt changed on disk")});
    // "Keep Editor Version": now the editor's text may go over the file.
    EXPECT_TRUE(shown.saving().autosaveActiveDocument());
    waitForDocumentSaves();
    EXPECT_EQ(testsupport::readFile(file), text.toUtf8());
}

// Killed twice: first with edits of a large file held by its journal alone;
// the file is then rewritten in place, its size and date kept; the next
// launch is killed too, while it still reads the file. What that launch
// stored names the journal, as the launch before it did, and the third
// launch shows the file as it is, says where the edits are kept, and
// writes nothing to the file.
TEST_F(AppWindowState, AKillWhileARestoreStillReadsTheFileLosesNothingTheLaunchBeforeHeld)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("big.txt"));
    QByteArray bytes = "alpha";
    while (bytes.size() <= EditJournal::kJournalOnlyTextLength + 4096)
        bytes += "\na line of a large file";
    ASSERT_TRUE(testsupport::writeFile(file, bytes));
    delegate->applicationDidFinishLaunching();
    PreferencesStore::shared().autoSaveOnFocusLoss = false;
    WorkspaceViewController& first = onlyWorkspace(*delegate);
    const QString journal = typeUntilTheJournalHoldsTheHash(first, file);
    first.projectSession().autoSaveProjectBetweenSaves();
    first.projectSession().waitForProjectAutoSave();
    const QByteArray journalBytes = testsupport::readFile(journal);

    const QByteArray changedBytes = changeInPlaceKeepingTheDate(file, bytes);

    // The second launch stores its state while the file is still read.
    EditorDocument::keepJournalsOnExit(true);
    relaunch();
    delegate->applicationDidFinishLaunching();
    PreferencesStore::shared().autoSaveOnFocusLoss = false;
    WorkspaceViewController& second = onlyWorkspace(*delegate);
    const EditorDocument& reading = second.editorColumns().editors().front()->activeDocument();
    ASSERT_TRUE(reading.isLoading());
    second.projectSession().autoSaveProjectBetweenSaves();
    second.projectSession().waitForProjectAutoSave();
    const QStringList states = WorkspaceProjectSession::storedWindowStatePaths();
    ASSERT_EQ(states.size(), 1);
    const QByteArray stateWhileReading = testsupport::readFile(states.front());
    EXPECT_TRUE(stateWhileReading.contains("journal: ")) << stateWhileReading.toStdString();
    EXPECT_FALSE(stateWhileReading.contains("modified: ")) << stateWhileReading.toStdString();
    // Killed then: its read never ended, so the journal is where it was and
    // the state file is the one just written (the test lets the read end
    // first and then puts both back, so that nothing races the disk).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !reading.isLoading() && !reading.isBaseUnverified(); }, 30000));
    relaunch();
    QDir(WorkspaceProjectSession::windowStateFolder()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(WorkspaceProjectSession::windowStateFolder()));
    ASSERT_TRUE(testsupport::writeFile(states.front(), stateWhileReading));
    ASSERT_TRUE(testsupport::writeFile(journal, journalBytes));

    delegate->applicationDidFinishLaunching();
    WorkspaceViewController& third = onlyWorkspace(*delegate);
    const std::shared_ptr<RecordingDialogs> dialogs = recordDialogs(third);
    CodeEditorView& shown = *third.editorColumns().editors().front();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !shown.activeDocument().isLoading() && !shown.activeDocument().isBaseUnverified(); },
        30000));
    nextTurn();
    EXPECT_EQ(shown.activeDocument().textStorage().text().toString(), QString::fromUtf8(changedBytes));
    EXPECT_FALSE(shown.activeDocument().isModified());
    EXPECT_TRUE(statusText(third).contains(
        QStringLiteral("could not be restored: the file changed on disk. They are kept in ")))
        << statusText(third).toStdString();
    // Focus lost: nothing is written.
    EXPECT_FALSE(shown.saving().autosaveActiveDocument());
    shown.saving().checkFilesChangedOnDisk();
    waitForDocumentSaves();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(testsupport::readFile(file), changedBytes);
    EditorDocument::keepJournalsOnExit(false);
}

TEST_F(AppWindowState, UnsavedTextOverAFileThatDiffersOnlyByItsHashAsksBeforeItIsWritten)
{
    expectHashChangeAskedBeforeWrite(5);
}

TEST_F(AppWindowState, ALargeRestoredTextOverAFileThatDiffersOnlyByItsHashAsksBeforeItIsWritten)
{
    expectHashChangeAskedBeforeWrite(PaneSession::synchronousRestoreBytes * 2);
}

TEST_F(AppWindowState, ALargeJournalledTextOverAFileThatDiffersOnlyByItsHashGivesWayToTheFile)
{
    expectHashChangeAskedBeforeWrite(PaneSession::synchronousRestoreBytes * 2, true);
}

} // namespace
