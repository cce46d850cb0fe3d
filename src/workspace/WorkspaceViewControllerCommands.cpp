// What the user asks of one window: opening files, folders and projects
// handed to it, creating files, the settings and mode files, a second view
// of the active file, focusing or moving between editor columns, and the
// terminal row and the debugger.
#include "workspace/WorkspaceViewController.h"

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "highlighting/LexicalHighlighter.h"
#include "settings/LanguageMode.h"
#include "settings/PreferencesStore.h"
#include "settings/SettingsFileUpgrade.h"
#include "settings/UserDefaults.h"
#include "terminal/LLDBService.h"
#include "terminal/TerminalGridView.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalViewController.h"
#include "text/NativeFileNames.h"
#include "workspace/ProjectSearch.h"
#include "workspace/RecentItems.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Takes the last path component of the URL's local path and passes it through displayFileName, so
// status messages name the file and not its folder.
QString shownFileName(const QUrl& url)
{
    return displayFileName(QFileInfo(url.toLocalFile()).fileName());
}

} // namespace

void WorkspaceViewController::openFile(const QUrl& chosen)
{
    openFileInActiveEditor(chosen);
}

// Returns false when there is no active editor or the pane could not open the file; the caller
// gets the same answer whether or not the URL was redirected.
bool WorkspaceViewController::openFileInActiveEditor(const QUrl& chosen)
{
    // A search result's link to a file whose name is not UTF-8 opens that
    // file itself.
    const std::optional<QString> linked = projectsearch::searchResultLinkTarget(chosen.toLocalFile());
    // When the path is not a search-result link, the URL chosen is used unchanged.
    const QUrl url = linked ? QUrl::fromLocalFile(*linked) : chosen;
    CodeEditorView* editor = activeEditor();
    // The autosave runs before the pane switches files, so edits to the document being left are
    // saved even when the new file then fails to open.
    if (editor && store.autoSaveOnFocusLoss)
        editor->saving().autosaveActiveDocument();
    // A file that could not be read leaves the pane's "Could not open"
    // message, with the system's reason, on the status line.
    const bool opened = editor && editor->openFile(url);
    // Only a successful open writes a status, so a failure keeps the pane's own message.
    if (opened)
        showStatus(QStringLiteral("Opened ") + shownFileName(url));
    return opened;
}

bool WorkspaceViewController::openFileAndFocus(const QUrl& url)
{
    // The focus below moves whenever an editor exists, even if the open failed, so the caret is
    // still in the editor that tried.
    const bool opened = openFileInActiveEditor(url);
    // A command that brings up a file is followed by typing into it, even
    // when the keys went to a terminal or the tree before.
    if (CodeEditorView* editor = activeEditor())
        editor->textView()->setFocus(Qt::OtherFocusReason);
    return opened;
}

void WorkspaceViewController::openProjectChoosingWindow(const QUrl& url)
{
    // With a callback set, the callback decides which window takes the project; without one, this
    // window's session opens it.
    if (openProjectInWindow)
        openProjectInWindow(url, this);
    else
        session->openProjectFile(url);
}

void WorkspaceViewController::openURLs(const QList<QUrl>& urls)
{
    // The order of the checks matters: a project file goes to a window before existence is tested,
    // a missing path still goes to the pane so its reason is shown, and only an existing plain
    // file is recorded in the recent files list.
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (isProjectFileURL(url)) {
            openProjectChoosingWindow(url);
        } else if (!info.exists()) {
            openFile(url);
        } else if (info.isDir()) {
            // The current root count as the index appends the folder after the existing roots.
            addRootFolders({url}, int(rootFolderURLs().size()));
        } else {
            addRecentURL(url, recentFilesKey());
            openFile(url);
        }
    }
}

// Returns nullopt when the dialog is cancelled or the window or dialog was destroyed while it ran,
// otherwise the selected URLs, which may be empty; the dialog is deleted here once its selection
// has been read.
std::optional<QList<QUrl>> WorkspaceViewController::runFileDialog(QFileDialog* dialog)
{
    // The window, and the dialog with it, may go away while the dialog runs;
    // then nothing more happens.
    const QPointer<QFileDialog> guard(dialog);
    const QPointer<WorkspaceViewController> self(this);
    // exec runs a nested event loop, so anything, including this view, may be deleted before it
    // returns.
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!guard || !self)
        return std::nullopt;
    // The selection is read before the dialog is deleted, since it is gone afterwards.
    const QList<QUrl> urls = guard->selectedUrls();
    delete guard.data();
    if (!accepted)
        return std::nullopt;
    return urls;
}

void WorkspaceViewController::showOpenProjectPanel()
{
    auto* dialog = new QFileDialog(this, tr("Open Project"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({tr("Tollvera Code projects (*.tollveracode)"), tr("All files (*)")});
    const std::optional<QList<QUrl>> urls = runFileDialog(dialog);
    if (!urls || urls->isEmpty())
        return;
    // Only the first selected file is used; a project opens in one window.
    openProjectChoosingWindow(urls->constFirst());
}

void WorkspaceViewController::showSaveProjectPanel()
{
    auto* dialog = new QFileDialog(this, tr("Save Project"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(QStringLiteral("project.tollveracode"));
    const std::optional<QList<QUrl>> urls = runFileDialog(dialog);
    if (!urls || urls->isEmpty())
        return;
    // The session writes the project to the chosen path.
    session->saveProjectAs(urls->constFirst());
}

void WorkspaceViewController::openFileAction()
{
    auto* dialog = new QFileDialog(this, tr("Open"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // An accepted dialog with no selection reaches openFilesChosen with an empty list, which does
    // nothing.
    if (const std::optional<QList<QUrl>> urls = runFileDialog(dialog))
        openFilesChosen(*urls);
}

void WorkspaceViewController::openFilesChosen(const QList<QUrl>& urls)
{
    // Each URL is opened in the active editor in turn, so with several choices the last one ends
    // up shown.
    for (const QUrl& url : urls) {
        // A project file chosen here opens as text.
        if (!isProjectFileURL(url))
            addRecentURL(url, recentFilesKey());
        openFile(url);
    }
}

void WorkspaceViewController::openFolderAction()
{
    auto* dialog = new QFileDialog(this, tr("Open Folder"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (const std::optional<QList<QUrl>> urls = runFileDialog(dialog))
        openFoldersChosen(*urls);
}

void WorkspaceViewController::openFoldersChosen(const QList<QUrl>& urls)
{
    // Folders chosen together are appended after the existing roots in the order the dialog
    // returned them.
    if (!urls.isEmpty())
        addRootFolders(urls, int(rootFolderURLs().size()));
}

void WorkspaceViewController::newFile(const std::optional<QUrl>& folder)
{
    // An explicit folder wins; otherwise the tree's selected folder, and with neither the dialog
    // starts wherever it defaults to.
    const std::optional<QUrl> directory = folder ? folder : selectedTreeDirectory();
    auto* dialog = new QFileDialog(this, QStringLiteral("New File"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setLabelText(QFileDialog::LookIn,
        directory ? QStringLiteral("Create a new document in ") + directory->toLocalFile()
                  : QStringLiteral("Create a new document"));
    if (directory)
        dialog->setDirectory(directory->toLocalFile());
    dialog->selectFile(QStringLiteral("untitled"));
    const std::optional<QList<QUrl>> urls = runFileDialog(dialog);
    if (!urls || urls->isEmpty())
        return;
    // Only the first name is used; createFile does the creating, not the dialog.
    createFile(urls->constFirst());
}

void WorkspaceViewController::createFile(const QUrl& url)
{
    // Exclusive creation, by the name's own bytes (a folder listed from disk
    // may have a name that is not UTF-8): an existing file, or one that
    // appears meanwhile, is never truncated.
    const int descriptor = ::open(
        nativeFileName(url.toLocalFile()).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // On failure nothing is opened; EEXIST gets its own message, and every other errno gets the
    // generic one.
    if (descriptor < 0) {
        showStatus((errno == EEXIST ? QStringLiteral("File already exists: ")
                                    : QStringLiteral("Could not create file: "))
            + displayFileName(shownFileName(url)));
        return;
    }
    ::close(descriptor);
    revealInTree(url);
    // The index is rebuilt after the file exists, so quick open can list it.
    search->rebuildFileIndex();
    openFile(url);
    // The new file is there to be written: the caret goes into it.
    if (CodeEditorView* editor = activeEditor())
        editor->textView()->setFocus(Qt::OtherFocusReason);
    showStatus(QStringLiteral("Created ") + displayFileName(shownFileName(url)));
}

void WorkspaceViewController::openSettings()
{
    const QString path = PreferencesStore::settingsFileURL();
    // Nothing is opened when the settings file cannot be made ready; the reason goes to the status
    // line.
    const SettingsFileResult ensured = ensureSettingsFile(path);
    if (!ensured.ok()) {
        showStatus(QStringLiteral("Could not open Settings: ") + ensured.error);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const std::set<QString> paths {standardizedFilePath(url)};
    // A tab already holding the settings file is reloaded from disk first, so it shows what
    // ensureSettingsFile left there and not an older copy.
    columns->reloadFromDisk(paths);
    if (openFileAndFocus(url))
        showStatus(QStringLiteral("Opened Settings"));
}

void WorkspaceViewController::openModeFile(const QString& modeID)
{
    QUrl url;
    try {
        // Any failure in ensureModeFile arrives as an exception, and its message is shown in place
        // of opening.
        url = ensureModeFile(modeID);
    } catch (const std::exception& error) {
        showStatus(QStringLiteral("Could not open mode: ") + QString::fromUtf8(error.what()));
        return;
    }
    if (openFileAndFocus(url))
        showStatus(
            QStringLiteral("Opened ") + LanguageMode::displayNameForID(modeID) + QStringLiteral(" Mode"));
}

// Returns the user's copy of a mode file, first copying the bundled file when no copy exists yet;
// an existing copy is returned untouched, so edits to it survive. For example, an id of "rust"
// gives "rust.cson" in the modes folder.
QUrl WorkspaceViewController::ensureModeFile(const QString& modeID)
{
    // Mode ids name files: one that could leave the modes folder is refused.
    if (modeID.isEmpty() || modeID.contains(QLatin1Char('/')) || modeID.startsWith(QLatin1Char('.')))
        throw WorkspaceError::missingBundledLanguageMode(modeID);
    const QString folder = PreferencesStore::modesDirectoryURL();
    // mkpath succeeds when the folder already exists, so this fails only when it cannot be
    // created.
    if (!QDir().mkpath(folder))
        throw WorkspaceError(("Could not create the folder " + folder).toStdString());
    const QString path = QDir(folder).filePath(modeID + QStringLiteral(".cson"));
    if (QFileInfo::exists(path))
        return QUrl::fromLocalFile(path);
    const std::optional<QString> bundled = PreferencesStore::bundledLanguageModeURL(modeID);
    // With neither a user copy nor a bundled file, the id counts as unknown.
    if (!bundled)
        throw WorkspaceError::missingBundledLanguageMode(modeID);
    QFile source(*bundled);
    if (!source.open(QIODevice::ReadOnly))
        throw WorkspaceError(source.errorString().toStdString());
    const QByteArray text = source.readAll();
    QSaveFile target(path);
    // A short write counts as a failure like any other, and commit is reached only after the whole
    // text was written, so a failed copy leaves no half-written mode file.
    if (!target.open(QIODevice::WriteOnly) || target.write(text) != text.size() || !target.commit())
        throw WorkspaceError(target.errorString().toStdString());
    return QUrl::fromLocalFile(path);
}

std::pair<std::optional<QString>, std::optional<QString>> WorkspaceViewController::activeLanguageModeIDs()
{
    CodeEditorView* editor = activeEditor();
    // With no editor, or a pristine untitled tab, there is no mode to report, so both ids are
    // empty.
    if (!editor || isPristineUntitledTab(editor->activeTab()))
        return {std::nullopt, std::nullopt};
    // The first id is the language the pane is using and the second the document's override, which
    // may be absent.
    return {editor->language().id, editor->activeDocument().languageOverrideID()};
}

void WorkspaceViewController::saveAction()
{
    if (CodeEditorView* editor = activeEditor())
        editor->saving().saveFile();
}

void WorkspaceViewController::newViewOfFile()
{
    const std::vector<CodeEditorView*>& editorPanes = columns->editors();
    CodeEditorView* editor = activeEditor();
    // The active editor must be one of the columns' panes, or there is no column to search beside
    // it.
    if (!editor || std::find(editorPanes.begin(), editorPanes.end(), editor) == editorPanes.end())
        return;
    const EditorTab& tab = editor->activeTab();
    // A document without a URL, or a search-results tab, cannot be reopened by path in another
    // pane.
    if (!tab.document()->hasUrl() || tab.isSearchResults) {
        showStatus(QStringLiteral("No file to view in another editor"));
        return;
    }
    const QUrl url = tab.document()->url();
    // Columns laid out but not shown do not count, and neither do visible columns beyond the panes
    // that exist.
    int shown = std::min(columns->visibleEditorCount(), int(editorPanes.size()));
    if (shown < 2) {
        // With only one pane, or a limit below 2, a second column can never appear, so the window
        // is not widened.
        if (store.maxEditors < 2 || editorPanes.size() < 2) {
            showStatus(QStringLiteral("New View needs editor.maxEditors of at least 2"));
            return;
        }
        // When this view is itself the window, there is no outer window to widen.
        if (!window() || window() == this)
            return;
        if (!widenWindowForEditorColumns(2)) {
            showStatus(QStringLiteral("New View needs room for a second editor column"));
            return;
        }
        // Widening may still leave one column, for example when the screen caps the width, so the
        // count is taken again.
        shown = std::min(columns->visibleEditorCount(), int(editorPanes.size()));
        if (shown < 2) {
            showStatus(QStringLiteral("Could not show a second editor column"));
            return;
        }
    }
    // The active pane's column index; it was found in the list above, so it lies within the list.
    const int active
        = int(std::find(editorPanes.begin(), editorPanes.end(), activeEditor()) - editorPanes.begin());
    std::optional<int> target;
    // The first column in the focus history that is shown and not active gets the file.
    for (int index : columns->editorFocusHistory()) {
        if (index != active && index < shown) {
            target = index;
            break;
        }
    }
    // Without such a history entry, the lowest shown index other than the active one is used: with
    // 3 shown and column 0 active that is 1, with column 1 active it is 0.
    for (int index = 0; !target && index < shown; ++index) {
        if (index != active)
            target = index;
    }
    // target is always set here: with at least two shown columns, one index below shown differs
    // from the active one.
    CodeEditorView* targetEditor = editorPanes[size_t(*target)];
    targetEditor->openFile(url);
    targetEditor->textView()->setFocus();
    // Columns are numbered from 1 for the user, so index 1 reads "editor 2".
    showStatus(QStringLiteral("Viewing ") + shownFileName(url) + QStringLiteral(" in editor ")
        + QString::number(*target + 1));
}

void WorkspaceViewController::focusEditor(int index)
{
    columns->focusEditor(index);
}

void WorkspaceViewController::openDroppedURLs(const QList<QUrl>& urls, int rootIndex)
{
    // Dropped items go in at the drop position one after another, so they keep the order in which
    // they were dropped.
    int insertion = rootIndex;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        // Paths that no longer exist are skipped silently, unlike openURLs.
        if (!info.exists())
            continue;
        if (isProjectFileURL(url)) {
            openProjectChoosingWindow(url);
            continue;
        }
        const qsizetype before = rootFolderURLs().size();
        addRootFolders({url}, insertion);
        // insertion moves on only when the root list grew: if folders A and B are dropped at 1 and
        // A was already a root, B goes to 1, not 2.
        if (rootFolderURLs().size() > before)
            ++insertion;
        // A dropped file is also opened in the active editor.
        if (!info.isDir())
            openFile(url);
    }
}

void WorkspaceViewController::emojiAction()
{
    // Linux has no system character palette; the desktop's character map
    // application stands in when one is installed.
    for (const char* program : {"gnome-characters", "kcharselect", "gucharmap"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return;
    }
    QApplication::beep();
}

// ---- Terminal commands ----

void WorkspaceViewController::printToActiveTerminal(const QString& text)
{
    TerminalViewController* terminal = columns->activeTerminalController();
    // Without a terminal column or a running session the text is dropped.
    if (!terminal || !terminal->activeSession())
        return;
    QString lines = text;
    // Existing CRLF pairs become LF first, so the next step does not double them: "a\r\nb" gives
    // "a\r\nb", not "a\r\r\nb".
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A terminal's LF only moves down a line; the CR before it returns to column 0.
    lines.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    terminal->activeSession()->emulator.feedText(lines);
    if (TerminalGridView* grid = terminal->gridView())
        grid->update();
}

void WorkspaceViewController::toggleTerminal()
{
    // Read before the row changes, since hiding the terminals can take the focus away from them.
    const bool focusWasInTerminal = columns->focusedTerminalController() != nullptr;
    if (columns->terminalsVisible()) {
        // The layout is saved while the terminals are still shown, so their divider positions are
        // recorded before they hide.
        persistLayout();
        columns->setTerminalsVisible(false);
    } else {
        columns->setTerminalsVisible(true);
    }
    const bool terminalVisible = columns->terminalsVisible();
    columns->updateTerminalVisibility();
    if (terminalVisible)
        columns->startVisibleTerminalSessions();
    // The stored flag is written only for a window that keeps its layout.
    if (persistsLayout)
        UserDefaults::standard().setValue(
            QStringLiteral("TollveraCode.Workspace.terminalVisible"), terminalVisible);
    columns->applyTerminalDividerPositions(true);
    // The keyboard follows: into the active column's terminal when it is
    // shown, back to that column's editor when the terminal it was in hides.
    const int activeColumn = columns->activeEditorIndex();
    if (terminalVisible)
        columns->focusTerminal(std::min(activeColumn,
            std::max(std::min(int(columns->terminalControllers().size()), columns->visibleEditorCount()), 1)
                - 1));
    else if (focusWasInTerminal)
        focusEditor(activeColumn);
}

void WorkspaceViewController::newTerminalTab()
{
    // The row is shown first so that a terminal controller exists to take the tab.
    if (!columns->terminalsVisible())
        toggleTerminal();
    TerminalViewController* terminal = columns->focusedTerminalController();
    // With no terminal focused, the active column's terminal takes the tab.
    if (!terminal)
        terminal = columns->activeTerminalController();
    if (terminal)
        terminal->newTab();
}

void WorkspaceViewController::startLLDB()
{
    if (!columns->terminalsVisible())
        toggleTerminal();
    std::optional<QString> target;
    // The active document's local path becomes the debug target; without a document path the
    // debugger starts with none.
    if (CodeEditorView* editor = activeEditor(); editor && editor->activeDocument().hasUrl())
        target = editor->activeDocument().url().toLocalFile();
    debugger->start(target);
}
