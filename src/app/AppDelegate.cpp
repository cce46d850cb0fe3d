// The application delegate; see AppDelegate.h. The menu is built in
// MainMenu.cpp.
#include "app/AppDelegate.h"

#include "app/AboutWindow.h"
#include "app/HelpWindow.h"
#include "app/MainWindowController.h"
#include "app/UpdateCheck.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/EditorKeyDispatcher.h"
#include "editor/view/TollveraTextView.h"
#include "project/ProjectStore.h"
#include "settings/NotificationHub.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "terminal/LLDBService.h"
#include "text/FirstFrame.h"
#include "workspace/RecentItems.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace
{

// The suffix is lower-cased before the comparison, so an upper-case suffix also counts as a
// project file.
bool isProjectFile(const QUrl& url)
{
    return QFileInfo(url.path()).suffix().toLower() == QStringLiteral("tollveracode");
}

bool hasStoredOpenProjectList()
{
    // This separates "never stored" from an empty list: storeOpenProjectPaths stores the list even
    // when it is empty, so a missing value means no list has been stored yet.
    return UserDefaults::standard().stringList(AppDelegate::openProjectPathsKey()).has_value();
}

bool askToQuit()
{
    QMessageBox alert(
        QMessageBox::Information, QStringLiteral("Tollvera Code"), QStringLiteral("Quit Tollvera Code?"));
    alert.setInformativeText(
        QStringLiteral("Open projects and unsaved edits are restored on the next launch. "
                       "Set editor.confirmQuit: false in settings.cson to quit without "
                       "asking."));
    QPushButton* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(quit);
    alert.exec();
    // Closing the dialog any way other than the Quit button counts as no.
    return alert.clickedButton() == quit;
}

AppDelegate::CloseWindowAnswer askToCloseWindow()
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Tollvera Code"),
        QStringLiteral("Save changes before closing this window?"));
    alert.setInformativeText(QStringLiteral(
        "This window has no project, so its unsaved edits are not restored once it is closed."));
    QPushButton* save = alert.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* discard = alert.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Escape picks Cancel, and any button that is neither Save nor Discard also ends in cancel, so
    // the window stays open.
    alert.setDefaultButton(save);
    alert.setEscapeButton(cancel);
    alert.exec();
    if (alert.clickedButton() == save)
        return AppDelegate::CloseWindowAnswer::save;
    if (alert.clickedButton() == discard)
        return AppDelegate::CloseWindowAnswer::discard;
    return AppDelegate::CloseWindowAnswer::cancel;
}

bool askToDiscardWaitingInput()
{
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Tollvera Code"),
        QStringLiteral("Discard the text typed into files still being read?"));
    alert.setInformativeText(QStringLiteral(
        "That text is added once the files are read. Cancel, and close again in a moment to keep it."));
    QPushButton* discard = alert.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so the waiting input is discarded only on
    // an explicit Discard click.
    alert.setDefaultButton(cancel);
    alert.setEscapeButton(cancel);
    alert.exec();
    return alert.clickedButton() == discard;
}

void showLaunchWarning(const QString& text, const QString& informativeText)
{
    // The box is on the heap and shown with open(), which returns at once unlike exec(), so the
    // launch goes on; WA_DeleteOnClose frees it when it is dismissed.
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tollvera Code"), text);
    alert->setInformativeText(informativeText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->open();
}

QList<QUrl> askForURLs(AppDelegate::PanelKind kind)
{
    switch (kind) {
    case AppDelegate::PanelKind::files:
        return QFileDialog::getOpenFileUrls(nullptr, QStringLiteral("Open File"));
    case AppDelegate::PanelKind::folders: {
        // One folder at a time: the file dialog offers no multiple choice of
        // folders.
        const QUrl folder = QFileDialog::getExistingDirectoryUrl(nullptr, QStringLiteral("Open Folder"));
        // A cancelled dialog gives an empty URL, which becomes an empty list, so callers see that
        // nothing was chosen.
        return folder.isEmpty() ? QList<QUrl>() : QList<QUrl> {folder};
    }
    case AppDelegate::PanelKind::project: {
        const QUrl project = QFileDialog::getOpenFileUrl(nullptr, QStringLiteral("Open Project"), QUrl(),
            QStringLiteral("Tollvera Code projects (*.tollveracode)"));
        return project.isEmpty() ? QList<QUrl>() : QList<QUrl> {project};
    }
    }
    // Reached only for a kind value outside the enumerators.
    return {};
}

// Releases the work held back at launch once `window` has handled an
// exposure that left it exposed (its first frame painted and flushed to
// the screen as the exposure is handled), or when it is gone. A window the
// system never exposes releases it after kLongestWaitMs all the same.
class FirstFrameWatch : public QObject
{
public:
    // The upper bound on the wait, so held work still starts if no expose event ever arrives.
    static constexpr int kLongestWaitMs = 3000;

    explicit FirstFrameWatch(QWindow* window)
        : window(window)
    {
        // The filter only watches: eventFilter returns false, so the window still gets every
        // event.
        window->installEventFilter(this);
        // The timer is bound to this object, so it does nothing once the watch has been destroyed.
        QTimer::singleShot(kLongestWaitMs, this, [this] { release(); });
    }
    // A watch destroyed before any exposure still releases the held work.
    ~FirstFrameWatch() override { release(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && event->type() == QEvent::Expose) {
            // Looked at once the exposure has been handled.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The queued check runs after the expose event has been handled. An exposure
                    // that leaves the window unexposed keeps waiting, and a destroyed window (null
                    // QPointer) releases at once.
                    if (!window || window->isExposed())
                        release();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    void release()
    {
        if (window)
            window->removeEventFilter(this);
        // release can run more than once (exposure, timer, destructor); after the first call
        // window is null, so the filter is not removed twice.
        window = nullptr;
        firstframe::release();
    }

    // The QPointer becomes null when the QWindow is destroyed, so the checks above never use a
    // deleted window.
    QPointer<QWindow> window;
};

} // namespace

// Every dialog and external action sits in a replaceable function member. The default quit is
// queued, so it runs after the current event returns.
AppDelegate::AppDelegate()
    : confirmQuit(askToQuit)
    , confirmCloseWindow(askToCloseWindow)
    , confirmDiscardWaitingInput(askToDiscardWaitingInput)
    , showLaunchAlert(showLaunchWarning)
    , quitApplication([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); })
    , languageModeMenu(new QMenu(QStringLiteral("&Language Mode")))
    , runOpenPanel(askForURLs)
    , openExternalURL([](const QUrl& url) { QDesktopServices::openUrl(url); })
{
    // Journals are kept on exit only after applicationWillTerminate turns this on for the quit
    // path.
    EditorDocument::keepJournalsOnExit(false);
    // A journal names the window it is written in: its project file, or
    // the window state file.
    EditJournal::setOwnerResolver([this](const EditJournal& journal) -> QString {
        // This is a linear search over every window, editor and tab. The first tab whose document
        // owns this journal gives the owner; a journal found in none gets an empty owner.
        for (const auto& controller : mainWindowControllers) {
            WorkspaceViewController* workspace = controller->workspaceViewController;
            for (const CodeEditorView* editor : workspace->editorColumns().editors()) {
                for (const auto& tab : editor->tabs()) {
                    if (&tab->document()->journal() == &journal)
                        return workspace->projectSession().journalOwner();
                }
            }
        }
        return {};
    });
}

// Puts every journal's pending records on the writer now, while the
// windows are there to name themselves in a journal's first record.
void AppDelegate::flushJournals()
{
    // This covers every listed window, including one that has closed but is not yet removed, so
    // its journals are flushed too.
    for (const auto& controller : mainWindowControllers) {
        for (CodeEditorView* editor : controller->workspaceViewController->editorColumns().editors()) {
            for (const auto& tab : editor->tabs())
                tab->document()->flushJournal();
        }
    }
}

AppDelegate::~AppDelegate()
{
    // The flush happens while the controllers still exist, because the owner resolver needs the
    // windows to name each journal.
    flushJournals();
    // Gone before its first frame: what the launch stored is written now.
    if (UserDefaults::standard().isHoldingWrites())
        UserDefaults::standard().writeHeld();
    // The resolver captures this, so it is removed before the controllers and the delegate's other
    // members go away.
    EditJournal::setOwnerResolver({});
    disconnect(preferencesReloadObserver);
    mainWindowControllers.clear();
    aboutWindowController.reset();
    helpWindowController.reset();
    // languageModeMenu was created without a parent, so nothing else deletes it.
    delete languageModeMenu;
    qDeleteAll(mainMenu);
}

// --- Windows ---

MainWindowController* AppDelegate::currentWindowController() const
{
    // The choice is the window with keyboard focus, else the visible window with the highest
    // non-zero activationSerial, else the last one created. For example, with none active and
    // visible serials 5 and 2, the window with 5 is picked.
    const QWidget* active = QApplication::activeWindow();
    MainWindowController* front = nullptr;
    for (const auto& controller : mainWindowControllers) {
        if (active && controller->window() == active)
            return controller.get();
        if (controller->window()->isVisible() && controller->activationSerial > 0
            && (!front || controller->activationSerial > front->activationSerial))
            front = controller.get();
    }
    if (front)
        return front;
    return mainWindowControllers.empty() ? nullptr : mainWindowControllers.back().get();
}

std::unique_ptr<MainWindowController> AppDelegate::makeWindowController(bool restoresRememberedProject)
{
    auto controller = std::make_unique<MainWindowController>(restoresRememberedProject);
    MainWindowController* raw = controller.get();
    // Each window gets its own menu bar filled from the shared menu, along with the menu's
    // shortcut keys.
    installMainMenu(raw->window()->menuBar());
    raw->workspaceViewController->setWindowShortcuts(menuShortcutKeys());
    // Every window shares the delegate's launchJournals list, so a restored window can take the
    // journals it owns before applicationDidFinishLaunching opens the rest.
    raw->workspaceViewController->projectSession().setLaunchJournals(&launchJournals);
    raw->workspaceViewController->openProjectInWindow
        = [this](const QUrl& url, WorkspaceViewController* from) { openProjectInWindow(url, from); };
    // The function is stored on the controller it points to, so raw lives as long as the function
    // does.
    raw->windowShouldClose = [this, raw] { return windowShouldClose(raw); };
    connect(raw->workspaceViewController, &WorkspaceViewController::currentProjectDidChange, this, [this] {
        // While terminating, storing is skipped here; applicationWillTerminate stores the list
        // itself at the end.
        if (!terminating)
            storeOpenProjectPaths();
    });
    // The controller leaves the list one turn after its window closed, so
    // that the window's own close handling still finds it listed.
    raw->onWindowClose = [self = QPointer<AppDelegate>(this), weak = QPointer<MainWindowController>(raw)] {
        // Both pointers are QPointers, so if the delegate or the controller is gone before the
        // queued call runs, nothing is removed.
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, weak] {
                if (self && weak)
                    self->removeWindowController(weak.data());
            },
            Qt::QueuedConnection);
    };
    return controller;
}

void AppDelegate::removeWindowController(MainWindowController* controller)
{
    // Erasing the unique_ptr destroys the controller along with its window.
    std::erase_if(
        mainWindowControllers, [controller](const auto& listed) { return listed.get() == controller; });
    // The quit stored its own list; a window closed while running takes its
    // project out.
    if (!terminating)
        storeOpenProjectPaths();
}

MainWindowController* AppDelegate::openNewWindow(bool restoresRememberedProject)
{
    // The position is read before the new controller is listed, since currentWindowController
    // could pick the new one afterwards.
    const MainWindowController* current = currentWindowController();
    const QWidget* remembered = current ? current->window() : nullptr;
    // A new window is cascaded only from a visible current window; otherwise it keeps its own
    // geometry.
    const bool cascade = remembered && remembered->isVisible();
    const QPoint rememberedTopLeft = cascade ? remembered->geometry().topLeft() : QPoint();
    mainWindowControllers.push_back(makeWindowController(restoresRememberedProject));
    MainWindowController* controller = mainWindowControllers.back().get();
    if (cascade) {
        QRect frame = controller->window()->geometry();
        frame.moveTopLeft(rememberedTopLeft + QPoint(22, 22)); // one title bar down and across
        controller->window()->setGeometry(frame);
    }
    controller->showWindow();
    return controller;
}

WorkspaceViewController* AppDelegate::ensureWorkspace()
{
    // An existing window, even a hidden one, is shown and reused before a new one is made.
    if (MainWindowController* current = currentWindowController()) {
        if (!current->window()->isVisible())
            current->showWindow();
        return current->workspaceViewController;
    }
    // With no window at all, the new one restores the remembered project only if no open-project
    // list has been stored.
    return openNewWindow(!hasStoredOpenProjectList())->workspaceViewController;
}

void AppDelegate::openProjectInWindow(const QUrl& url, WorkspaceViewController* preferred)
{
    // Paths are standardised before the comparison, so the same project reached through different
    // spellings brings up its existing window.
    const QString target = standardizedFilePath(url);
    // Order of choice: a window already showing this project, then an empty preferred workspace,
    // then, only when none is preferred, an empty current window, and otherwise a new window.
    for (const auto& controller : mainWindowControllers) {
        const std::optional<QUrl> open
            = controller->workspaceViewController->projectSession().currentProjectURL();
        if (open && standardizedFilePath(*open) == target) {
            controller->showWindow();
            return;
        }
    }
    // A preferred workspace that already has a project falls through to a new window, never to the
    // current one.
    if (preferred) {
        if (preferred->projectSession().isEmptyWorkspace()) {
            preferred->projectSession().openProjectFile(url);
            return;
        }
    } else if (MainWindowController* current = currentWindowController();
               current && current->workspaceViewController->projectSession().isEmptyWorkspace()) {
        current->showWindow();
        current->workspaceViewController->projectSession().openProjectFile(url);
        return;
    }
    openNewWindow(false)->workspaceViewController->projectSession().openProjectFile(url);
}

// --- Launch, documents, reopen, quit ---

void AppDelegate::applicationDidFinishLaunching()
{
    // Until the first frame is on screen the cores are that frame's: what
    // it does not need (a terminal's shell, the tree's watches, the word
    // count) waits, however the launch below ends.
    firstframe::hold();
    // So do the writes of the values the launch stores, together after it.
    UserDefaults::standard().holdWrites();
    // The held writes happen together after the first frame; the destructor and
    // applicationWillTerminate write them as well if that frame never comes.
    firstframe::afterFirstFrame(this, [] { UserDefaults::standard().writeHeld(); });
    // The guard runs on every return, including the early one after something was restored, so
    // held work is always handed to releaseHeldWorkAfterFirstFrame.
    const auto releaseHeldWork = qScopeGuard([this] { releaseHeldWorkAfterFirstFrame(); });
    // Closing the last window goes through the quit path (terminate()).
    qApp->setQuitOnLastWindowClosed(false);
    PreferencesStore::shared().loadAtLaunch();
    connect(&AppUpdater::shared(), &AppUpdater::checkFinished, this, &AppDelegate::showUpdateCheckResult);
    QApplication::setWindowIcon(applicationIcon());
    buildMainMenu();
    preferencesReloadObserver = connect(&NotificationHub::instance(), &NotificationHub::preferencesDidReload,
        this, &AppDelegate::applyMenuKeyEquivalents);

    // Every journal is accounted for: the windows restored next take theirs,
    // the rest come back below.
    launchJournals = WorkspaceProjectSession::journalsOnDisk();
    bool restoredAny = false;
    const QStringList stored
        = UserDefaults::standard().stringList(openProjectPathsKey()).value_or(QStringList());
    for (const QString& path : stored) {
        // A stored path whose file is gone is skipped and does not count as a restore.
        if (!QFileInfo::exists(path))
            continue;
        restoredAny = true;
        // A project that cannot be read is left as it is (it is the user's
        // file, and its window never writes over it), and the user is told.
        const ProjectLoadResult loaded = ProjectStore::load(path);
        if (!loaded.ok() && showLaunchAlert)
            showLaunchAlert(QStringLiteral("The project \u201C%1\u201D could not be opened.")
                                .arg(QFileInfo(path).fileName()),
                QStringLiteral("It was left as it is:\n") + QDir::toNativeSeparators(path)
                    + QStringLiteral("\n\n") + loaded.errorDescription);
        // The window opens even when the load failed; the alert above only reports the failure.
        openProjectInWindow(QUrl::fromLocalFile(path), nullptr);
    }
    // Windows without a project come back from their state files, as a crash
    // or a quit left them.
    QStringList setAside;
    QString reason;
    for (const QString& path : WorkspaceProjectSession::storedWindowStatePaths()) {
        restoredAny = true;
        // restoreWindowState returns a value only when the state file could not be read and was
        // set aside; the window then opens without it.
        const auto unreadable
            = openNewWindow(false)->workspaceViewController->projectSession().restoreWindowState(
                QUrl::fromLocalFile(path));
        if (unreadable) {
            setAside.append(QDir::toNativeSeparators(unreadable->path));
            // Only the last reason is kept, so with several unreadable files the alert gives one
            // reason for all the paths.
            reason = unreadable->reason;
        }
    }
    // A single alert covers every unreadable state file, worded for one or for several.
    if (!setAside.isEmpty() && showLaunchAlert) {
        showLaunchAlert(setAside.size() == 1
                ? QStringLiteral("The saved state of a window could not be read.")
                : QStringLiteral("The saved state of some windows could not be read."),
            QStringLiteral("The window opened without it. The file was kept aside as:\n")
                + setAside.join(u'\n') + QStringLiteral("\n\n") + reason);
    }
    // Journals that no restored window took (killed before any state was
    // written, or the state lost or set aside): each owner's unsaved texts
    // in a window of its own.
    while (!launchJournals.empty()) {
        const QString owner = launchJournals.front().owner;
        std::vector<WorkspaceProjectSession::LaunchJournal> group;
        // Each pass moves every journal whose owner matches the front journal's into group, so the
        // list shrinks and the loop ends. For example, owners A, B, A give a window for both A
        // journals, then one for B.
        std::erase_if(launchJournals, [&](const WorkspaceProjectSession::LaunchJournal& journal) {
            if (journal.owner != owner)
                return false;
            group.push_back(journal);
            return true;
        });
        restoredAny = true;
        openNewWindow(false)->workspaceViewController->projectSession().restoreJournals(owner, group);
    }
    // A restored project, window state or journal group means a window is already open, so no
    // extra window is made.
    if (restoredAny)
        return;
    // A window-less process is invisible here, so a launch that restores no
    // project still opens one window; it reopens the remembered project only
    // on the very first launch.
    MainWindowController* controller = openNewWindow(!hasStoredOpenProjectList());
    if (controller->shouldCenterOnFirstLaunch)
        controller->center();
}

void AppDelegate::releaseHeldWorkAfterFirstFrame()
{
    const MainWindowController* front = currentWindowController();
    // The watch is made only for a visible front window that has a native window; otherwise held
    // work is released at once.
    QWindow* handle = front && front->window()->isVisible() ? front->window()->windowHandle() : nullptr;
    if (!handle) {
        firstframe::release();
        return;
    }
    // Replacing an earlier watch destroys it, and its destructor releases the held work as well.
    firstFrameWatch = std::make_unique<FirstFrameWatch>(handle);
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    QList<QUrl> projects;
    QList<QUrl> others;
    // Each project file goes to its own window through openProjectInWindow, and all other URLs
    // open together in one workspace.
    for (const QUrl& url : urls)
        (isProjectFile(url) ? projects : others).append(url);
    if (!others.isEmpty()) {
        if (WorkspaceViewController* workspace = ensureWorkspace())
            workspace->openURLs(others);
    }
    for (const QUrl& project : projects)
        openProjectInWindow(project, nullptr);
}

void AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return;
    // With no window visible, the last listed window is shown again, or a new window is made if
    // none is listed.
    if (mainWindowControllers.empty())
        openNewWindow(!hasStoredOpenProjectList());
    else
        mainWindowControllers.back()->showWindow();
}

bool AppDelegate::applicationShouldTerminate()
{
    // Windows that have closed but are not yet removed are skipped. Only the first window with
    // waiting input asks, and one Discard answer clears it in every open window.
    for (const auto& controller : mainWindowControllers) {
        if (!controller->hasClosed()
            && controller->workspaceViewController->editorColumns().hasInputWaitingForText()) {
            if (!confirmDiscardWaitingInput || !confirmDiscardWaitingInput())
                return false;
            // "Discard": nothing the quit still runs (the texts arriving
            // while saves are awaited, the last auto-save) may apply it.
            for (const auto& other : mainWindowControllers) {
                if (!other->hasClosed())
                    other->workspaceViewController->editorColumns().discardInputWaitingForText();
            }
            break;
        }
    }
    // The waiting-input question comes first and can stop the quit even when quit confirmation is
    // off.
    if (!PreferencesStore::shared().confirmQuit)
        return true;
    // With no confirmQuit function set, the quit is refused.
    return confirmQuit && confirmQuit();
}

void AppDelegate::applicationWillTerminate()
{
    if (UserDefaults::standard().isHoldingWrites())
        UserDefaults::standard().writeHeld();
    // The unsaved texts' journals stay for the next launch, which replays
    // them onto the texts the project and window state files store.
    EditorDocument::keepJournalsOnExit(true);
    // Window states are kept first, then saves finish and journals are flushed and written, and
    // only then do the projects autosave.
    for (const auto& controller : mainWindowControllers)
        controller->persistWindowState();
    // The autosaves just started are written before the projects store
    // which documents still have unsaved text, and every journal's base is
    // on disk, so that the states name their journals.
    waitForDocumentSaves();
    flushJournals();
    EditJournal::waitForWrites();
    for (const auto& controller : mainWindowControllers)
        controller->workspaceViewController->projectSession().autoSaveProject();
    // Every project and window state file is on disk before the process ends.
    for (const auto& controller : mainWindowControllers)
        controller->workspaceViewController->projectSession().waitForProjectAutoSave();
    storeOpenProjectPaths();
    // A second wait covers journal writes started since the first one.
    EditJournal::waitForWrites();
}

void AppDelegate::storeOpenProjectPaths()
{
    QStringList openProjects;
    for (const auto& controller : mainWindowControllers) {
        // Only windows with a project add a path; windows without one come back from their state
        // files instead.
        if (const std::optional<QUrl> project
            = controller->workspaceViewController->projectSession().currentProjectURL())
            openProjects.append(project->toLocalFile());
    }
    // Stored even when empty: the next launch then restores no project.
    UserDefaults::standard().setValue(openProjectPathsKey(), openProjects);
}

bool AppDelegate::terminate()
{
    // A repeat call while terminating reports success without asking or saving again.
    if (terminating)
        return true;
    if (!applicationShouldTerminate())
        return false;
    terminating = true;
    applicationWillTerminate();
    // With the default function the quit is queued, so terminate returns true before the event
    // loop stops.
    if (quitApplication)
        quitApplication();
    return true;
}

bool AppDelegate::windowShouldClose(MainWindowController* closing)
{
    if (terminating)
        return true;
    bool isLastWindow = true;
    // Only other windows that are still open and visible count, so hidden or closed windows do not
    // stop this one from being the last.
    for (const auto& controller : mainWindowControllers) {
        if (controller.get() != closing && !controller->hasClosed() && controller->window()->isVisible())
            isLastWindow = false;
    }
    // The last window goes through the quit path, which keeps everything for
    // the next launch.
    if (isLastWindow)
        return terminate();
    // Any other window closes for good. A project keeps its own state; a
    // window without one loses its state file, so unsaved text is asked
    // about first.
    WorkspaceViewController* workspace = closing->workspaceViewController;
    // Only a window without a project asks about unsaved documents.
    if (!workspace->projectSession().currentProjectURL()) {
        // A document an autosave is writing is unsaved until the write ends.
        waitForDocumentSaves();
        if (workspace->editorColumns().hasUnsavedDocuments()) {
            // With no confirmCloseWindow function set, the answer is cancel and the window stays
            // open.
            switch (confirmCloseWindow ? confirmCloseWindow() : CloseWindowAnswer::cancel) {
            case CloseWindowAnswer::cancel:
                return false;
            case CloseWindowAnswer::save:
                // A save that fails or is cancelled keeps the window open.
                if (!workspace->editorColumns().saveModifiedDocuments())
                    return false;
                break;
            case CloseWindowAnswer::discard:
                break;
            }
        }
        // Whether saved or discarded, the window state file is removed, so this window is not
        // restored on the next launch.
        workspace->projectSession().forgetWindowState();
    } else if (workspace->editorColumns().hasInputWaitingForText()) {
        // The project keeps unsaved text, but not input still waiting for
        // its file's text.
        if (!confirmDiscardWaitingInput || !confirmDiscardWaitingInput())
            return false;
        workspace->editorColumns().discardInputWaitingForText();
    }
    return true;
}

// --- Menu actions ---

WorkspaceViewController* AppDelegate::currentWorkspace() const
{
    MainWindowController* controller = currentWindowController();
    return controller ? controller->workspaceViewController : nullptr;
}

CodeEditorView* AppDelegate::currentEditor() const
{
    WorkspaceViewController* workspace = currentWorkspace();
    return workspace ? workspace->activeEditor() : nullptr;
}

void AppDelegate::showAboutPanel()
{
    const QPixmap icon = applicationIconPixmap();
    // The about window is made once and centred on the primary screen's available area; later
    // calls only set the icon again.
    if (!aboutWindowController) {
        aboutWindowController = std::make_unique<AboutWindowController>();
        aboutWindowController->setIcon(icon);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = aboutWindowController->window()->geometry();
            frame.moveCenter(screen->availableGeometry().center());
            aboutWindowController->window()->setGeometry(frame);
        }
    } else {
        aboutWindowController->setIcon(icon);
    }
    aboutWindowController->showWindow();
}

void AppDelegate::checkForUpdates()
{
    AppUpdater::shared().checkForUpdates();
}

void AppDelegate::showUpdateCheckResult(const UpdateCheckResult& result)
{
    // Shown without blocking: the answer may come at any time.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Tollvera Code"), QString());
    box->setAttribute(Qt::WA_DeleteOnClose);
    switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
        box->setText(QStringLiteral("You're up to date."));
        box->setInformativeText(appVersionText() + QStringLiteral(" is the newest version."));
        break;
    case UpdateCheckResult::Kind::updateAvailable: {
        box->setText(QStringLiteral("A new version of Tollvera Code is available."));
        box->setInformativeText(
            QStringLiteral("Version ") + result.latestVersion + QStringLiteral(" is available."));
        QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
        box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        const QUrl page = result.downloadPage;
        // The page is captured by value, and the connection ends when the box, which deletes
        // itself on close, takes the button with it.
        connect(open, &QPushButton::clicked, this, [this, page] { openExternalURL(page); });
        break;
    }
    case UpdateCheckResult::Kind::failed:
        // The warning icon replaces the information icon set in the constructor.
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("Could not check for updates."));
        box->setInformativeText(result.message);
        break;
    }
    box->open();
}

void AppDelegate::openSettings()
{
    if (WorkspaceViewController* workspace = ensureWorkspace())
        workspace->openSettings();
}

void AppDelegate::openModeSettings(const QString& modeID)
{
    if (WorkspaceViewController* workspace = ensureWorkspace())
        workspace->openModeFile(modeID);
}

void AppDelegate::newWindow()
{
    openNewWindow(false);
}

void AppDelegate::newFile()
{
    if (WorkspaceViewController* workspace = ensureWorkspace())
        workspace->newFile();
}

void AppDelegate::openFile()
{
    openThroughPanel(PanelKind::files, &WorkspaceViewController::openFileAction);
}

void AppDelegate::openFolder()
{
    openThroughPanel(PanelKind::folders, &WorkspaceViewController::openFolderAction);
}

void AppDelegate::openProject()
{
    openThroughPanel(PanelKind::project, &WorkspaceViewController::showOpenProjectPanel);
}

void AppDelegate::openThroughPanel(PanelKind kind, void (WorkspaceViewController::*askInWindow)())
{
    // When any window is listed, the window asks through its own action; the panel here runs only
    // when no window exists.
    if (!mainWindowControllers.empty()) {
        if (WorkspaceViewController* workspace = ensureWorkspace())
            (workspace->*askInWindow)();
        return;
    }
    // An empty result, as from a cancelled dialog, opens nothing.
    const QList<QUrl> urls = runOpenPanel(kind);
    if (urls.isEmpty())
        return;
    // A window opens one project.
    openNewWindow(false)->workspaceViewController->openURLs(
        kind == PanelKind::project ? QList {urls.first()} : urls);
}

void AppDelegate::saveFile()
{
    if (CodeEditorView* editor = currentEditor())
        editor->saving().saveFile();
}

void AppDelegate::saveFileAs()
{
    if (CodeEditorView* editor = currentEditor())
        editor->saving().saveFileAs();
}

void AppDelegate::saveProject()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->showSaveProjectPanel();
}

void AppDelegate::showFind()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->showFindBar(FindBarMode::find);
}

void AppDelegate::showReplace()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->showFindBar(FindBarMode::findReplace);
}

void AppDelegate::findAgain()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->findAgain();
}

void AppDelegate::showGotoLine()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->showGotoLine();
}

void AppDelegate::showQuickOpen()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->showQuickOpen();
}

void AppDelegate::sortLines()
{
    CodeEditorView* editor = currentEditor();
    // Without a dispatcher the command is ignored.
    if (editor && editor->commandDispatcher())
        editor->commandDispatcher()->executeCommand(QStringLiteral("sortLines"));
}

void AppDelegate::refreshTree()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->refreshTree();
}

void AppDelegate::newViewOfFile()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->newViewOfFile();
}

void AppDelegate::toggleTree()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->toggleTree();
}

void AppDelegate::toggleTerminal()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->toggleTerminal();
}

void AppDelegate::newTerminalTab()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->newTerminalTab();
}

void AppDelegate::closeFile()
{
    if (CodeEditorView* editor = currentEditor())
        editor->tabOperations().closeTab(editor->activeTabIndex());
}

void AppDelegate::closeAllFiles()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->closeAllFiles();
}

void AppDelegate::closeWindow()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->closeWindow();
}

void AppDelegate::startLLDB()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->startLLDB();
}

void AppDelegate::stopLLDB()
{
    WorkspaceViewController* workspace = currentWorkspace();
    if (!workspace)
        return;
    if (LLDBService* debugger = workspace->lldbService())
        debugger->stop();
    // The message is printed even when no debugger was running.
    workspace->printToActiveTerminal(QStringLiteral("LLDB stopped\n"));
}

void AppDelegate::orderFrontCharacterPalette()
{
    if (WorkspaceViewController* workspace = currentWorkspace())
        workspace->emojiAction();
}

void AppDelegate::setLanguageMode(const std::optional<QString>& modeID)
{
    if (CodeEditorView* editor = currentEditor())
        editor->setActiveDocumentLanguageMode(modeID);
}

void AppDelegate::showHelp()
{
    if (!helpWindowController) {
        helpWindowController = std::make_unique<HelpWindowController>();
        // The help window's links go through this delegate's openExternalURL, so a replaced
        // function applies there too.
        helpWindowController->openExternalURL = [this](const QUrl& url) { openExternalURL(url); };
    }
    helpWindowController->showWindow();
}

void AppDelegate::openWebsite()
{
    const QUrl website = productWebsiteURL();
    // Nothing opens for an invalid URL or when no opener is set.
    if (website.isValid() && openExternalURL)
        openExternalURL(website);
}

void AppDelegate::openRecentProject(const QString& path)
{
    // The current workspace is preferred, so an empty window takes the project rather than a new
    // one.
    openProjectInWindow(QUrl::fromLocalFile(path), currentWorkspace());
}

void AppDelegate::openRecentFile(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    // Project files are not added to the recent files, though they still open through the
    // workspace's openURLs.
    if (!isProjectFile(url))
        addRecentURL(url, recentFilesKey());
    if (WorkspaceViewController* workspace = ensureWorkspace())
        workspace->openURLs({url});
}

void AppDelegate::clearRecentOpens()
{
    clearRecentItems(UserDefaults::standard());
}

void AppDelegate::runEditAction(const char* name)
{
    // No target: the widget with the keyboard focus, or the nearest of its
    // parents that can do it. An editor pane routes through its own undo and
    // clipboard commands.
    const QByteArray signature = QByteArray(name) + "()";
    for (QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        // The walk goes up from the focus widget, and an editor pane anywhere above it takes the
        // action. Any name other than the five listed selects all, trying the selectAll command
        // first and falling back to the text view.
        if (auto* pane = qobject_cast<CodeEditorView*>(widget)) {
            const QByteArray action(name);
            if (action == "undo")
                pane->undo();
            else if (action == "redo")
                pane->redo();
            else if (action == "cut")
                pane->cut();
            else if (action == "copy")
                pane->copy();
            else if (action == "paste")
                pane->paste();
            else if (!pane->commandDispatcher()
                || !pane->commandDispatcher()->executeCommand(QStringLiteral("selectAll")))
                pane->textView()->selectAll();
            return;
        }
        // The first widget in the chain with a method of that signature takes the action; if none
        // has one, nothing happens.
        if (widget->metaObject()->indexOfMethod(signature.constData()) >= 0) {
            QMetaObject::invokeMethod(widget, name, Qt::DirectConnection);
            return;
        }
    }
}
