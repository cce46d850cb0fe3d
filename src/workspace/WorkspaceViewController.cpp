// Construction and wiring of the window's parts, its keys, status line,
// title and overlays, and the window-level reactions of the workspace; its
// commands, layout values and delegate answers live in the
// WorkspaceViewController*.cpp files beside this one.
#include "workspace/WorkspaceViewController.h"

#include "commands/KeyTranslator.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "project/ProjectTreeViewController.h"
#include "settings/KeyBindingValues.h"
#include "settings/PreferencesStore.h"
#include "terminal/LLDBService.h"
#include "terminal/TerminalGridKeys.h"
#include "terminal/TerminalKeyCommands.h"
#include "text/Workers.h"
#include "workspace/FolderWatcher.h"
#include "workspace/FrameWorkArea.h"
#include "workspace/StatusTextView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace
{

constexpr int kStatusBarHeight = 22;

void paintBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

WorkspaceError WorkspaceError::missingBundledLanguageMode(const QString& modeID)
{
    return WorkspaceError(("Bundled language mode not found: " + modeID).toStdString());
}

WorkspaceViewController::WorkspaceViewController(
    PreferencesStore& preferences, bool restoresRememberedProject, QWidget* parent)
    : QWidget(parent)
    , store(preferences)
    , restoresRememberedProject(restoresRememberedProject)
{
    buildViewTree();
    connectParts();
    columns->ensureEditorColumns();
    columns->layoutEditorColumns(true, 0, true);
    if (restoresRememberedProject)
        loadTestingStartupFolder();
    installObservers();
}

void WorkspaceViewController::loadTestingStartupFolder()
{
    const QString folder = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop/files test"));
    if (QFileInfo(folder).isDir()) {
        addRootFolders({QUrl::fromLocalFile(folder)}, int(rootFolderURLs().size()));
        showStatus(QStringLiteral("Loaded testing folder: ") + QFileInfo(folder).fileName());
    } else {
        showStatus(QStringLiteral("Testing folder not found: ") + folder);
    }
}

WorkspaceViewController::~WorkspaceViewController()
{
    // A reload or a re-arm still pending never runs for a closed window.
    pendingSettingsReload->stop();
    settingsDirectoryWatcher->stop();
    modesDirectoryWatcher->stop();
    // The panes outlive this object's destructor body as children; they must
    // not call back into a half-destroyed delegate.
    columns->detachDelegates();
    projectTreeController->setDelegate(nullptr);
    findBarView->delegate = nullptr;
    quickOpenPanel->delegate = nullptr;
    gotoLinePrompt->delegate = nullptr;
    toolbarRow->delegate = nullptr;
    debugger->outputHandler = nullptr;
    // Closing the panes ends their journals, and a failing one's end tells
    // every window that edits are protected again: not this one any more.
    disconnect(&EditJournalMonitor::instance(), nullptr, this, nullptr);
    // The session goes before the panes: the project writes still queued
    // finish before the panes close their documents, which removes their
    // edit journals.
    delete std::exchange(session, nullptr);
}

void WorkspaceViewController::buildViewTree()
{
    const EditorTheme& theme = store.theme;
    paintBackground(this, theme.background);
    auto* rootLayout = new QVBoxLayout(this);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);

    rootSplit = new QSplitter(Qt::Horizontal, this);
    rootSplit->setObjectName(QStringLiteral("WorkspaceRootSplit"));
    rootSplit->setHandleWidth(1);
    rootSplit->setChildrenCollapsible(false);
    rootLayout->addWidget(rootSplit);

    sidebar = new QWidget(rootSplit);
    paintBackground(sidebar, theme.sidebarBackground);
    auto* sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    projectTreeController = new ProjectTreeViewController(this);
    projectTreeController->setDelegate(this);
    projectTreeController->applyTheme(store);
    sidebarLayout->addWidget(projectTreeController->view());
    sidebar->setMinimumWidth(170);
    sidebar->setMaximumWidth(420);
    rootSplit->addWidget(sidebar);

    mainStack = new QWidget(rootSplit);
    auto* stack = new QVBoxLayout(mainStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    rootSplit->addWidget(mainStack);
    // The sidebar keeps its width when the window resizes.
    rootSplit->setStretchFactor(0, 0);
    rootSplit->setStretchFactor(1, 1);
    setSidebarWidth(restoredSidebarWidth());

    toolbarRow = new WorkspaceToolbar(mainStack);
    toolbarRow->delegate = this;
    toolbarRow->rebuildToolbar(store);
    stack->addWidget(toolbarRow);

    columns = new WorkspaceEditorColumns(store, *this, *this, mainStack);
    paintBackground(columns, theme.background);
    columns->setMinimumHeight(WorkspaceEditorColumns::kMinimumEditorHeight);
    columns->setTerminalsVisible(storedTerminalVisible());
    stack->addWidget(columns, 1);

    findBarView = new FindBar(store, mainStack);
    findBarView->delegate = this;
    findBarView->hide();
    stack->addWidget(findBarView);

    statusBar = new QWidget(mainStack);
    paintBackground(statusBar, theme.panelBackground);
    statusBar->setFixedHeight(kStatusBarHeight);
    auto* statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(12, 0, 18, 0);
    statusLabel = new StatusTextView(statusBar);
    statusLabel->setTextColor(theme.gutter);
    statusLayout->addWidget(statusLabel);
    stack->addWidget(statusBar);

    // Overlays float above the columns.
    quickOpenPanel = new QuickOpenView(store, this);
    quickOpenPanel->delegate = this;
    quickOpenPanel->hide();
    gotoLinePrompt = new GotoLineView(store, this);
    gotoLinePrompt->delegate = this;
    gotoLinePrompt->hide();

    debugger = new LLDBService(this);
    session = new WorkspaceProjectSession(*columns, *projectTreeController, this);
    search = new WorkspaceProjectSearch(store, *projectTreeController, *columns, this);
}

const QWidget* WorkspaceViewController::windowFocusWidget() const
{
    // The window's own focus, kept while another window is active.
    const QWidget* top = window();
    const QWidget* focus = top ? top->focusWidget() : nullptr;
    return focus && (focus == top || top->isAncestorOf(focus)) ? focus : nullptr;
}

bool WorkspaceViewController::isWindowKeyInTerminal(const QKeyEvent& event) const
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    // Plain keys, Alt and Super chords are the shell's.
    if (!(modifiers & Qt::ControlModifier))
        return false;
    const int key = event.key();
    // Control with @ [ \ ] ^ _ or space is a control character the shell
    // reads, whatever modifiers the keyboard needs for the key; a terminal
    // command bound to the very chord is the terminal's to run.
    if (isControlTableKey(key))
        return false;
    if (modifiers == Qt::ControlModifier) {
        // So is Control with a letter (Ctrl+C, Ctrl+R, Ctrl+W, ...). Ctrl+P
        // is the exception: it leaves the terminal for Quick Open, and the
        // shell has the Up arrow for its previous line.
        if (key >= Qt::Key_A && key <= Qt::Key_Z && key != Qt::Key_P)
            return false;
    }
    if (modifiers & Qt::ShiftModifier) {
        // The terminal's own commands (copy, paste, tabs, word editing).
        if (key == Qt::Key_C || key == Qt::Key_V)
            return false;
        if (terminalCommandForKey(KeyPress::fromEvent(event), store.keymap))
            return false;
    }
    return hasWindowShortcut(QKeyCombination(event.modifiers(), Qt::Key(key)))
        || editorColumnForKey(event).has_value();
}

std::optional<int> WorkspaceViewController::editorColumnForKey(const QKeyEvent& event) const
{
    const std::optional<QString> chord = KeyTranslator::translate(event);
    if (!chord)
        return std::nullopt;
    const auto binding = store.keymap.constFind(*chord);
    if (binding == store.keymap.cend())
        return std::nullopt;
    for (const EditorCommand& command : parseKeymapValue(*binding)) {
        static const QStringList kColumns {QStringLiteral("editor1"), QStringLiteral("editor2"),
            QStringLiteral("editor3"), QStringLiteral("editor4")};
        if (const qsizetype index = kColumns.indexOf(command.name); index >= 0)
            return int(index);
    }
    return std::nullopt;
}

void WorkspaceViewController::setWindowShortcuts(QSet<QKeyCombination> shortcuts)
{
    windowShortcuts = std::move(shortcuts);
}

bool WorkspaceViewController::hasWindowShortcut(QKeyCombination combination) const
{
    if (windowShortcuts.contains(combination))
        return true;
    // Like Qt's shortcut matching: a keypad key also matches the shortcut
    // of the same key without the keypad.
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    return modifiers.testFlag(Qt::KeypadModifier)
        && windowShortcuts.contains(QKeyCombination(modifiers & ~Qt::KeypadModifier, combination.key()));
}

void WorkspaceViewController::keyPressEvent(QKeyEvent* event)
{
    if (const std::optional<int> column = editorColumnForKey(*event)) {
        focusEditor(*column);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WorkspaceViewController::showStatusAs(const QString& text, StatusKind kind)
{
    // While some unsaved text is not on disk every status ends with why and
    // where: a line too long for the window loses its start, never that
    // (a reason too long on its own keeps its own start, StatusTextView).
    const EditJournalMonitor& journals = EditJournalMonitor::instance();
    QString shown = text;
    if (journals.isUnprotected() && text != journals.problem())
        shown = text.isEmpty() ? journals.problem() : text + QStringLiteral(" - ") + journals.problem();
    switch (kind) {
    case StatusKind::plain:
        statusLabel->setText(shown);
        break;
    case StatusKind::notice:
        statusLabel->showNotice(shown);
        break;
    case StatusKind::routine:
        statusLabel->setRoutineText(shown);
        break;
    }
}

void WorkspaceViewController::placeOverlays()
{
    const int panelWidth = int(width() * 0.58);
    quickOpenPanel->setGeometry(
        (width() - panelWidth) / 2, 46, panelWidth, std::min(quickOpenPanel->sizeHint().height(), 310));
    // The "Line:" prompt centres on the active editor, or on the window.
    const QSize prompt = gotoLinePrompt->sizeHint();
    int centre = width() / 2;
    if (CodeEditorView* editor = activeEditor(); editor && editor->isVisible())
        centre = editor->mapTo(this, editor->rect().center()).x();
    gotoLinePrompt->setGeometry(centre - prompt.width() / 2, 46, prompt.width(), prompt.height());
    quickOpenPanel->raise();
    gotoLinePrompt->raise();
}

QString WorkspaceViewController::statusLineText() const
{
    return statusLabel->text();
}

void WorkspaceViewController::updateWindowTitle()
{
    // What task bars and window switchers show: the active file, the project
    // (or the first folder of the tree), then the program.
    QStringList parts;
    if (CodeEditorView* editor = activeEditor(); editor && editor->activeDocument().hasUrl())
        parts << editor->activeDocument().fileName();
    if (const std::optional<QUrl> projectURL = session->currentProjectURL()) {
        parts << QFileInfo(projectURL->toLocalFile()).completeBaseName();
    } else {
        for (const QUrl& root : rootFolderURLs()) {
            const QFileInfo info(standardizedFilePath(root));
            if (info.isDir()) {
                parts << info.fileName();
                break;
            }
        }
    }
    parts << QStringLiteral("Tollvera Code");
    const QString title = parts.join(QStringLiteral(" \u2014 "));
    if (QWidget* top = window(); top && top != this) {
        if (top->windowTitle() == title)
            return;
        top->setWindowTitle(title);
    }
    emit windowTitleShouldChange(title);
}

void WorkspaceViewController::updateTitlePath()
{
    updateWindowTitle();
    if (!store.showPathInTitleBar) {
        emit titlePathShouldChange(std::nullopt);
        return;
    }
    CodeEditorView* editor = activeEditor();
    if (!editor || !editor->activeDocument().hasUrl()) {
        emit titlePathShouldChange(std::nullopt);
        return;
    }
    QString path = standardizedFilePath(editor->activeDocument().url());
    const QString home = QDir::homePath();
    if (path == home || path.startsWith(home + QLatin1Char('/')))
        path = QLatin1Char('~') + path.mid(home.size());
    emit titlePathShouldChange(path);
}

void WorkspaceViewController::connectParts()
{
    // The active editor's own status again, after the columns were laid out.
    connect(columns, &WorkspaceEditorColumns::statusMessage, this,
        [this](const QString& text) { showStatusAs(text, StatusKind::routine); });
    // Escape in an editor hides the find bar while it shows.
    connect(columns, &WorkspaceEditorColumns::editorAdded, findBarView,
        [this](CodeEditorView* editor) { findBarView->hideOnEscapeIn(editor->textView()); });
    connect(
        columns, &WorkspaceEditorColumns::columnDividerMoved, this, &WorkspaceViewController::persistLayout);
    connect(columns, &WorkspaceEditorColumns::terminalStateDidChange, session,
        &WorkspaceProjectSession::scheduleProjectAutoSave);
    connect(session, &WorkspaceProjectSession::statusMessage, this, &WorkspaceViewController::showStatus);
    // A journal write that fails is told at once, with its cause and folder
    // (and stays, see showStatus); so is its recovery.
    connect(&EditJournalMonitor::instance(), &EditJournalMonitor::protectionChanged, this, [this] {
        const EditJournalMonitor& journals = EditJournalMonitor::instance();
        if (journals.isUnprotected())
            showStatus(journals.problem());
        else
            showStatusAs(QStringLiteral("Unsaved edits are protected again"), StatusKind::notice);
    });
    connect(session, &WorkspaceProjectSession::currentProjectDidChange, this, [this] {
        updateWindowTitle();
        emit currentProjectDidChange();
    });
    connect(search, &WorkspaceProjectSearch::statusMessage, this, &WorkspaceViewController::showStatus);
    connect(search, &WorkspaceProjectSearch::fileIndexDidChange, this, [this] {
        // The old list (every path, case-folded) is freed on a worker.
        workers::releaseOnWorker(
            quickOpenPanel->setPreparedFiles(search->quickOpenFiles()), workers::FreedPages::kept);
        quickOpenPanel->filterFiles();
    });
}

void WorkspaceViewController::installObservers()
{
    const QPointer<WorkspaceViewController> self(this);
    debugger->outputHandler = [self](const QString& text) {
        if (self)
            self->printToActiveTerminal(text);
    };
    // A dragged sidebar divider keeps the columns' width: the window grows
    // or shrinks with it.
    connect(rootSplit, &QSplitter::splitterMoved, this, [this] {
        snapWindowAfterSidebarResize();
        persistLayout();
        // A window that could not grow shows the columns that still fit.
        viewDidLayout();
    });
    // Coming back to the application checks every pane's files for outside
    // changes; leaving it autosaves the active file when the settings ask.
    applicationWasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool wasActive = std::exchange(applicationWasActive, state == Qt::ApplicationActive);
        if (state == Qt::ApplicationActive) {
            columns->checkFilesChangedOnDisk();
        } else if (wasActive && store.autoSaveOnFocusLoss && !QApplication::activeModalWidget()) {
            // Leaving the active state, whichever state comes next. A dialog
            // of the application is no leaving, though the window system
            // may say so (a native panel is another program's window, and a
            // window manager slow to focus the dialog leaves none active).
            if (CodeEditorView* editor = activeEditor())
                editor->saving().autosaveActiveDocument();
        }
    });
    startSettingsWatchers();
}

void WorkspaceViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!didRestoreSavedWorkspaceLayout) {
        restoreSavedWorkspaceLayout();
        didRestoreSavedWorkspaceLayout = true;
        upgradeSettingsFileAndReloadTabs();
    }
    updateTitlePath();
    persistsLayout = true;
    session->allowScheduledAutoSaves();
    columns->layoutEditorColumns(true, 0, true);
    columns->applyTerminalDividerPositions(true);
    if (CodeEditorView* editor = activeEditor())
        editor->textView()->setFocus();
    const QPointer<WorkspaceViewController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->columns->layoutEditorColumns(true, 0, true);
    });
}

void WorkspaceViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    viewDidLayout();
    placeOverlays();
}

void WorkspaceViewController::viewDidLayout()
{
    updateToolbarLeadingInset();
    columns->layoutEditorColumns(false, 0, true);
    columns->applyTerminalDividerPositions(false);
}

void WorkspaceViewController::updateToolbarLeadingInset()
{
    // The window manager draws the title-bar buttons outside the window's
    // content, so nothing ever overlaps the first button: the left inset
    // stays at its default.
    constexpr int kLeadingInset = 10;
    QLayout* row = toolbarRow->layout();
    QMargins margins = row->contentsMargins();
    if (margins.left() == kLeadingInset)
        return;
    margins.setLeft(kLeadingInset);
    row->setContentsMargins(margins);
}

int WorkspaceViewController::growWindowBottom(int delta)
{
    QWidget* top = window();
    if (delta == 0 || !top || top == this)
        return 0;
    QRect frame = top->geometry();
    int height = std::max(frame.height() + delta, top->minimumHeight());
    if (delta > 0) {
        // A window never grows past the bottom of its screen's work area:
        // the editors give up what is missing there.
        if (const QRect available = frameWorkArea(*top); !available.isEmpty()) {
            const int bottomBorder = top->frameGeometry().bottom() - frame.bottom();
            const int room = available.bottom() - (frame.bottom() + bottomBorder);
            height = std::min(height, frame.height() + std::max(room, 0));
        }
    }
    const int moved = height - frame.height();
    if (moved == 0)
        return 0;
    frame.setHeight(height);
    top->setGeometry(frame);
    return moved;
}

void WorkspaceViewController::applyReloadedPreferences(bool layoutChanged)
{
    if (layoutChanged) {
        columns->recordTerminalDividerPositions();
        columns->ensureEditorColumns();
    }
    const EditorTheme& theme = store.theme;
    paintBackground(this, theme.background);
    paintBackground(columns, theme.background);
    paintBackground(sidebar, theme.sidebarBackground);
    paintBackground(statusBar, theme.panelBackground);
    statusLabel->setTextColor(theme.gutter);
    toolbarRow->rebuildToolbar(store);
    findBarView->applyTheme(store);
    quickOpenPanel->applyTheme(store);
    gotoLinePrompt->applyTheme(store);
    projectTreeController->applyTheme(store);
    columns->applyPreferences();
    if (layoutChanged)
        columns->layoutEditorColumns(true, 0, true);
    updateTitlePath();
    update();
}
