// Opening, saving, auto-saving and restoring a window's project file, with
// the editor tabs of every column.
#include "WorkspaceFixture.h"

#include "editor/document/DocumentFile.h"
#include "editor/document/EditJournal.h"
#include "project/ProjectStore.h"
#include "settings/UserDefaults.h"
#include "text/DocumentFileDate.h"
#include "text/TextStorage.h"
#include "workspace/ProjectAutoSaveQueue.h"

#include <QSignalSpy>

#include <chrono>
#include <filesystem>
#include <functional>

namespace
{

// Builds a session tab for a file. The selection offset defaults to 0, the start of the text.
ProjectSessionTab fileTab(const QString& path, qsizetype selection = 0)
{
    ProjectSessionTab tab;
    tab.path = path;
    tab.selectionLocation = selection;
    return tab;
}

} // namespace

TEST_F(WorkspaceTest, openingAProjectRestoresTheColumnsItHasAndResetsTheOthers)
{
    preferences.maxEditors = 2;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    const QString a = writeFile(QStringLiteral("a.txt"), "alpha");
    const QString b = writeFile(QStringLiteral("b.txt"), "beta");
    // b.txt is opened in the right column before the project opens, so the test can check that the
    // project replaces it.
    workspace.editorColumns().editors()[1]->openFile(urlOf(b));

    TollveraProject project;
    // The second folder is never created, so opening the project must drop it.
    project.folders = {urlOf(folder.path()), urlOf(folder.path() + QStringLiteral("/gone"))};
    // The same file twice in one column, and again in the next column: one
    // document shared by all three tabs.
    project.editorSessions.push_back({1, {fileTab(a), fileTab(a, 2)}});
    project.editorSessions.push_back({0, {fileTab(a)}});
    // With maxEditors at 2 there is no third column, so this session's b.txt is not shown. The
    // right column shows the second session's a.txt.
    project.editorSessions.push_back({0, {fileTab(b)}});
    // The extension is in capitals here and the project still opens.
    const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("Work.TOLLVERACODE"));
    ASSERT_TRUE(ProjectStore::save(project, projectPath).ok);

    workspace.projectSession().openProjectFile(urlOf(projectPath));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Project opened: Work.TOLLVERACODE"));
    EXPECT_EQ(workspace.projectSession().currentProjectURL(), urlOf(projectPath));
    EXPECT_EQ(workspace.rootFolderURLs(), QList<QUrl> {urlOf(folder.path())})
        << "missing folders are dropped";
    EXPECT_EQ(UserDefaults::standard().string(QStringLiteral("TollveraCode.Workspace.currentProjectPath")),
        projectPath);
    // The title is made of the active tab's file name, the project name without its extension and
    // the app name, joined by em dashes.
    EXPECT_EQ(windows.back()->windowTitle(), QStringLiteral("a.txt \u2014 Work \u2014 Tollvera Code"));

    CodeEditorView* left = workspace.editorColumns().editors()[0];
    CodeEditorView* right = workspace.editorColumns().editors()[1];
    EXPECT_EQ(tabPaths(*left), (QStringList {QStringLiteral("a.txt"), QStringLiteral("a.txt")}));
    EXPECT_EQ(tabPaths(*right), QStringList {QStringLiteral("a.txt")}) << "b.txt of the old tabs is gone";
    // All three tabs on a.txt point to one document object, both within a column and across
    // columns.
    EXPECT_EQ(left->tabs()[0]->document(), left->tabs()[1]->document());
    EXPECT_EQ(left->tabs()[0]->document(), right->tabs()[0]->document());
    EXPECT_EQ(left->activeTabIndex(), 1);

    // A project with one session leaves the other column one fresh tab.
    TollveraProject single;
    // A project with one session fills only the left column. The right column is reset to one
    // untitled tab.
    single.editorSessions.push_back({0, {fileTab(b)}});
    const QString singlePath = QDir(folder.path()).filePath(QStringLiteral("single.tollveracode"));
    ASSERT_TRUE(ProjectStore::save(single, singlePath).ok);
    workspace.projectSession().openProjectFile(urlOf(singlePath));
    EXPECT_EQ(tabPaths(*left), QStringList {QStringLiteral("b.txt")});
    EXPECT_EQ(tabPaths(*right), QStringList {QStringLiteral("untitled")});
}

TEST_F(WorkspaceTest, projectOpenFailuresLeaveTheWindowAsItWas)
{
    WorkspaceViewController& workspace = makeWorkspace();
    const QString notes = writeFile(QStringLiteral("notes.txt"), "{folders: []}");
    const QString broken = writeFile(QStringLiteral("broken.tollveracode"), "this is prose");
    const QString empty = writeFile(QStringLiteral("empty.tollveracode"), "{}");
    workspace.editorColumns().editors()[0]->openFile(urlOf(writeFile(QStringLiteral("kept.txt"), "k")));

    struct Case {
        QString path;
        QString status;
    };
    // The three cases cover a file that is not a project, text that cannot be parsed, and valid
    // text with no folders list. Each one must set its exact status message, leave no current
    // project, and keep the kept.txt tab.
    for (const Case& c : {
             Case {notes, QStringLiteral("Not a project file: notes.txt")},
             Case {broken,
                 QStringLiteral("Project open failed: The project file could not be parsed at line 1, "
                                "column 6: expected end of input")},
             Case {empty, QStringLiteral("Project open failed: The project file has no folders list")},
         }) {
        workspace.projectSession().openProjectFile(urlOf(c.path));
        EXPECT_EQ(workspace.statusLineText(), c.status);
        EXPECT_FALSE(workspace.projectSession().currentProjectURL().has_value());
        EXPECT_EQ(
            tabPaths(*workspace.editorColumns().editors()[0]), QStringList {QStringLiteral("kept.txt")});
    }
}

TEST_F(WorkspaceTest, autoSaveWritesTheTabsAndUnsavedTextOnceAfterABurst)
{
    preferences.maxEditors = 1;
    WorkspaceViewController& workspace = makeWorkspace();
    const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"));
    // saveProjectAs makes this the current project. The file it writes has no "session" text.
    workspace.projectSession().saveProjectAs(urlOf(projectPath));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Project saved: p.tollveracode"));
    EXPECT_FALSE(testsupport::readFile(projectPath).contains("session")) << "Save Project writes no tabs";

    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->openFile(urlOf(writeFile(QStringLiteral("a.txt"), "alpha")));
    // The insert happens at the caret at the start of the text, so the document becomes the typed
    // line followed by "alpha".
    editor->textView()->insertText(QStringLiteral("typed \"quoted\"\n"));
    // Ten requests in a row leave one save pending. The test then waits for it to end.
    for (int i = 0; i < 10; ++i)
        workspace.projectSession().scheduleProjectAutoSave();
    EXPECT_TRUE(workspace.projectSession().hasPendingProjectAutoSave());
    ASSERT_TRUE(eventually([&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }));

    const ProjectLoadResult saved = ProjectStore::load(projectPath);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.project->editorSessions.size(), 1u);
    const ProjectSessionTab& tab = saved.project->editorSessions[0].tabs.at(0);
    EXPECT_TRUE(tab.path->endsWith(QStringLiteral("a.txt")));
    // The quotes and the newline come back unchanged in the unsaved text.
    EXPECT_EQ(tab.unsavedText, QStringLiteral("typed \"quoted\"\nalpha"));

    // A new window restores the remembered project with the unsaved text.
    WorkspaceViewController& next = makeWorkspace();
    // A new window reopens the remembered project and shows a.txt as modified, with the unsaved
    // text.
    EXPECT_EQ(next.projectSession().currentProjectURL(), urlOf(projectPath));
    CodeEditorView* restored = next.editorColumns().editors()[0];
    EXPECT_EQ(tabPaths(*restored), QStringList {QStringLiteral("a.txt")});
    EXPECT_TRUE(restored->activeDocument().isModified());
    EXPECT_EQ(restored->textView()->string(), QStringLiteral("typed \"quoted\"\nalpha"));
}

TEST_F(WorkspaceTest, anEditWhileTheAutoSaveWritesAnUnsavedTextCopiesNoneOfItAndTheNewerTextIsSaved)
{
    preferences.maxEditors = 1;
    WorkspaceViewController& workspace = makeWorkspace();
    const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"));
    workspace.projectSession().saveProjectAs(urlOf(projectPath));
    const QByteArray withoutTabs = testsupport::readFile(projectPath);
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    // The text is 50000 lines of "alpha\n", which is 300000 characters, plus the typed line.
    editor->openFile(urlOf(writeFile(QStringLiteral("a.txt"), QByteArray("alpha\n").repeated(50000))));
    editor->textView()->insertText(QStringLiteral("typed\n"));
    const TextStorage& storage = editor->activeDocument().textStorage();

    // "T" over "t" lands while the worker writes a snapshot of the text.
    workspace.projectSession().autoSaveProject();
    const void* farBlock = storage.text().blockData(storage.length() - 1);
    editor->textView()->setFocus();
    // The selection covers the "t" of "typed", so typing "T" replaces it.
    editor->textView()->setSelectedRange({0, 1});
    QTest::keyClicks(editor->textView(), QStringLiteral("T"));
    // If the block pointer is unchanged, the keystroke did not copy the text while the snapshot
    // was still in use.
    EXPECT_EQ(storage.text().blockData(storage.length() - 1), farBlock) << "the keystroke copied the text";
    // The edit asks for the next auto-save, which writes the text with "T".
    EXPECT_TRUE(workspace.projectSession().hasPendingProjectAutoSave());
    ASSERT_TRUE(eventually([&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }, 30000));
    const ProjectLoadResult saved = ProjectStore::load(projectPath);
    ASSERT_TRUE(saved.ok()) << saved.errorDescription.toStdString();
    ASSERT_EQ(saved.project->editorSessions.size(), 1u);
    ASSERT_EQ(saved.project->editorSessions[0].tabs.size(), 1u);
    // The saved text has the capital T, so the auto-save that ran after the edit wrote the newer
    // text.
    EXPECT_EQ(saved.project->editorSessions[0].tabs[0].unsavedText,
        QStringLiteral("Typed\n") + QStringLiteral("alpha\n").repeated(50000));
    // The file must differ from the one written before the tab existed.
    EXPECT_NE(testsupport::readFile(projectPath), withoutTabs);
}

// A large modified text (a journal may hold it alone) in the only column
// of a window whose project file is saved without tabs.
struct LargeUnsavedText {
    // This is the only column's editor, which shows large.txt with a typed line.
    CodeEditorView* editor = nullptr;
    QString projectPath;
};

// Saves a project without tabs first, so the file exists before any auto-save.
LargeUnsavedText openLargeUnsavedText(WorkspaceViewController& workspace, const QString& folder)
{
    LargeUnsavedText opened;
    opened.projectPath = QDir(folder).filePath(QStringLiteral("p.tollveracode"));
    workspace.projectSession().saveProjectAs(QUrl::fromLocalFile(opened.projectPath));
    opened.editor = workspace.editorColumns().editors()[0];
    const QString file = QDir(folder).filePath(QStringLiteral("large.txt"));
    // Each "alpha\n" is 6 bytes, so the file is at least about 6000 bytes over
    // kJournalOnlyTextLength. For a limit of 600000, that is 101000 lines, or 606000 bytes.
    testsupport::writeFile(
        file, QByteArray("alpha\n").repeated(EditJournal::kJournalOnlyTextLength / 6 + 1000));
    opened.editor->openFile(QUrl::fromLocalFile(file));
    // The typed line makes the document modified, so auto-saves have unsaved text to deal with.
    opened.editor->textView()->insertText(QStringLiteral("typed\n"));
    return opened;
}

// However many auto-saves come while the journal's base is not on disk yet
// (here its write never gets a turn of the event loop; on a busy machine a
// large base takes tens of seconds), none writes the whole text: that would
// build it in memory several times over. Once the base is on disk, the next
// one names the journal instead.
TEST_F(WorkspaceTest, autoSavesWaitForASlowJournalRatherThanWritingALargeTextWhole)
{
    preferences.maxEditors = 1;
    WorkspaceViewController& workspace = makeWorkspace();
    const LargeUnsavedText opened = openLargeUnsavedText(workspace, folder.path());
    const EditJournal& journal = opened.editor->activeDocument().journal();
    // The journal has started but its base is not yet on disk. That is the state the auto-saves
    // below must wait through.
    ASSERT_TRUE(journal.isStarted());
    ASSERT_FALSE(journal.isBaseDurable());

    // A hundred auto-saves run between saves. If the file stays under 4096 bytes, none of them
    // wrote the large text whole.
    for (int i = 0; i < 100; ++i)
        workspace.projectSession().autoSaveProjectBetweenSaves();
    workspace.projectSession().waitForProjectAutoSave();
    EXPECT_LT(QFileInfo(opened.projectPath).size(), 4096) << "the whole text was written";

    // Once the base is on disk and the pending save has finished, the file is still small and its
    // tab names the journal by id.
    ASSERT_TRUE(eventually([&] { return journal.isBaseDurable(); }));
    ASSERT_TRUE(eventually([&] { return !workspace.projectSession().hasPendingProjectAutoSave(); }));
    EXPECT_LT(QFileInfo(opened.projectPath).size(), 4096) << "the whole text was written";
    const ProjectLoadResult saved = ProjectStore::load(opened.projectPath);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.project->editorSessions.size(), 1u);
    EXPECT_EQ(saved.project->editorSessions[0].tabs.at(0).journalID, journal.id());
}

// A journal that cannot write protects nothing: the next auto-save writes
// the text whole.
TEST_F(WorkspaceTest, aLargeTextWhoseJournalFailsIsWrittenWholeByTheNextAutoSave)
{
    preferences.maxEditors = 1;
    WorkspaceViewController& workspace = makeWorkspace();
    // Every journal write fails with ENOSPC from before the file opens. The scope guard turns
    // writes back on when the test ends, even after a failed ASSERT.
    EditJournal::setWriteFailureForTesting(ENOSPC);
    const auto writesWork = qScopeGuard([] { EditJournal::setWriteFailureForTesting(0); });
    const LargeUnsavedText opened = openLargeUnsavedText(workspace, folder.path());
    const EditJournal& journal = opened.editor->activeDocument().journal();
    // The test waits until the journal reports that it is failing, then saves.
    ASSERT_TRUE(eventually([&] { return journal.isFailing(); }));

    // With the journal failing, a single auto-save writes the whole text, and it matches the
    // document's text exactly.
    workspace.projectSession().autoSaveProjectBetweenSaves();
    workspace.projectSession().waitForProjectAutoSave();
    const ProjectLoadResult saved = ProjectStore::load(opened.projectPath);
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.project->editorSessions.size(), 1u);
    EXPECT_EQ(saved.project->editorSessions[0].tabs.at(0).unsavedText,
        opened.editor->activeDocument().textStorage().text().toString());
    // The window then goes while its journal is failing: the journal's end
    // tells every window the edits are protected again, this one half gone.
}

TEST_F(WorkspaceTest, nothingIsScheduledBeforeTheFirstAppearance)
{
    const QString projectPath = writeFile(QStringLiteral("p.tollveracode"), "{folders: []}\n");
    WorkspaceViewController& hidden = makeWorkspace(1200, false);
    // The window has not appeared yet, so asking for an auto-save after opening a project must
    // leave nothing pending.
    hidden.projectSession().openProjectFile(urlOf(projectPath));
    hidden.projectSession().scheduleProjectAutoSave();
    EXPECT_FALSE(hidden.projectSession().hasPendingProjectAutoSave());
}

TEST_F(WorkspaceTest, anUnreadableRememberedProjectIsNeverOverwritten)
{
    const QString projectPath = writeFile(QStringLiteral("p.tollveracode"), "not { a project");
    // The unreadable path is stored as the remembered project before the window is made, so the
    // window's restore picks it up.
    UserDefaults::standard().setValue(
        QStringLiteral("TollveraCode.Workspace.currentProjectPath"), projectPath);
    WorkspaceViewController& workspace = makeWorkspace();
    EXPECT_EQ(workspace.projectSession().currentProjectURL(), urlOf(projectPath));
    workspace.editorColumns().editors()[0]->openFile(urlOf(writeFile(QStringLiteral("a.txt"), "a")));
    // An auto-save with a tab open must leave the unreadable file's bytes exactly as they were.
    workspace.projectSession().autoSaveProject();
    EXPECT_EQ(testsupport::readFile(projectPath), QByteArray("not { a project"));

    // A window that does not restore ignores the remembered project.
    WorkspaceViewController& fresh = makeWorkspace(1200, true, false);
    EXPECT_FALSE(fresh.projectSession().currentProjectURL().has_value());
}

TEST_F(WorkspaceTest, emptyWorkspaceMeansNoProjectAndNoTabWorthKeeping)
{
    WorkspaceViewController& workspace = makeWorkspace();
    EXPECT_TRUE(workspace.projectSession().isEmptyWorkspace());
    // Typing into the untitled tab makes the workspace no longer empty.
    workspace.editorColumns().editors()[0]->textView()->insertText(QStringLiteral("draft"));
    EXPECT_FALSE(workspace.projectSession().isEmptyWorkspace()) << "a modified untitled document counts";
}

namespace
{

void setModificationTime(const QString& path, std::filesystem::file_time_type time)
{
    // Sets the file's modification time through std::filesystem, with the path converted by
    // toStdString.
    std::filesystem::last_write_time(path.toStdString(), time);
}

std::filesystem::file_time_type modificationTime(const QString& path)
{
    return std::filesystem::last_write_time(path.toStdString());
}

// While the question is open, tries what focus loss would do (an autosave of
// the asking pane) and notes whether it wrote and what the file then held.
class AutosavingDialogs : public AnsweringDialogs
{
public:
    QString file;
    QList<std::pair<bool, QByteArray>> autosavesDuringQuestion;
    // When the question's parent is an editor, this runs that editor's autosave while the question
    // is still open. It records whether the autosave wrote and what the file then held, and then
    // gives the set answer.
    int askAlert(QWidget* parent, const QString& message, const QString& informative,
        const QStringList& buttons) override
    {
        if (auto* editor = qobject_cast<CodeEditorView*>(parent))
            autosavesDuringQuestion.append(
                {editor->saving().autosaveActiveDocument(), testsupport::readFile(file)});
        return AnsweringDialogs::askAlert(parent, message, informative, buttons);
    }
};

} // namespace

TEST_F(WorkspaceTest, unsavedTextRestoredOverAFileChangedMeanwhileAsksAndIsNeverAutosaved)
{
    preferences.maxEditors = 1;
    // Focus-loss autosave is off, so only the explicit autosaves in this test write to the file.
    preferences.autoSaveOnFocusLoss = false;
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        std::function<void(const QString&)> change; // what happens to the file while the project is closed
        QByteArray fileAfter; // what it then holds
        bool changed;
    };
    // "rewritten" moves the date 10 s later. The older copy has the same 5-byte size as "alpha"
    // but a date 100 s earlier. "alphabet" keeps the date but is 8 bytes instead of 5.
    const Case cases[] = {
        {"untouched", [](const QString&) {}, "alpha", false},
        {"rewritten",
            [](const QString& path) {
                testsupport::writeFile(path, "rewritten outside");
                setModificationTime(path, modificationTime(path) + 10s);
            },
            "rewritten outside", true},
        {"an older copy put back, same size",
            [](const QString& path) {
                const auto before = modificationTime(path);
                testsupport::writeFile(path, "older");
                setModificationTime(path, before - 100s);
            },
            "older", true},
        {"same date, other size",
            [](const QString& path) {
                const auto before = modificationTime(path);
                testsupport::writeFile(path, "alphabet");
                setModificationTime(path, before);
            },
            "alphabet", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = writeFile(QStringLiteral("a.txt"), "alpha");
        // The file's date is moved 1000 s back, so a rewrite moments later still gets a date well
        // apart from the stored one.
        setModificationTime(file, modificationTime(file) - 1000s);
        const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"));
        {
            WorkspaceViewController& workspace = makeWorkspace();
            workspace.projectSession().saveProjectAs(urlOf(projectPath));
            CodeEditorView* editor = workspace.editorColumns().editors()[0];
            editor->openFile(urlOf(file));
            editor->textView()->insertText(QStringLiteral("typed "));
            // The auto-save records the unsaved "typed alpha" together with the file's date and
            // size.
            workspace.projectSession().autoSaveProject();
            workspace.projectSession().waitForProjectAutoSave();
            // Dropping the window closes the project before the file is changed.
            windows.pop_back(); // the project is closed
        }
        c.change(file);
        const ProjectLoadResult saved = ProjectStore::load(projectPath);
        ASSERT_TRUE(saved.ok());

        // Reopened, the window asks at once about a changed file; answered
        // "Reload From Disk", the file's text replaces the unsaved one.
        auto asking = std::make_shared<AutosavingDialogs>();
        asking->file = file;
        asking->alertAnswer = 1;
        dialogs = asking;
        WorkspaceViewController& reopened = makeWorkspace();
        CodeEditorView* shown = reopened.editorColumns().editors()[0];
        ASSERT_EQ(tabPaths(*shown), QStringList {QStringLiteral("a.txt")});
        if (c.changed) {
            // When the file changed, the test waits for the question to appear.
            EXPECT_TRUE(eventually([&] { return !dialogs->alerts.isEmpty(); }));
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(dialogs->alerts,
            c.changed ? QStringList {QStringLiteral("a.txt changed on disk")} : QStringList());
        // An untouched file keeps the unsaved text as modified. A changed file is reloaded, so the
        // document is no longer modified.
        EXPECT_EQ(shown->activeDocument().isModified(), !c.changed);
        EXPECT_EQ(shown->textView()->string(),
            c.changed ? QString::fromUtf8(c.fileAfter) : QStringLiteral("typed alpha"));
        EXPECT_EQ(testsupport::readFile(file), c.fileAfter);
        if (c.changed) {
            // While the question was open, the autosave declined to write, and the file still held
            // its changed text.
            EXPECT_EQ(
                asking->autosavesDuringQuestion, (QList<std::pair<bool, QByteArray>> {{false, c.fileAfter}}));
        }
        windows.clear();

        // Before anybody asked, autosave never writes over the changed file.
        WorkspaceViewController& hidden = makeWorkspace(1200, false);
        CodeEditorView* pane = hidden.editorColumns().editors()[0];
        const ProjectEditorSession& session = saved.project->editorSessions.at(0);
        // The session is restored directly into a window that has not appeared, without any
        // question being asked.
        pane->session().restoreEditorSession(session.activeTabIndex, session.tabs);
        EXPECT_TRUE(pane->activeDocument().isModified());
        // Autosave writes only when the file matches what was stored, which is true only in the
        // untouched case.
        EXPECT_EQ(pane->saving().autosaveActiveDocument(), !c.changed);
        waitForDocumentSaves();
        EXPECT_EQ(testsupport::readFile(file), c.changed ? c.fileAfter : QByteArray("typed alpha"));
        windows.clear();
        // The project file is removed so the next case starts without one.
        QFile::remove(projectPath);
    }
}

TEST_F(WorkspaceTest, largeFilesOfAnOpenedProjectAreReadInTheBackgroundWithTheSameResult)
{
    preferences.maxEditors = 2;
    preferences.autoSaveOnFocusLoss = false;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 2, false);
    QByteArray large;
    // Lines are added until the text is more than twice synchronousRestoreBytes, so both files are
    // read in the background.
    for (int line = 0; large.size() <= PaneSession::synchronousRestoreBytes * 2; ++line)
        large += "line " + QByteArray::number(line) + "\n";
    const QString small = writeFile(QStringLiteral("small.txt"), "small");
    const QString big = writeFile(QStringLiteral("big.txt"), large);
    const QString edited = writeFile(QStringLiteral("edited.txt"), large);

    // The left column shows big.txt deep inside, the right one shares it and
    // holds unsaved text of edited.txt, whose file changed since.
    ProjectSessionTab unsaved = fileTab(edited);
    unsaved.unsavedText = QStringLiteral("mine\n") + QString::fromLatin1(large);
    const FileStamp seen = *fileStamp(edited);
    // The stored date is 100 s before the file's real date, with the same size, so the file counts
    // as changed since the save.
    unsaved.diskDate = qint64((seen.modificationDate - std::chrono::seconds(100)).time_since_epoch().count());
    unsaved.diskSize = seen.size;
    // deep is the middle offset of the large text and serves as the left column's selection.
    const qsizetype deep = large.size() / 2;
    TollveraProject project;
    // The left column has big.txt active at deep. The right column has big.txt active at 7, plus
    // unsaved text for edited.txt.
    project.editorSessions.push_back({1, {fileTab(small), fileTab(big, deep)}});
    project.editorSessions.push_back({0, {fileTab(big, 7), unsaved}});
    const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("large.tollveracode"));
    ASSERT_TRUE(ProjectStore::save(project, projectPath).ok);

    workspace.projectSession().openProjectFile(urlOf(projectPath));
    CodeEditorView* left = workspace.editorColumns().editors()[0];
    CodeEditorView* right = workspace.editorColumns().editors()[1];
    EXPECT_EQ(tabPaths(*left), (QStringList {QStringLiteral("small.txt"), QStringLiteral("big.txt")}));
    EXPECT_EQ(tabPaths(*right), (QStringList {QStringLiteral("big.txt"), QStringLiteral("edited.txt")}));
    EditorDocument& bigDocument = left->activeDocument();
    EditorDocument& editedDocument = *right->tabs()[1]->document();
    EXPECT_EQ(right->tabs()[0]->document().get(), &bigDocument);
    // Right after the open, big.txt is still loading, so the left column shows no text.
    EXPECT_TRUE(bigDocument.isLoading());
    EXPECT_EQ(left->textView()->string(), QString());

    // Once read, both columns show the text where the project left them,
    // and the changed file is asked about once.
    ASSERT_TRUE(eventually(
        [&] { return !bigDocument.isLoading() && !editedDocument.isLoading() && !dialogs->alerts.isEmpty(); },
        30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs->alerts, QStringList {QStringLiteral("edited.txt changed on disk")});
    EXPECT_EQ(left->textView()->string().toUtf8(), large);
    EXPECT_EQ(right->textView()->string().toUtf8(), large);
    // Each column gets back its own selection in the shared document.
    EXPECT_EQ(left->textView()->selectedRange(), (TextRange {deep, 0}));
    EXPECT_EQ(right->textView()->selectedRange(), (TextRange {7, 0}));
    EXPECT_FALSE(bigDocument.isModified());
    // The answer keeps the unsaved text, so the document stays modified and edited.txt on disk is
    // not touched.
    EXPECT_EQ(editedDocument.textStorage().text().toString(), *unsaved.unsavedText); // "Keep Editor Version"
    EXPECT_TRUE(editedDocument.isModified());
    EXPECT_EQ(testsupport::readFile(edited), large);
}

TEST_F(WorkspaceTest, keysTypedWhileALargeFileIsReadReachTheTextAndTheProjectFile)
{
    preferences.autoSaveOnFocusLoss = false;
    WorkspaceViewController& workspace = makeWorkspace();
    QByteArray large;
    for (int line = 0; large.size() <= PaneSession::synchronousRestoreBytes * 2; ++line)
        large += "line " + QByteArray::number(line) + "\n";
    const QString big = writeFile(QStringLiteral("big.txt"), large);
    TollveraProject project;
    project.editorSessions.push_back({0, {fileTab(big, 7)}}); // after "line 0\n"
    const QString projectPath = QDir(folder.path()).filePath(QStringLiteral("typed.tollveracode"));
    ASSERT_TRUE(ProjectStore::save(project, projectPath).ok);

    workspace.projectSession().openProjectFile(urlOf(projectPath));
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    EditorDocument& document = editor->activeDocument();
    ASSERT_TRUE(document.isLoading());
    // Bound keys (return, backspace, a move) and typing, through the
    // pane's key bindings, before the text is there.
    QTest::keyClicks(editor->textView(), QStringLiteral("ab"));
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    QTest::keyClicks(editor->textView(), QStringLiteral("cd"));
    QTest::keyClick(editor->textView(), Qt::Key_Backspace);
    QTest::keyClick(editor->textView(), Qt::Key_Left);
    QTest::keyClicks(editor->textView(), QStringLiteral("x"));
    // The typing counts as unsaved even before the text is there.
    EXPECT_TRUE(workspace.editorColumns().hasUnsavedDocuments());

    ASSERT_TRUE(eventually([&] { return !document.isLoading(); }, 30000));
    const QString typed = QStringLiteral("line 0\nab\nxc") + QString::fromLatin1(large.mid(7));
    EXPECT_EQ(editor->textView()->string(), typed);
    EXPECT_EQ(editor->textView()->selectedRange(), (TextRange {11, 0}));
    // Once the text is read, no queued input is left waiting for it.
    EXPECT_FALSE(workspace.editorColumns().hasInputWaitingForText());

    workspace.projectSession().autoSaveProject();
    workspace.projectSession().waitForProjectAutoSave();
    const ProjectLoadResult saved = ProjectStore::load(projectPath);
    ASSERT_TRUE(saved.ok());
    ASSERT_FALSE(saved.project->editorSessions.empty());
    ASSERT_EQ(saved.project->editorSessions[0].tabs.size(), 1u);
    EXPECT_EQ(saved.project->editorSessions[0].tabs[0].unsavedText, typed);
    // The project saves both the typed text and the caret offset of 11.
    EXPECT_EQ(saved.project->editorSessions[0].tabs[0].selectionLocation, 11);
}

TEST(ProjectAutoSaveQueueTest, requestsRunInOrderAndTheLastOneWins)
{
    QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"));
    const auto projectWith = [](const QString& root) {
        TollveraProject project;
        project.folders = {QUrl::fromLocalFile(root)};
        return project;
    };
    ProjectAutoSaveQueue queue;
    QStringList finished;
    // Each completion appends its name, or the name with " failed" when the save did not succeed.
    const auto record = [&](const QString& name) {
        return [&finished, name](const ProjectSaveResult& result) {
            finished.append(name + (result.ok ? QString() : QStringLiteral(" failed")));
        };
    };
    // Many snapshots of growing size: the newest lands, whatever the worker
    // was doing when the later ones came.
    for (int i = 1; i <= 20; ++i)
        queue.save(projectWith(QStringLiteral("/r") + QString::number(i)), path, record(QString::number(i)));
    // After waiting, the file holds the twentieth snapshot, and "20" is the last completion to
    // run.
    queue.waitForDone();
    EXPECT_EQ(ProjectStore::load(path).project->folders, QList<QUrl> {QUrl::fromLocalFile("/r20")});
    ASSERT_FALSE(finished.isEmpty());
    EXPECT_EQ(finished.back(), QStringLiteral("20")) << "completions come in order, the last one always";

    queue.save(projectWith(QStringLiteral("/late")), path);
    // The removal is queued after the write and the file is gone once the queue is done.
    queue.remove(path); // a removal overtakes the write before it
    queue.waitForDone();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Removing a file that is not there, then saving again, must still write the file.
    queue.remove(path);
    queue.save(projectWith(QStringLiteral("/again")), path, record(QStringLiteral("again")));
    // The folder "gone" does not exist, so this save fails. Its completion comes last and reports
    // the failure.
    queue.save(projectWith(QStringLiteral("/x")),
        QDir(folder.path()).filePath(QStringLiteral("gone/p.tollveracode")), record(QStringLiteral("gone")));
    queue.waitForDone();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(queue.isBusy());
    EXPECT_EQ(finished.mid(finished.size() - 2),
        (QStringList {QStringLiteral("again"), QStringLiteral("gone failed")}));
}

TEST_F(WorkspaceTest, savingEveryFileBeforeClosingWaitsForTheWritesAndSeesAFailure)
{
    WorkspaceViewController& workspace = makeWorkspace();
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    const QString kept = writeFile(QStringLiteral("kept.txt"), "old");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    const QString lost = writeFile(QStringLiteral("sub/lost.txt"), "old");
    editor->openFile(urlOf(kept));
    editor->textView()->insertText(QStringLiteral("new "));
    // Back from the call, the file is written and the document saved.
    EXPECT_TRUE(workspace.editorColumns().saveModifiedDocuments());
    EXPECT_EQ(documentSavesInFlight(), 0);
    EXPECT_EQ(testsupport::readFile(kept), QByteArray("new old"));
    EXPECT_FALSE(workspace.editorColumns().hasUnsavedDocuments());

    editor->openFile(urlOf(lost));
    editor->textView()->insertText(QStringLiteral("new "));
    // Removing the sub folder makes the next write fail. The call returns false and the document
    // stays modified.
    ASSERT_TRUE(QDir(QFileInfo(lost).path()).removeRecursively());
    EXPECT_FALSE(workspace.editorColumns().saveModifiedDocuments());
    EXPECT_TRUE(editor->activeDocument().isModified());
    EXPECT_TRUE(workspace.editorColumns().hasUnsavedDocuments());
}
