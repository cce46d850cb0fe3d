// The window's project file: opening one into the window, saving the window
// as a new one, keeping the open one current (a debounced auto-save after
// changes, an immediate one before the window closes or another project
// opens), and reopening the remembered project at first appearance. A window
// without a project keeps the same state in a window state file instead.
// Every write goes through the auto-save worker, in order.
#include "workspace/WorkspaceProjectSession.h"

#include "editor/document/EditJournalReplay.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "project/ProjectStore.h"
#include "project/ProjectTreeViewController.h"
#include "settings/UserDefaults.h"
#include "text/Logging.h"
#include "text/NativeFileNames.h"
#include "text/StandardizedPaths.h"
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
            PaneSession::UnsavedTexts texts;
            project.editorSessions.push_back(
                editor->session().editorSession(unsavedTexts ? &texts : nullptr, leavesJournalledTextsOut));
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
            if (self)
                self->noteAutoSave(
                    result.ok, QStringLiteral("Project auto-save failed: ") + result.errorDescription);
        },
        std::move(unsavedTexts));
}

void WorkspaceProjectSession::autoSaveProjectBetweenSaves()
{
    // A large text whose journal is not on disk yet waits for it, rather
    // than being written whole, for as long as the journal's writes are
    // not failing. However slow its base is to reach the disk (a busy
    // machine writes a 100 MiB base at the writer's low priority for tens
    // of seconds), writing the whole text here instead would cost more:
    // the state file's text is built in memory several times over, beside
    // the text itself. A failing or held journal protects nothing, so its
    // text is written whole at once.
    for (const CodeEditorView* editor : editorPanes) {
        for (const auto& tab : editor->tabs()) {
            const EditorDocument& document = *tab->document();
            const EditJournal& journal = document.journal();
            if (document.isModified() && journal.isStarted() && !journal.isBaseDurable()
                && !journal.isFailing() && !journal.isHeld()
                && document.textStorage().length() >= EditJournal::kJournalOnlyTextLength) {
                pendingProjectAutoSave->start();
                return;
            }
        }
    }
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
        // The name the window's journals carry already, if any.
        stateURL = QUrl::fromLocalFile(plannedStatePath.isEmpty() ? newWindowStatePath() : plannedStatePath);
    }
    const QPointer<WorkspaceProjectSession> self(this);
    autoSaveQueue->save(
        std::move(state), stateURL->toLocalFile(),
        [self, folder = QDir::toNativeSeparators(windowStateFolder())](const ProjectSaveResult& result) {
            if (self)
                self->noteAutoSave(result.ok,
                    QStringLiteral("Window state auto-save failed: ") + result.errorDescription
                        + QStringLiteral(" (") + folder + QLatin1Char(')'));
        },
        std::move(unsavedTexts));
}

// A failing auto-save is told once, not at every pause; the next change
// tries again, and a success ends the failure.
void WorkspaceProjectSession::noteAutoSave(bool ok, const QString& failure)
{
    if (ok) {
        autoSaveFailing = false;
        return;
    }
    if (!std::exchange(autoSaveFailing, true))
        showStatus(failure);
}

QString WorkspaceProjectSession::journalOwner()
{
    if (projectURL)
        return projectURL->toLocalFile();
    if (stateURL)
        return stateURL->toLocalFile();
    if (plannedStatePath.isEmpty())
        plannedStatePath = newWindowStatePath();
    return plannedStatePath;
}

std::vector<WorkspaceProjectSession::LaunchJournal> WorkspaceProjectSession::journalsOnDisk()
{
    std::vector<LaunchJournal> found;
    const QDir folder(EditJournal::journalFolder());
    // Oldest first: the tabs come back in the order they were begun.
    const QStringList names
        = folder.entryList({QStringLiteral("*.journal")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString& name : names) {
        const QString id = name.chopped(int(QStringLiteral(".journal").size()));
        if (!EditJournal::isValidID(id))
            continue;
        LaunchJournal journal;
        journal.id = id;
        QByteArray nativePath;
        if (const std::optional<EditJournalOrigin> origin = readEditJournalOrigin(folder.filePath(name))) {
            journal.owner = origin->owner;
            nativePath = origin->nativePath;
        } else if (const std::optional<EditJournalContents> contents
            = readEditJournal(folder.filePath(name))) {
            nativePath = contents->nativePath; // written before journals named their window
        } else {
            continue; // no base: it holds no text
        }
        if (!nativePath.isEmpty())
            journal.path = standardizedFilePath(QUrl::fromLocalFile(fileNameFromNative(nativePath)));
        found.push_back(std::move(journal));
    }
    return found;
}

// Takes from the launch's journals those the project's tabs name (they are
// restored with their tabs) and those written in the window `owner` (or
// every one), which replay into the tab on their file or come back as tabs
// of their own.
void WorkspaceProjectSession::takeLaunchJournals(
    TollveraProject& project, const QString& owner, bool everyOne)
{
    if (!launchJournals || launchJournals->empty())
        return;
    for (const ProjectEditorSession& session : project.editorSessions) {
        for (const ProjectSessionTab& tab : session.tabs) {
            if (tab.journalID)
                std::erase_if(
                    *launchJournals, [&](const LaunchJournal& j) { return j.id == *tab.journalID; });
        }
    }
    for (auto it = launchJournals->begin(); it != launchJournals->end();) {
        if (!everyOne && (owner.isEmpty() || it->owner != owner)) {
            ++it;
            continue;
        }
        ProjectSessionTab* named = nullptr;
        for (ProjectEditorSession& session : project.editorSessions) {
            for (ProjectSessionTab& tab : session.tabs) {
                // A tab stored before its journal was on disk: the same
                // file, or for an untitled text the first untitled tab so
                // stored (every such tab has a journal of this window).
                if (!named && !tab.journalID && tab.path == it->path && (it->path || tab.unsavedText))
                    named = &tab;
            }
        }
        if (named) {
            // The journal was on disk after the state was written: it holds
            // everything the tab stored, and more (a stored text stays the
            // fallback when the journal cannot be used).
            named->journalID = it->id;
            named->journalSequence.reset();
        } else {
            ProjectSessionTab tab;
            tab.path = it->path;
            tab.journalID = it->id;
            if (project.editorSessions.empty())
                project.editorSessions.emplace_back();
            project.editorSessions.front().tabs.push_back(std::move(tab));
        }
        it = launchJournals->erase(it);
    }
}

void WorkspaceProjectSession::restoreJournals(
    const QString& owner, const std::vector<LaunchJournal>& journals)
{
    // The window goes on writing the state file its journals name.
    if (!projectURL && !stateURL && owner.startsWith(windowStateFolder() + QLatin1Char('/'))
        && !QFileInfo::exists(owner))
        plannedStatePath = owner;
    std::vector<LaunchJournal> placed = journals;
    std::vector<LaunchJournal>* kept = std::exchange(launchJournals, &placed);
    TollveraProject project;
    takeLaunchJournals(project, owner, true);
    launchJournals = kept;
    applyProjectSessions(project, false, QString());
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
    applyOpenedProject(*loaded.project, url.toLocalFile());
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
        PaneSession::UnsavedTexts unsavedTexts;
        if (!editor->session().editorSession(&unsavedTexts).tabs.empty())
            return false;
    }
    return true;
}

void WorkspaceProjectSession::applyProjectSessions(
    const TollveraProject& stored, bool resetEditorsWithoutSession, const QString& owner)
{
    TollveraProject project = stored;
    takeLaunchJournals(project, owner);
    for (size_t i = 0; i < editorPanes.size(); ++i) {
        const bool hasSession = i < project.editorSessions.size() && !project.editorSessions[i].tabs.empty();
        if (hasSession)
            editorPanes[i]->session().restoreEditorSession(
                project.editorSessions[i].activeTabIndex, project.editorSessions[i].tabs);
        else if (resetEditorsWithoutSession)
            editorPanes[i]->tabOperations().resetToUntitledTab();
    }
    // Unsaved text restored over a file that changed meanwhile: the user is
    // asked which version to keep, once the window is up.
    QTimer::singleShot(0, this, [self = QPointer<WorkspaceProjectSession>(this)] {
        if (!self)
            return;
        for (CodeEditorView* editor : self->editorPanes)
            editor->saving().checkFilesChangedOnDisk();
    });
    // Each pane says which journals it restored, and which it could not, as
    // it learns it (a large file's only once it is read).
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
    applyOpenedProject(*loaded.project, url.toLocalFile());
    makeCurrentProject(url);
    showStatus(QStringLiteral("Project opened: ") + lastPathComponent(url));
}

void WorkspaceProjectSession::applyOpenedProject(const TollveraProject& project, const QString& owner)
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
        editor->tabOperations().resetToUntitledTab();
    }
    applyProjectSessions(project, false, owner);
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
            applyProjectSessions(project, false, projectURL->toLocalFile());
        } else {
            projectUnreadableAtRestore = true;
        }
    }
    if (!project.folders.isEmpty())
        setRootFolders(project.folders);
    return project;
}
