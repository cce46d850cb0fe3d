// A window's project session: the project file the window shows (opened,
// saved as, reopened at the first appearance), kept current by auto-saves
// on the window's ProjectAutoSaveQueue, or, in a window without a project
// file, the window state file that keeps the same in the user's state
// folder. The session reads and sets the tree's roots and the columns'
// tabs, terminals and backgrounds; it shows nothing itself.
#pragma once

#include "project/TollveraProject.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

class CodeEditorView;
class ProjectAutoSaveQueue;
class ProjectTreeViewController;
class QTimer;
class WorkspaceEditorColumns;
struct ProjectUnsavedText;

// Whether the file is a project file (extension "tollveracode", any case).
bool isProjectFileURL(const QUrl& url);

class WorkspaceProjectSession : public QObject
{
    Q_OBJECT

public:
    WorkspaceProjectSession(
        WorkspaceEditorColumns& columns, ProjectTreeViewController& tree, QObject* parent);

    // Project file.
    std::optional<QUrl> currentProjectURL() const { return projectURL; }
    void openProjectFile(const QUrl& url);
    void saveProjectAs(const QUrl& url);
    // At the first appearance: the project last opened or saved in any
    // window when `restoresRememberedProject`, its tabs and roots applied;
    // an empty project when there is none.
    TollveraProject restoreRememberedProject(bool restoresRememberedProject);
    // No project file and no tab in any column.
    bool isEmptyWorkspace();
    // With `unsavedTexts`, unsaved texts are listed there as snapshots (see
    // CodeEditorView::editorSession), for the auto-save worker.
    TollveraProject gatherProject(
        bool withEditorSessions, std::vector<ProjectUnsavedText>* unsavedTexts = nullptr);

    // Writes the window's state now, on the auto-save worker: to the project
    // file, or, in a window without one, to the window's state file.
    void autoSaveProject();
    // The auto-save after a pause: large unsaved texts whose journals are on
    // disk are stored by their journals alone (the whole texts are written
    // by autoSaveProject: at Save Project, close and quit).
    void autoSaveProjectBetweenSaves();
    // Asks for autoSaveProjectBetweenSaves after a pause; nothing until
    // allowScheduledAutoSaves (the window's first appearance).
    void scheduleProjectAutoSave();
    void allowScheduledAutoSaves();
    // A scheduled auto-save or a write still on the worker.
    bool hasPendingProjectAutoSave() const;
    // Blocks until every write asked for so far is on disk (quit, close).
    void waitForProjectAutoSave();

    // Window state: a window without a project file keeps its roots, tabs
    // (with unsaved text) and terminal tabs in a file of the project format
    // in the user's state folder, written like a project auto-save, so that
    // a quit or a crash loses nothing. The next launch restores every such
    // file in a window of its own; closing the window for good forgets it.
    static QString windowStateFolder();
    static QStringList storedWindowStatePaths(); // oldest window first
    std::optional<QUrl> windowStateURL() const { return stateURL; }
    // Restores the window from a state file. One that cannot be read is
    // renamed aside (never restored again, never lost) and its new path and
    // the reason come back, for the launch to tell the user.
    struct SetAsideStateFile {
        QString path;
        QString reason;
    };
    std::optional<SetAsideStateFile> restoreWindowState(const QUrl& url);
    void forgetWindowState();

    // Edit journals at launch (EditJournal.h), each found without any other
    // file. A project or state restored while the launch still holds some
    // takes those its tabs name, and those written in its window (into the
    // tab on the same file, or as a new tab); the launch then restores the
    // rest, each owner's in a window of its own.
    struct LaunchJournal {
        QString id;
        QString owner; // journalOwner() of the window it was written in
        std::optional<QString> path; // standardized path of its file
    };
    static std::vector<LaunchJournal> journalsOnDisk();
    void setLaunchJournals(std::vector<LaunchJournal>* journals) { launchJournals = journals; }
    void restoreJournals(const QString& owner, const std::vector<LaunchJournal>& journals);
    // What the journals written in this window record as its owner: the
    // project file, else the window state file (named before it is first
    // written).
    QString journalOwner();

signals:
    // The window's project file became another one (opened or saved as).
    void currentProjectDidChange();
    void statusMessage(const QString& text);

private:
    QList<QUrl> rootFolderURLs() const;
    void setRootFolders(const QList<QUrl>& folders);
    void makeCurrentProject(const QUrl& url);
    void applyOpenedProject(const TollveraProject& project, const QString& owner);
    void applyProjectSessions(
        const TollveraProject& project, bool resetEditorsWithoutSession, const QString& owner);
    void takeLaunchJournals(TollveraProject& project, const QString& owner, bool everyOne = false);
    void noteAutoSave(bool ok, const QString& failure);
    void saveWindowState();
    void releaseWindowState();
    void showStatus(const QString& text) { emit statusMessage(text); }

    WorkspaceEditorColumns& columns;
    ProjectTreeViewController& tree;
    const std::vector<CodeEditorView*>& editorPanes; // the columns' panes

    std::optional<QUrl> projectURL;
    QTimer* pendingProjectAutoSave = nullptr;
    ProjectAutoSaveQueue* autoSaveQueue = nullptr;
    std::optional<QUrl> stateURL; // the window state file, once written or restored
    bool windowStateForgotten = false; // closed for good: no state file any more
    bool leavesJournalledTextsOut = false; // set during autoSaveProjectBetweenSaves
    bool scheduledAutoSavesAllowed = false;
    bool projectUnreadableAtRestore = false;
    QString plannedStatePath; // the state file's name before it is written
    std::vector<LaunchJournal>* launchJournals = nullptr;
    bool autoSaveFailing = false; // told once until a write succeeds
};
