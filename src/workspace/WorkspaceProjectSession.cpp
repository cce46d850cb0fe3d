// The window's project file: opening one into the window, saving the window
// as a new one, keeping the open one current (a debounced auto-save after
// changes, an immediate one before the window closes or another project
// opens), and reopening the remembered project at first appearance. A window
// without a project keeps the same state in a window state file instead.
// Every write goes through the auto-save worker, in order.
#include "workspace/WorkspaceProjectSession.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "project/ProjectStore.h"
#include "project/ProjectTreeViewController.h"
#include "settings/UserDefaults.h"
#include "text/Logging.h"
#include "workspace/ProjectAutoSaveQueue.h"
#include "workspace/RecentItems.h"
#include "workspace/WorkspaceEditorColumns.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <utility>

namespace
{

const QString kCurrentProjectPathKey = QStringLiteral("TollveraCode.Workspace.currentProjectPath");

QString lastPathComponent(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).fileName();
}

const QString kWindowStatePrefix = QStringLiteral("window-");
const QString kWindowStateSuffix = QStringLiteral(".tollveracode");

// Whether a window without a project has anything a next launch should bring
// back: root folders, editor tabs, or terminal tabs beyond one unnamed one.
bool isWorthKeeping(const TollveraProject& state)
{
    if (!state.folders.isEmpty())
        return true;
    for (const ProjectEditorSession& session : state.editorSessions) {
        if (!session.tabs.empty())
            return true;
    }
    for (const QStringList& names : state.terminalTabNames) {
        if (names.size() > 1 || (names.size() == 1 && !names.front().isEmpty()))
            return true;
    }
    return false;
}

// A new state file's path: named by the time it was made, so that a sorted
// listing gives the windows in the order they were first kept.
QString newWindowStatePath()
{
    static int counter = 0;
    const QDir folder(WorkspaceProjectSession::windowStateFolder());
    for (;;) {
        const QString name = kWindowStatePrefix
            + QString::number(QDateTime::currentMSecsSinceEpoch()).rightJustified(15, QLatin1Char('0'))
            + QLatin1Char('-') + QString::number(++counter) + kWindowStateSuffix;
        const QString path = folder.filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

} // namespace

bool isProjectFileURL(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix().toLower() == QLatin1String("tollveracode");
}

WorkspaceProjectSession::WorkspaceProjectSession(
    WorkspaceEditorColumns& columns, ProjectTreeViewController& tree, QObject* parent)
    : QObject(parent)
    , columns(columns)
    , tree(tree)
    , editorPanes(columns.editors())
    , pendingProjectAutoSave(new QTimer(this))
    , autoSaveQueue(new ProjectAutoSaveQueue(this))
{
    pendingProjectAutoSave->setSingleShot(true);
    pendingProjectAutoSave->setInterval(500);
    connect(pendingProjectAutoSave, &QTimer::timeout, this,
        &WorkspaceProjectSession::autoSaveProjectBetweenSaves);
}

QList<QUrl> WorkspaceProjectSession::rootFolderURLs() const
{
    return tree.rootURLs();
}

void WorkspaceProjectSession::setRootFolders(const QList<QUrl>& folders)
{
    tree.setRootFolders(folders);
}

void WorkspaceProjectSession::allowScheduledAutoSaves()
{
    scheduledAutoSavesAllowed = true;
}

TollveraProject WorkspaceProjectSession::gatherProject(
    bool withEditorSessions, std::vector<ProjectUnsavedText>* unsavedTexts)
{
    TollveraProject project;
    project.folders = rootFolderURLs();
    columns.gatherTerminalState(project);
    for (CodeEditorView* editor : editorPanes)
        project.editorBackgrounds.append(editor->backgroundSwatchName().value_or(QString()));
    if (withEditorSessions) {
        for (CodeEditorView* editor : editorPanes) {
            CodeEditorView::UnsavedTexts texts;
            project.editorSessions.push_back(
                editor->editorSession(unsavedTexts ? &texts : nullptr, leavesJournalledTextsOut));
            for (auto& [tab, text] : texts)
                unsavedTexts->push_back({project.editorSessions.size() - 1, tab, std::move(text)});
        }
    }
    return project;
}

void WorkspaceProjectSession::autoSaveProject()
{
    pendingProjectAutoSave->stop();
    if (!projectURL) {
        saveWindowState();
        return;
    }
    // A remembered project that could not be read is never overwritten with
    // the empty state the window fell back to.
    if (projectUnreadableAtRestore)
        return;
    // The snapshot is taken here; serialising and writing it (the whole text
    // of every modified document) is the worker's.
    std::vector<ProjectUnsavedText> unsavedTexts;
    TollveraProject project = gatherProject(true, &unsavedTexts);
    const QPointer<WorkspaceProjectSession> self(this);
    autoSaveQueue->save(
        std::move(project), projectURL->toLocalFile(),
        [self](const ProjectSaveResult& result) {
            if (self && !result.ok)
                self->showStatus(QStringLiteral("Project auto-save failed: ") + result.errorDescription);
        },
        std::move(unsavedTexts));
}

void WorkspaceProjectSession::autoSaveProjectBetweenSaves()
{
    // A large text whose journal is not on disk yet waits for it, rather
    // than being written whole.
    for (const CodeEditorView* editor : editorPanes) {
        for (const auto& tab : editor->tabs()) {
            const EditorDocument& document = *tab->document;
            if (document.isModified() && document.journal().isStarted() && !document.journal().isBaseDurable()
                && document.textStorage().length() >= EditJournal::kJournalOnlyTextLength
                && autoSavesWaitingForJournals < 20) {
                ++autoSavesWaitingForJournals;
                pendingProjectAutoSave->start();
                return;
            }
        }
    }
    autoSavesWaitingForJournals = 0;
    leavesJournalledTextsOut = true;
    autoSaveProject();
    leavesJournalledTextsOut = false;
}

void WorkspaceProjectSession::scheduleProjectAutoSave()
{
    if (!scheduledAutoSavesAllowed || (!projectURL && windowStateForgotten))
        return;
    pendingProjectAutoSave->start();
}

bool WorkspaceProjectSession::hasPendingProjectAutoSave() const
{
    return pendingProjectAutoSave->isActive() || autoSaveQueue->isBusy();
}

void WorkspaceProjectSession::waitForProjectAutoSave()
{
    autoSaveQueue->waitForDone();
}

// --- Window state ---

QString WorkspaceProjectSession::windowStateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(base).filePath(QStringLiteral("TollveraCode/windows"));
}

QStringList WorkspaceProjectSession::storedWindowStatePaths()
{
    const QDir folder(windowStateFolder());
    QStringList paths;
    const QStringList names = folder.entryList(
        {kWindowStatePrefix + QLatin1Char('*') + kWindowStateSuffix}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        paths.append(folder.filePath(name));
    return paths;
}

void WorkspaceProjectSession::saveWindowState()
{
    if (windowStateForgotten)
        return;
    std::vector<ProjectUnsavedText> unsavedTexts;
    TollveraProject state = gatherProject(true, &unsavedTexts);
    if (!isWorthKeeping(state)) {
        releaseWindowState();
        return;
    }
    if (!stateURL) {
        // The state folder holds unsaved text: the user's alone.
        const QString folder = windowStateFolder();
        if (!QDir().mkpath(folder)) {
            showStatus(QStringLiteral("Window state auto-save failed: cannot create ") + folder);
            return;
        }
        QFile::setPermissions(
            folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        stateURL = QUrl::fromLocalFile(newWindowStatePath());
    }
    const QPointer<WorkspaceProjectSession> self(this);
    autoSaveQueue->save(
        std::move(state), stateURL->toLocalFile(),
        [self](const ProjectSaveResult& result) {
            if (self && !result.ok)
                self->showStatus(QStringLiteral("Window state auto-save failed: ") + result.errorDescription);
        },
        std::move(unsavedTexts));
}

// The window no longer keeps a state file (it has a project now, or nothing
// worth keeping); the removal runs after every write already asked for.
void WorkspaceProjectSession::releaseWindowState()
{
    if (!stateURL)
        return;
    autoSaveQueue->remove(stateURL->toLocalFile());
    stateURL.reset();
}

void WorkspaceProjectSession::forgetWindowState()
{
    pendingProjectAutoSave->stop();
    windowStateForgotten = true;
    releaseWindowState();
}

std::optional<WorkspaceProjectSession::SetAsideStateFile> WorkspaceProjectSession::restoreWindowState(
    const QUrl& url)
{
    const ProjectLoadResult loaded = ProjectStore::load(url.toLocalFile());
    if (!loaded.ok()) {
        qCInfo(lcSession) << "window state" << url.toLocalFile()
                          << "could not be read:" << loaded.errorDescription;
        // Kept aside, not restored again at every launch, and not lost: a
        // name of its own, so that an older file set aside stays too.
        const QString path = url.toLocalFile();
        QString aside = path + QStringLiteral(".unreadable");
        for (int attempt = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++attempt)
            aside = path + QStringLiteral(".unreadable-") + QString::number(attempt);
        if (!QFile::rename(path, aside))
            aside = path;
        showStatus(QStringLiteral("Window state could not be restored: ") + loaded.errorDescription);
        return SetAsideStateFile {aside, loaded.errorDescription};
    }
    applyOpenedProject(*loaded.project);
    stateURL = url;
    windowStateForgotten = false;
    return std::nullopt;
}

bool WorkspaceProjectSession::isEmptyWorkspace()
{
    if (projectURL)
        return false;
    for (CodeEditorView* editor : editorPanes) {
        // Unsaved texts are only listed, as snapshots, not put together.
        CodeEditorView::UnsavedTexts unsavedTexts;
        if (!editor->editorSession(&unsavedTexts).tabs.empty())
            return false;
    }
    return true;
}

void WorkspaceProjectSession::applyProjectSessions(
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
    // Unsaved text restored over a file that changed meanwhile: the user is
    // asked which version to keep, once the window is up.
    QTimer::singleShot(0, this, [self = QPointer<WorkspaceProjectSession>(this)] {
        if (!self)
            return;
        for (CodeEditorView* editor : self->editorPanes)
            editor->checkFilesChangedOnDisk();
    });
}

void WorkspaceProjectSession::openProjectFile(const QUrl& url)
{
    if (!isProjectFileURL(url)) {
        showStatus(QStringLiteral("Not a project file: ") + lastPathComponent(url));
        return;
    }
    autoSaveProject();
    const ProjectLoadResult loaded = ProjectStore::load(url.toLocalFile());
    if (!loaded.ok()) {
        qCInfo(lcSession) << "project" << url.toLocalFile()
                          << "could not be read:" << loaded.errorDescription;
        showStatus(QStringLiteral("Project open failed: ") + loaded.errorDescription);
        return;
    }
    applyOpenedProject(*loaded.project);
    makeCurrentProject(url);
    showStatus(QStringLiteral("Project opened: ") + lastPathComponent(url));
}

void WorkspaceProjectSession::applyOpenedProject(const TollveraProject& project)
{
    qCDebug(lcSession) << "restoring" << project.folders.size() << "folders and"
                       << project.editorSessions.size() << "editor columns";
    QList<QUrl> folders;
    for (const QUrl& folder : project.folders) {
        if (QFileInfo::exists(folder.toLocalFile()))
            folders.append(folder);
    }
    setRootFolders(folders);
    columns.applyProjectTerminalLayout(project);
    columns.applyEditorBackgrounds(project.editorBackgrounds);
    for (CodeEditorView* editor : editorPanes) {
        // Every pane starts over, so tabs of the previous project never mix
        // with the sessions of this one.
        editor->resetToUntitledTab();
    }
    applyProjectSessions(project, false);
}

// The window's project from now on, remembered for the next launch and
// among the recent projects.
void WorkspaceProjectSession::makeCurrentProject(const QUrl& url)
{
    projectURL = url;
    projectUnreadableAtRestore = false;
    // The project file keeps the window's state from now on.
    releaseWindowState();
    windowStateForgotten = false;
    UserDefaults::standard().setValue(kCurrentProjectPathKey, url.toLocalFile());
    addRecentURL(url, recentProjectsKey());
    emit currentProjectDidChange();
}

void WorkspaceProjectSession::saveProjectAs(const QUrl& url)
{
    // The editor tabs reach the new file with the next auto-save. Written
    // here, after every queued write, so that none lands over it.
    autoSaveQueue->waitForDone();
    const ProjectSaveResult result = ProjectStore::save(gatherProject(false), url.toLocalFile());
    if (!result.ok) {
        showStatus(QStringLiteral("Project save failed: ") + result.errorDescription);
        return;
    }
    // A window that kept unsaved text in its state file gives its tabs to
    // the project file at once, and only then drops the state file.
    const std::optional<QUrl> keptState = std::exchange(stateURL, std::nullopt);
    makeCurrentProject(url);
    if (keptState) {
        autoSaveProject();
        autoSaveQueue->remove(keptState->toLocalFile());
    }
    showStatus(QStringLiteral("Project saved: ") + lastPathComponent(url));
}

TollveraProject WorkspaceProjectSession::restoreRememberedProject(bool restoresRememberedProject)
{
    if (restoresRememberedProject) {
        if (const std::optional<QString> path = UserDefaults::standard().string(kCurrentProjectPathKey))
            projectURL = QUrl::fromLocalFile(*path);
    }
    TollveraProject project;
    if (projectURL) {
        const ProjectLoadResult loaded = ProjectStore::load(projectURL->toLocalFile());
        if (loaded.ok()) {
            project = *loaded.project;
            applyProjectSessions(project, false);
        } else {
            projectUnreadableAtRestore = true;
        }
    }
    if (!project.folders.isEmpty())
        setRootFolders(project.folders);
    return project;
}
