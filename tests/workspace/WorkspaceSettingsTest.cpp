// The settings folder as a window sees it: the testing folder at launch,
// the folder watchers, and the settings file's tab kept current.
#include "WorkspaceFixture.h"

#include "project/ProjectTreeViewController.h"
#include "settings/NotificationHub.h"
#include "settings/SettingsFileUpgrade.h"

#include <QSignalSpy>

// The cases cover three setups. A plain file sits where the testing folder should be, a real
// folder meets a restoring window, or a real folder meets a window that does not restore. Only the
// second should add the folder as a root, and none of them may open a project.
TEST_F(WorkspaceTest, onlyARestoringWindowLooksForTheTestingFolder)
{
    const QString testing = QDir::home().filePath(QStringLiteral("Desktop/files test"));
    struct Case {
        bool isFolder;
        bool restores;
        QString status;
    };
    // Each case holds whether the path is a folder, whether the window restores, and the exact
    // status line expected when it does; the empty status of the last case is never compared,
    // since a non-restoring window only checks that no testing-folder message appears.
    for (const Case& c : {Case {false, true, QStringLiteral("Testing folder not found: ") + testing},
             Case {true, true, QStringLiteral("Loaded testing folder: files test")},
             Case {true, false, QString()}}) {
        // Both removals run before every case so that a folder or file left by the previous case
        // cannot decide this one: removeRecursively clears a folder, QFile::remove a plain file.
        QDir(testing).removeRecursively();
        QFile::remove(testing);
        if (c.isFolder)
            QDir().mkpath(testing);
        else
            testsupport::writeFile(testing, "not a folder");
        // The third argument passes the case's restores flag.
        WorkspaceViewController& workspace = makeWorkspace(1600, false, c.restores);
        // The roots must equal exactly the testing folder, so any extra root also counts as not
        // added.
        const bool added = workspace.rootFolderURLs() == QList<QUrl> {urlOf(testing)};
        EXPECT_EQ(added, c.isFolder && c.restores) << c.isFolder << c.restores;
        if (c.restores)
            EXPECT_EQ(workspace.statusLineText(), c.status);
        else
            EXPECT_FALSE(workspace.statusLineText().contains(QStringLiteral("Testing folder")));
        EXPECT_FALSE(workspace.projectSession().currentProjectURL().has_value());
    }
}

TEST_F(WorkspaceTest, aDeletedSettingsFolderComesBackEmptyAndIsWatchedAgain)
{
    WorkspaceViewController& workspace = makeWorkspace();
    // Confirming maxEditors 2 first makes the later value of 4 evidence that the defaults were
    // reloaded rather than the old value kept.
    testsupport::writeFile(
        PreferencesStore::settingsFileURL(), "{\n  editor: {\n    maxEditors: 2\n  }\n}\n");
    ASSERT_TRUE(eventually([&] { return preferences.maxEditors == 2; }));

    // The spy starts only after the first reload is seen, so its count reflects the deletion
    // alone.
    QSignalSpy reloads(&NotificationHub::instance(), &NotificationHub::preferencesDidReload);
    ASSERT_TRUE(QDir(PreferencesStore::settingsDirectoryURL()).removeRecursively());
    ASSERT_TRUE(eventually([&] { return reloads.count() >= 1; }));
    EXPECT_EQ(preferences.maxEditors, 4) << "the defaults";
    // The reappearing modes folder shows the settings folder was recreated; the empty file list
    // shows no settings file was written into it.
    ASSERT_TRUE(eventually([&] { return QFileInfo(PreferencesStore::modesDirectoryURL()).isDir(); }));
    EXPECT_TRUE(QDir(PreferencesStore::settingsDirectoryURL()).entryList(QDir::Files).isEmpty());

    // Both folders are watched again.
    ASSERT_TRUE(eventually([&] { return !workspace.hasPendingSettingsReload(); }));
    // With the status reset, a later "Settings reloaded" can only come from the write into the
    // modes folder, proving that watcher is live.
    workspace.showStatus(QStringLiteral("idle"));
    testsupport::writeFile(
        QDir(PreferencesStore::modesDirectoryURL()).filePath(QStringLiteral("text.cson")), "{}\n");
    EXPECT_TRUE(
        eventually([&] { return workspace.statusLineText() == QStringLiteral("Settings reloaded"); }));
    testsupport::writeFile(
        PreferencesStore::settingsFileURL(), "{\n  editor: {\n    maxEditors: 3\n  }\n}\n");
    // A reload to 3 proves the settings file itself is watched again too.
    EXPECT_TRUE(eventually([&] { return preferences.maxEditors == 3; }));
}

TEST_F(WorkspaceTest, theSettingsTabShowsTheUpgradedFileAfterAReloadAndOnOpening)
{
    const QString settings = PreferencesStore::settingsFileURL();
    const QByteArray partial = "{\n  editor: {\n    maxEditors: 2\n  }\n}\n";
    // Writing the partial file before the window exists makes the first appearance's upgrade
    // visible in the file.
    testsupport::writeFile(settings, partial);
    WorkspaceViewController& workspace = makeWorkspace();
    // The first appearance already brought the file up to date.
    EXPECT_NE(testsupport::readFile(settings), partial);

    // The tab shows what the reload's upgrade wrote. (A new colours section
    // gains more lines at a second upgrade, so the text depends on whether
    // the folder watcher's own reload has run yet: compare with the file.)
    CodeEditorView* editor = workspace.editorColumns().editors()[0];
    editor->openFile(urlOf(settings));
    // The partial text is written again while the tab is open, so the explicit reload has
    // something to upgrade.
    testsupport::writeFile(settings, partial);
    workspace.reloadSettings();
    const QByteArray upgraded = testsupport::readFile(settings);
    EXPECT_NE(upgraded, partial);
    EXPECT_EQ(editor->textView()->string().toUtf8(), upgraded);

    // Opening the settings from another tab reloads the settings tab, then
    // shows it.
    editor->openFile(urlOf(writeFile(QStringLiteral("other.txt"), "other")));
    // Partial again, so openSettings has to reload and upgrade before it shows the tab.
    testsupport::writeFile(settings, partial);
    workspace.openSettings();
    EXPECT_EQ(workspace.statusLineText(), QStringLiteral("Opened Settings"));
    EXPECT_EQ(editor->activeDocument().url(), urlOf(settings));
    EXPECT_NE(testsupport::readFile(settings), partial);
    EXPECT_EQ(editor->textView()->string().toUtf8(), testsupport::readFile(settings));
    // Two tabs, other.txt and settings: openSettings reuses the existing settings tab instead of
    // adding a third.
    EXPECT_EQ(editor->tabs().size(), 2u);
}

TEST_F(WorkspaceTest, aReloadAddsPanesForAHigherMaxEditorsAndNeverRemovesAny)
{
    // Starting from a single pane makes each later increase observable.
    preferences.maxEditors = 1;
    WorkspaceViewController& workspace = makeWorkspace(4000);
    ASSERT_EQ(workspace.editorColumns().editors().size(), 1u);
    struct Step {
        int maxEditors;
        size_t panes;
        int visible;
    };
    // Raising to 3 builds three panes and terminals; lowering to 2 and then 1 keeps all three but
    // shows only 2, then 1.
    for (const Step& step : {Step {3, 3, 3}, Step {2, 3, 2}, Step {1, 3, 1}}) {
        testsupport::writeFile(PreferencesStore::settingsFileURL(),
            "{\n  editor: {\n    maxEditors: " + QByteArray::number(step.maxEditors) + "\n  }\n}\n");
        workspace.reloadSettings();
        EXPECT_EQ(workspace.editorColumns().editors().size(), step.panes) << step.maxEditors;
        EXPECT_EQ(workspace.editorColumns().terminalControllers().size(), step.panes) << step.maxEditors;
        EXPECT_EQ(workspace.editorColumns().visibleEditorCount(), step.visible) << step.maxEditors;
    }
}

TEST_F(WorkspaceTest, eachWindowReloadsForItselfAndAnnouncesItOnce)
{
    // A complete file, so that no upgrade writes it again.
    const QString settings = PreferencesStore::settingsFileURL();
    // A complete file needs no upgrade, so only the edit below triggers reloads.
    ASSERT_TRUE(ensureSettingsFile(settings).ok());
    WorkspaceViewController& first = makeWorkspace();
    WorkspaceViewController& second = makeWorkspace();
    // The spy starts after both windows exist, so only reloads caused by the edit are counted.
    QSignalSpy reloads(&NotificationHub::instance(), &NotificationHub::preferencesDidReload);
    // The edit relies on the complete file containing "maxEditors: 4"; without it replace changes
    // nothing and no reload follows.
    testsupport::writeFile(
        settings, testsupport::readFile(settings).replace("maxEditors: 4", "maxEditors: 3"));
    ASSERT_TRUE(eventually([&] { return reloads.count() >= 2; }));
    // One more event pass gives any duplicate reload a chance to fire before the count must be
    // exactly two, one per window.
    QCoreApplication::processEvents();
    EXPECT_FALSE(first.hasPendingSettingsReload());
    EXPECT_FALSE(second.hasPendingSettingsReload());
    EXPECT_EQ(reloads.count(), 2);
}
