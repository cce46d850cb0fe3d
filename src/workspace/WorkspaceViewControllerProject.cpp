// The window's project file: opening one into the window, saving the window
// as a new one, keeping the open one current (a debounced auto-save after
// changes, an immediate one before the window closes or another project
// opens), and reopening the remembered project at first appearance.
#include "workspace/WorkspaceViewController.h"

#include "editor/CodeEditorView.h"
#include "project/ProjectStore.h"
#include "settings/UserDefaults.h"
#include "workspace/RecentItems.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

namespace
{

// Key under which the current project's local path is kept in UserDefaults; makeCurrentProject
// writes it and restoreSavedWorkspaceLayout reads it back only when restoresRememberedProject is
// set.
const QString kCurrentProjectPathKey = QStringLiteral("TollveraCode.Workspace.currentProjectPath");

// Only the file name goes into status messages, so "/home/u/site.tollveracode" shows as
// "site.tollveracode".
QString lastPathComponent(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

} // namespace

// Builds the project from the window as it is now. Folders, terminal state and one background per
// pane, in pane order, are always gathered; editor sessions are added, also in pane order, only
// when asked. saveProjectAs leaves them out and autoSaveProject puts them in.
TollveraProject WorkspaceViewController::gatherProject(bool withEditorSessions)
{
    TollveraProject project;
    project.folders = rootFolderURLs();
    gatherTerminalState(project);
    for (CodeEditorView* editor : editorPanes)
        project.editorBackgrounds.append(editor->backgroundSwatchName.value_or(QString()));
    if (withEditorSessions) {
        for (CodeEditorView* editor : editorPanes)
            project.editorSessions.push_back(editor->editorSession());
    }
    return project;
}

void WorkspaceViewController::autoSaveProject()
{
    // Any scheduled save is cancelled first, because this one writes the current state anyway;
    // hasPendingProjectAutoSave is false afterwards even when the save below is skipped.
    pendingProjectAutoSave->stop();
    // A remembered project that could not be read is never overwritten with
    // the empty state the window fell back to.
    if (!projectURL || projectUnreadableAtRestore)
        return;
    // A failed save is only reported: projectURL stays, so the next scheduled save tries the same
    // file again.
    const ProjectSaveResult result = ProjectStore::save(gatherProject(true), projectURL->toLocalFile());
    if (!result.ok)
        showStatus(QStringLiteral("Project auto-save failed: ") + result.errorDescription);
}

void WorkspaceViewController::scheduleProjectAutoSave()
{
    // Nothing is scheduled for a window that does not persist its layout or has no project file.
    // QTimer::start restarts a running timer, so each further change pushes the save back.
    if (!persistsLayout || !projectURL)
        return;
    pendingProjectAutoSave->start();
}

bool WorkspaceViewController::hasPendingProjectAutoSave() const
{
    return pendingProjectAutoSave->isActive();
}

// A window counts as empty only with no project and no pane holding tabs; with zero panes and no
// project it is empty.
bool WorkspaceViewController::isEmptyWorkspace()
{
    if (projectURL)
        return false;
    for (CodeEditorView* editor : editorPanes) {
        if (!editor->editorSession().tabs.empty())
            return false;
    }
    return true;
}

// Pairs session i with pane i. With three panes and two sessions, the second having no tabs, pane
// 0 is restored, and panes 1 and 2 are reset only when resetEditorsWithoutSession is true;
// otherwise they keep what they show. Sessions beyond the last pane are ignored.
void WorkspaceViewController::applyProjectSessions(
    const TollveraProject& project, bool resetEditorsWithoutSession)
{
    for (size_t i = 0; i < editorPanes.size(); ++i) {
        const bool hasSession = i < project.editorSessions.size() && !project.editorSessions[i].tabs.empty();
        if (hasSession)
            editorPanes[i]->restoreEditorSession(
                project.editorSessions[i].activeTabIndex, project.editorSessions[i].tabs);
        else if (resetEditorsWithoutSession)
            editorPanes[i]->resetToUntitledTab();
    }
}

void WorkspaceViewController::openProjectFile(const QUrl& url)
{
    // The file type is checked before anything is saved or changed, so a wrong file leaves the
    // window as it was.
    if (!isProjectFileURL(url)) {
        showStatus(QStringLiteral("Not a project file: ") + lastPathComponent(url));
        return;
    }
    // The open project is written before it is replaced, and before loading, so a failed load
    // below still leaves it saved. This does nothing when no project is open.
    autoSaveProject();
    const ProjectLoadResult loaded = ProjectStore::load(url.toLocalFile());
    // On failure the window keeps its previous project, folders and editors.
    if (!loaded.ok()) {
        showStatus(QStringLiteral("Project open failed: ") + loaded.errorDescription);
        return;
    }
    const TollveraProject& project = *loaded.project;
    QList<QUrl> folders;
    // Folders that no longer exist are dropped from the tree; the project file itself is not
    // rewritten here.
    for (const QUrl& folder : project.folders) {
        if (QFileInfo::exists(folder.toLocalFile()))
            folders.append(folder);
    }
    setRootFolders(folders);
    applyProjectTerminalLayout(project);
    applyEditorBackgrounds(project.editorBackgrounds);
    for (CodeEditorView* editor : editorPanes) {
        // Every pane starts over, so tabs of the previous project never mix
        // with the sessions of this one.
        editor->resetToUntitledTab();
    }
    // False is enough because every pane was just reset.
    applyProjectSessions(project, false);
    // This comes last, once the window shows the new project, so the remembered path and the
    // recent list change only after a successful load.
    makeCurrentProject(url);
    showStatus(QStringLiteral("Project opened: ") + lastPathComponent(url));
}

// The window's project from now on, remembered for the next launch and
// among the recent projects.
void WorkspaceViewController::makeCurrentProject(const QUrl& url)
{
    projectURL = url;
    // A file that was just opened or saved replaces a remembered one that could not be read, so
    // auto-saves may write again.
    projectUnreadableAtRestore = false;
    UserDefaults::standard().setValue(kCurrentProjectPathKey, url.toLocalFile());
    addRecentURL(url, recentProjectsKey());
    updateWindowTitle();
}

void WorkspaceViewController::showOpenProjectPanel()
{
    auto* dialog = new QFileDialog(this, tr("Open Project"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({tr("Tollvera Code projects (*.tollveracode)"), tr("All files (*)")});
    // Both a missing result and an empty list are taken as a cancelled panel.
    const std::optional<QList<QUrl>> urls = runFileDialog(dialog);
    if (!urls || urls->isEmpty())
        return;
    openProjectChoosingWindow(urls->constFirst());
}

void WorkspaceViewController::showSaveProjectPanel()
{
    auto* dialog = new QFileDialog(this, tr("Save Project"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Suggested file name for the save panel.
    dialog->selectFile(QStringLiteral("project.tollveracode"));
    const std::optional<QList<QUrl>> urls = runFileDialog(dialog);
    if (!urls || urls->isEmpty())
        return;
    saveProjectAs(urls->constFirst());
}

void WorkspaceViewController::saveProjectAs(const QUrl& url)
{
    // The editor tabs reach the new file with the next auto-save.
    const ProjectSaveResult result = ProjectStore::save(gatherProject(false), url.toLocalFile());
    // On failure the previous project stays current, and auto-saves keep writing to it.
    if (!result.ok) {
        showStatus(QStringLiteral("Project save failed: ") + result.errorDescription);
        return;
    }
    // From here on, auto-saves go to the new file.
    makeCurrentProject(url);
    showStatus(QStringLiteral("Project saved: ") + lastPathComponent(url));
}

void WorkspaceViewController::restoreSavedWorkspaceLayout()
{
    // When this flag is false, projectURL keeps whatever value it already held.
    if (restoresRememberedProject) {
        if (const std::optional<QString> path = UserDefaults::standard().string(kCurrentProjectPathKey))
            projectURL = QUrl::fromLocalFile(*path);
    }
    TollveraProject project;
    if (projectURL) {
        const ProjectLoadResult loaded = ProjectStore::load(projectURL->toLocalFile());
        if (loaded.ok()) {
            project = *loaded.project;
            // No reset: panes without a stored session keep what they show.
            applyProjectSessions(project, false);
        } else {
            // The project stays default-constructed, and autoSaveProject will not write to this
            // file until another project is made current.
            projectUnreadableAtRestore = true;
        }
    }
    // Folders are replaced only when the project names some, so no project, an unreadable one or
    // one without folders leaves the tree as it is.
    if (!project.folders.isEmpty())
        setRootFolders(project.folders);
    // Layout values and backgrounds are applied even from a default project, that is with no
    // project or an unreadable one.
    restoreLayoutValues(project);
    applyEditorBackgrounds(project.editorBackgrounds);
}
