// The window's file commands and its live settings and layout values.
#include "WorkspaceFixture.h"

#include "settings/NotificationHub.h"
#include "settings/SettingsFileUpgrade.h"
#include "settings/UserDefaults.h"
#include "text/NativeFileNames.h"
#include "workspace/RecentItems.h"

#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

// Three kinds of path go through one openURLs call. The folder becomes the only root. The existing
// file is recorded as recent and opens in the first pane. The missing path adds neither a root, a
// recent entry nor a tab.
TEST_F(WorkspaceTest, openURLsSortsFoldersFilesAndMissingPaths)
{
    WorkspaceViewController& workspace = makeWorkspace();
    const QString sub = QDir(folder.path()).filePath(QStringLiteral("sub"));
    QDir().mkpath(sub);
    const QString file = writeFile(QStringLiteral("a.txt"), "a");
    const QString missing = QDir(folder.path()).filePath(QStringLiteral("new.txt"));

    workspace.openURLs({urlOf(sub), urlOf(file), urlOf(missing)});
    EXPECT_EQ(workspace.rootFolderURLs(), QList<QUrl> {urlOf(sub)});
    EXPECT_EQ(
        UserDefaults::standard().stringList(QStringLiteral("TollveraCode.RecentFiles")), QStringList {file})
        << "only the existing file is recorded";
    EXPECT_EQ(tabPaths(*workspace.editorColumns().editors()[0]), QStringList {QStringLiteral("a.txt")})
        << "the pane reports the file it cannot read";
}

TEST_F(WorkspaceTest, createFileRefusesAnExistingFileAndOpensANewOne)
{
    WorkspaceViewController& workspace = makeWorkspace();
    const QString existing = writeFile(QStringLiteral("here.txt"), "keep");
    // An existing file is refused with a status message, and its contents stay untouched ("keep"
    // is still there after the call).
    workspace.createFile(urlOf(existing));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("File already exists: here.txt"));
    EXPECT_EQ(testsupport::readFile(existing), QByteArray("keep"));

    // The parent folders are not created, so this fails; the message names only the last path
    // component.
    workspace.createFile(urlOf(QDir(folder.path()).filePath(QStringLiteral("no/such/dir/x.txt"))));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Could not create file: x.txt"));

    const QString created = QDir(folder.path()).filePath(QStringLiteral("fresh.txt"));
    workspace.createFile(urlOf(created));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Created fresh.txt"));
    EXPECT_TRUE(QFileInfo(created).isFile());
    EXPECT_EQ(tabPaths(*workspace.editorColumns().editors()[0]), QStringList {QStringLiteral("fresh.txt")});

    // A folder whose name is not UTF-8 takes the new file under its own bytes.
    const QByteArray badFolder = QFile::encodeName(folder.path()) + "/bad\xff";
    // The folder is made with the raw bytes through POSIX, so its name stays invalid UTF-8 on
    // disk.
    ASSERT_EQ(::mkdir(badFolder.constData(), 0700), 0);
    // fileNameFromNative turns the bytes into a QString. createFile must map that back to the same
    // bytes, which the stat below checks on the raw byte path.
    workspace.createFile(QUrl::fromLocalFile(fileNameFromNative(badFolder + "/inside.txt")));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Created inside.txt"));
    struct stat info;
    EXPECT_EQ(::stat((badFolder + "/inside.txt").constData(), &info), 0);
    // A second create sees the file, so the existence check also works on the native name.
    workspace.createFile(QUrl::fromLocalFile(fileNameFromNative(badFolder + "/inside.txt")));
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("File already exists: inside.txt"));
    ::unlink((badFolder + "/inside.txt").constData());
    ::rmdir(badFolder.constData());
}

TEST_F(WorkspaceTest, modeFilesAreCopiedOnceFromTheApplication)
{
    WorkspaceViewController& workspace = makeWorkspace();
    // The first call copies the bundled python mode into the user's modes directory and opens it.
    workspace.openModeFile(QStringLiteral("python"));
    const QString path = QDir(PreferencesStore::modesDirectoryURL()).filePath(QStringLiteral("python.cson"));
    ASSERT_TRUE(QFileInfo(path).isFile());
    EXPECT_TRUE(workspace.statusLineText().startsWith(QStringLiteral("Opened ")));
    EXPECT_TRUE(workspace.statusLineText().endsWith(QStringLiteral(" Mode")));

    // The copy is overwritten with user text, and a second open must not replace it with the
    // bundled version.
    testsupport::writeFile(path, "# mine\n");
    workspace.openModeFile(QStringLiteral("python"));
    EXPECT_EQ(testsupport::readFile(path), QByteArray("# mine\n"))
        << "an existing mode file is left as it is";

    // An unknown mode name fails, and the loader's own error text follows the "Could not open
    // mode:" prefix.
    workspace.openModeFile(QStringLiteral("nosuchmode"));
    EXPECT_EQ(workspace.statusLineText(),
        QStringLiteral("Could not open mode: Bundled language mode not found: nosuchmode"));
}

TEST_F(WorkspaceTest, newViewOpensTheFileInTheMostRecentOtherColumn)
{
    // Three columns need maxEditors of at least 3; the setting is read when the workspace is made.
    preferences.maxEditors = 3;
    WorkspaceViewController& workspace = makeWorkspace();
    workspace.editorColumns().layoutEditorColumns(true, 3, false);
    CodeEditorView* first = workspace.editorColumns().editors()[0];
    workspace.editorDidBecomeActive(first);
    // The active editor has no file yet, so New View refuses.
    workspace.newViewOfFile();
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("No file to view in another editor"));

    const QString file = writeFile(QStringLiteral("view.txt"), "v");
    first->openFile(urlOf(file));
    // Activating column 3 and then column 1 makes column 3 the most recently active other column,
    // so the view goes there rather than to column 2. The message counts columns from 1.
    workspace.editorDidBecomeActive(workspace.editorColumns().editors()[2]);
    workspace.editorDidBecomeActive(first);
    workspace.newViewOfFile();
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Viewing view.txt in editor 3"));
    // Both columns hold the same document object, so the addresses are compared, not the text.
    EXPECT_EQ(&workspace.editorColumns().editors()[2]->activeDocument(), &first->activeDocument());

    preferences.maxEditors = 1;
    WorkspaceViewController& single = makeWorkspace();
    single.editorColumns().editors()[0]->openFile(urlOf(file));
    single.newViewOfFile();
    // With maxEditors 1 there is no second column to use, whatever the file.
    EXPECT_EQ(single.statusLineText(), QStringLiteral("New View needs editor.maxEditors of at least 2"));
}

TEST_F(WorkspaceTest, storedLayoutValuesAreReadWithTheirClamps)
{
    UserDefaults& defaults = UserDefaults::standard();
    struct Case {
        QVariant stored;
        double width;
    };
    // Each case is a stored value and the width read back. 100 is raised to 170, and 500 is
    // lowered to 420. 0 and a non-number both give 250, so zero does not take the lower clamp. 300
    // lies in range and is kept.
    for (const Case& c : {Case {100, 170}, Case {500, 420}, Case {0, 250}, Case {QStringLiteral("wide"), 250},
             Case {300, 300}}) {
        defaults.setValue(QStringLiteral("TollveraCode.Workspace.sidebarWidth"), c.stored);
        EXPECT_EQ(WorkspaceViewController::restoredSidebarWidth(), c.width)
            << c.stored.toString().toStdString();
    }
    // A stored string "no" still reads as visible.
    defaults.setValue(QStringLiteral("TollveraCode.Workspace.terminalVisible"), QStringLiteral("no"));
    EXPECT_TRUE(WorkspaceViewController::storedTerminalVisible());

    // Stored project folders are removed when the workspace is built, while the stored hidden
    // sidebar is applied.
    defaults.setValue(
        QStringLiteral("TollveraCode.Workspace.projectFolders"), QStringList {QStringLiteral("/x")});
    defaults.setValue(QStringLiteral("TollveraCode.Workspace.sidebarVisible"), false);
    WorkspaceViewController& workspace = makeWorkspace();
    EXPECT_FALSE(defaults.contains(QStringLiteral("TollveraCode.Workspace.projectFolders")));
    EXPECT_FALSE(workspace.isSidebarShown());
    // Toggling shows the sidebar and writes the new state back at once.
    workspace.toggleTree();
    EXPECT_TRUE(workspace.isSidebarShown());
    EXPECT_EQ(defaults.boolean(QStringLiteral("TollveraCode.Workspace.sidebarVisible")), true);
}

TEST_F(WorkspaceTest, settingsReloadAppliesOnceAfterABurstAndRefusesBrokenFiles)
{
    // A complete file, so that the upgrade after each reload leaves it alone.
    const QString settings = PreferencesStore::settingsFileURL();
    // The complete file carries the default maxEditors of 4; later edits replace only that text.
    ASSERT_TRUE(ensureSettingsFile(settings).ok());
    const QByteArray complete = testsupport::readFile(settings);
    ASSERT_TRUE(complete.contains("maxEditors: 4"));
    WorkspaceViewController& workspace = makeWorkspace();
    // The spy counts reload notifications, so a burst of writes can be shown to give exactly one.
    QSignalSpy reloads(&NotificationHub::instance(), &NotificationHub::preferencesDidReload);

    QByteArray two = complete;
    two.replace("maxEditors: 4", "maxEditors: 2");
    // Three writes in a row stand for a burst of change events that must merge into one reload.
    for (int i = 0; i < 3; ++i)
        testsupport::writeFile(settings, two);
    ASSERT_TRUE(eventually([&] { return reloads.count() == 1; }));
    // Every event of the burst was read before the reload ran: none is left.
    QCoreApplication::processEvents();
    // After the remaining events are handled, no further reload is queued.
    EXPECT_FALSE(workspace.hasPendingSettingsReload());
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(preferences.maxEditors, 2);
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Settings reloaded"));
    // The upgrade after the reload leaves the complete file byte for byte as written.
    EXPECT_EQ(testsupport::readFile(settings), two);

    const QColor background = preferences.theme.background;
    QByteArray broken = two;
    // The stray brace breaks parsing, and a colour change sits in the same file. Neither
    // maxEditors nor the background may change, so nothing is applied partly.
    broken.replace("maxEditors: 2", "maxEditors: 3 {");
    broken.replace("colors: {", "colors: {\n    background: \"#102030\"");
    testsupport::writeFile(settings, broken);
    // The message says where the reader stopped and why.
    ASSERT_TRUE(eventually([&] {
        return workspace.statusLineText().startsWith(
            QStringLiteral("Settings not applied: invalid CSON at line "));
    }));
    // The message gives numeric line and column and then a reason starting with a lowercase
    // letter.
    EXPECT_TRUE(workspace.statusLineText().contains(QRegularExpression(
        QStringLiteral("^Settings not applied: invalid CSON at line [0-9]+, column [0-9]+: [a-z].+$"))))
        << workspace.statusLineText().toStdString();
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_EQ(preferences.maxEditors, 2);
    EXPECT_EQ(preferences.theme.background, background);

    // Deleting the file also triggers a reload, and the defaults come back (maxEditors 4).
    QFile::remove(settings);
    ASSERT_TRUE(eventually([&] { return reloads.count() == 2; }));
    EXPECT_EQ(preferences.maxEditors, 4) << "a deleted settings file gives the defaults";
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Settings reloaded"));
}

TEST_F(WorkspaceTest, droppedItemsBecomeRootsInOrderAndProjectsGoThroughTheWindowChoice)
{
    // The workspace is made without restoring stored state, so only the roots set below exist.
    WorkspaceViewController& workspace = makeWorkspace(1600, true, false);
    QList<QUrl> folders;
    for (const char* name : {"a", "b", "c", "e"}) {
        folders.append(urlOf(QDir(folder.path()).filePath(QString::fromLatin1(name))));
        QDir().mkpath(folders.last().toLocalFile());
    }
    const QUrl a = folders[0], b = folders[1], c = folders[2], e = folders[3];
    workspace.setRootFolders({a, b});
    const QUrl file = urlOf(writeFile(QStringLiteral("d.txt"), "dee"));
    const QUrl project = urlOf(writeFile(QStringLiteral("p.tollveracode"), "{folders: []}"));
    QList<QUrl> projectsChosen;
    // The window choice for projects is replaced by a recorder, so no other window opens.
    workspace.openProjectInWindow
        = [&](const QUrl& url, WorkspaceViewController*) { projectsChosen.append(url); };

    // The drop at index 1 into [a, b] inserts c at 1 and the file at 2, which pushes b to the end.
    // The project goes to the hook, not to the roots. The missing path is skipped. The file also
    // opens in the active editor.
    workspace.openDroppedURLs({c, file, project, urlOf(folder.path() + QStringLiteral("/missing.txt"))}, 1);
    EXPECT_EQ(workspace.rootFolderURLs(), (QList<QUrl> {a, c, file, b}));
    EXPECT_EQ(workspace.activeEditor()->activeDocument().url(), file);
    EXPECT_EQ(projectsChosen, QList<QUrl> {project});
    EXPECT_FALSE(UserDefaults::standard().contains(recentFilesKey())) << "a drop records no recent file";

    // A root dropped again moves; the index stays for the next item.
    workspace.openDroppedURLs({b, e}, 0);
    EXPECT_EQ(workspace.rootFolderURLs(), (QList<QUrl> {e, b, a, c, file}));
}

TEST_F(WorkspaceTest, newViewInOneColumnWidensTheWindowOnlyWhenTheScreenHasRoom)
{
    // The offscreen screen is 800 pixels wide: two 80-character columns
    // beside the sidebar do not fit it; two 40-character columns without the
    // sidebar do, at the default 13-pixel font. The window ends at the
    // screen's right edge, so growing in place would leave the screen.
    struct Case {
        qint64 columnWidth;
        bool sidebar;
        bool grows;
    };
    for (const Case c : {Case {80, true, false}, Case {40, false, true}}) {
        SCOPED_TRACE(c.columnWidth);
        preferences.maxEditors = 2;
        preferences.columnWidth = c.columnWidth;
        UserDefaults::standard().setValue(QStringLiteral("TollveraCode.Workspace.sidebarVisible"), c.sidebar);
        WorkspaceViewController& workspace = makeWorkspace(1600);
        // The window is narrowed to one column, so New View has to grow it.
        workspace.resizeWindowForEditorColumns(1);
        ASSERT_EQ(workspace.editorColumns().visibleEditorCount(), 1);
        QWidget* window = windows.back().get();
        const int width = window->width();
        // The workspace width that two columns need: the sidebar, its divider and two editor
        // columns, rounded up.
        const double twoColumns = std::ceil(workspace.currentSidebarWidth()
            + workspace.sidebarDividerThickness() + workspace.editorColumns().widthOfEditorColumns(2));
        const double needed = twoColumns - workspace.width();
        ASSERT_GT(needed, 0);
        const QRect screen = window->screen()->availableGeometry();
        // The frame is put flush with the screen's right edge, so growing requires a move left.
        window->move(screen.right() + 1 - window->frameGeometry().width(), screen.top());
        // This checks the premise of each case: the screen is wide enough for the frame plus the
        // extra width only in the 40-column case.
        ASSERT_EQ(screen.width() >= window->frameGeometry().width() + needed, c.grows)
            << "column " << workspace.editorColumns().widthOfEditorColumns(1) << ", window "
            << window->frameGeometry().width();

        workspace.editorColumns().editors()[0]->openFile(urlOf(writeFile(QStringLiteral("v.txt"), "v")));
        workspace.newViewOfFile();
        if (c.grows) {
            EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Viewing v.txt in editor 2"));
            EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 2);
            // The workspace grows to exactly the two-column width.
            EXPECT_EQ(workspace.width(), twoColumns);
            // It moved left to stay on the screen.
            EXPECT_EQ(window->frameGeometry().right(), screen.right());
            EXPECT_GE(window->frameGeometry().left(), screen.left());
            EXPECT_EQ(&workspace.editorColumns().editors()[1]->activeDocument(),
                &workspace.editorColumns().editors()[0]->activeDocument());
        } else {
            EXPECT_EQ(
                workspace.statusLineText(), QStringLiteral("New View needs room for a second editor column"));
            // When there is no room, the window's width and position are unchanged and one column
            // stays.
            EXPECT_EQ(window->width(), width);
            EXPECT_EQ(window->frameGeometry().right(), screen.right());
            EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), 1);
        }
    }
}

TEST_F(WorkspaceTest, aWindowClosedWhileAFileDialogRunsEndsTheCommandQuietly)
{
    const std::function<void(WorkspaceViewController&)> commands[] = {
        [](WorkspaceViewController& w) { w.openFileAction(); },
        [](WorkspaceViewController& w) { w.openFolderAction(); },
        [](WorkspaceViewController& w) { w.newFile(); },
        [](WorkspaceViewController& w) { w.showOpenProjectPanel(); },
        [](WorkspaceViewController& w) { w.showSaveProjectPanel(); },
    };
    for (const auto& command : commands) {
        WorkspaceViewController& workspace = makeWorkspace(1600);
        const QPointer<WorkspaceViewController> alive(&workspace);
        // A zero timer fires inside the file dialog's nested event loop. It destroys the window
        // and with it the workspace while the command is still waiting on the dialog.
        QTimer::singleShot(0, qApp, [this] { windows.back().reset(); });
        command(workspace);
        // The QPointer confirms the workspace is gone. Reaching this line shows the command
        // returned without a crash after its window died.
        EXPECT_TRUE(alive.isNull());
    }
}
