// The program's main window; see EditorMainWindow.h.
#include "app/EditorMainWindow.h"

#include "app/FindBar.h"
#include "app/FolderWordIndex.h"
#include "app/GotoLineBar.h"
#include "commands/KeyTranslator.h"
#include "commands/PaneKeyDispatcher.h"
#include "editor/CodeEditorView.h"
#include "editor/EditorDocument.h"
#include "editor/TempFolder.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>

namespace
{

// A project search's results file, as the search names it in the private
// temporary folder; it opens as a results tab whose lines lead to the matches.
bool isSearchResultsFile(const QUrl& url)
{
    // The pattern is anchored at both ends, so only the whole name "find-results-", one or more
    // digits, then ".txt" matches; being static, it is compiled once for all calls.
    static const QRegularExpression name(QStringLiteral("^find-results-[0-9]+\\.txt$"));
    // A URL that is not a local file, or a file with any other name, is turned down before the
    // file system is consulted.
    if (!url.isLocalFile() || !name.match(url.fileName()).hasMatch())
        return false;
    // With no private temporary folder there is nothing to compare against, so no file counts as
    // search results; the canonical paths resolve symbolic links before the folders are compared.
    const std::optional<QString> folder = tempfolder::privateTemporaryFolder();
    return folder
        && QFileInfo(url.toLocalFile()).absoluteDir().canonicalPath() == QDir(*folder).canonicalPath();
}

} // namespace

// Every child widget is parented to this window, so Qt deletes them along with it.
EditorMainWindow::EditorMainWindow(PreferencesStore& store, QWidget* parent)
    : QMainWindow(parent)
    , preferences(store)
    , editorView(new CodeEditorView(store, false, this))
    , statusLabel(new QLabel(this))
    , findBarView(new FindBar(this))
    , gotoLineView(new GotoLineBar(this))
    , folderWordIndex(new FolderWordIndex(this))
{
    setWindowTitle(QStringLiteral("Tollvera Code"));
    resize(1280, 820);
    setMinimumSize(860, 560);
    // The window answers the editor's callbacks: status changes, activation, open-document lookups
    // and completion words.
    editorView->delegate = this;
    installCommandDispatcher(*editorView);
    // The "Line:" prompt above the pane, the find bar below it; both hidden
    // until asked for.
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(gotoLineView);
    // Stretch 1 gives the editor all spare height, so the two bars keep only their own size.
    column->addWidget(editorView, 1);
    column->addWidget(findBarView);
    gotoLineView->hide();
    findBarView->hide();
    setCentralWidget(central);
    connect(findBarView, &FindBar::findNextRequested, this, &EditorMainWindow::findBarFindNext);
    connect(findBarView, &FindBar::replaceNextRequested, this, &EditorMainWindow::findBarReplaceNext);
    connect(findBarView, &FindBar::replaceAllRequested, this, &EditorMainWindow::findBarReplaceAll);
    connect(findBarView, &FindBar::hideRequested, this, &EditorMainWindow::hideFindBar);
    connect(gotoLineView, &GotoLineBar::goToLineRequested, this, &EditorMainWindow::goToLine);
    connect(gotoLineView, &GotoLineBar::hideRequested, this, &EditorMainWindow::hideGotoLine);
    statusBar()->addWidget(statusLabel, 1);
    statusBar()->setSizeGripEnabled(false);
    // No status callback has fired yet, so the label starts with the editor's current text.
    statusLabel->setText(editorView->statusText);
    buildMenus();
    // Typing goes straight into the text once the window is shown.
    editorView->textView->setFocus();
}

EditorMainWindow::~EditorMainWindow()
{
    // Child widgets are deleted after this body runs, so clearing the delegate stops the editor
    // from calling back into a window that is being torn down.
    editorView->delegate = nullptr;
}

void EditorMainWindow::closeAllFiles()
{
    editorView->closeAllTabs();
}

void EditorMainWindow::buildMenus()
{
    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("Open..."), this, &EditorMainWindow::openWithPanel);
    open->setShortcut(QKeySequence::Open);
    QAction* save = file->addAction(tr("Save"), this, [this] { editorView->saveFile(); });
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    QAction* saveAs = file->addAction(tr("Save As..."), this, [this] { editorView->saveFileAs(); });
    saveAs->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    // The tab to close is read from activeTabIndex at the moment of the click, not when the menu
    // is built.
    file->addAction(tr("Close File"), this, [this] { editorView->closeTab(editorView->activeTabIndex); });
    file->addAction(tr("Close All"), this, [this] { editorView->closeAllTabs(); });
    file->addSeparator();
    // Quit closes this window through QWidget::close, so it goes through the window's normal close
    // handling.
    QAction* quit = file->addAction(tr("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Shortcuts from the key bindings, so the menu shows what the keys do.
    QMenu* edit = menuBar()->addMenu(tr("&Edit"));
    // An item gets a shortcut only when the preferences hold a binding for its command; otherwise
    // it has none. The binding is read when the menu is built.
    const auto addBoundItem = [this, edit](const QString& title, const QString& command, auto slot) {
        QAction* action = edit->addAction(title, this, slot);
        if (const std::optional<QString> chord = preferences.keyBindingForCommand(command))
            action->setShortcut(KeyTranslator::menuKeySequence(*chord));
    };
    addBoundItem(QStringLiteral("Find"), QStringLiteral("find"), [this] { showFindBar(FindBarMode::find); });
    addBoundItem(QStringLiteral("Find Again"), QStringLiteral("findAgain"), [this] { findAgain(); });
    addBoundItem(QStringLiteral("Replace"), QStringLiteral("replace"),
        [this] { showFindBar(FindBarMode::findReplace); });
    addBoundItem(QStringLiteral("Go to Line"), QStringLiteral("goto"), [this] { showGotoLine(); });

    // "Automatic" or one mode for the active document, rebuilt on opening so
    // that it lists the modes loaded now and checks the current choice.
    QMenu* language = menuBar()->addMenu(tr("&Language Mode"));
    // The menu is cleared and refilled each time, and the entry whose id equals the document's
    // override is checked; with no override, the nullopt of "Automatic" matches.
    const auto fillLanguageMenu = [this, language] {
        language->clear();
        const std::optional<QString> current = editorView->activeDocument().languageOverrideID;
        // Each action's lambda holds its own copy of the id, so it still sets the right mode after
        // the loop has moved on.
        const auto addChoice = [&](const QString& title, const std::optional<QString>& id) {
            QAction* action = language->addAction(
                title, this, [this, id] { editorView->setActiveDocumentLanguageMode(id); });
            action->setCheckable(true);
            action->setChecked(current == id);
        };
        addChoice(QStringLiteral("Automatic"), std::nullopt);
        language->addSeparator();
        // Plain text is always listed first, followed by the loaded modes in preference order.
        addChoice(LanguageMode::plainText().name, LanguageMode::plainText().id);
        for (const LanguageMode& mode : preferences.languageModes)
            addChoice(mode.name, mode.id);
    };
    // The menu is filled once here so it is not empty before it is first shown.
    fillLanguageMenu();
    connect(language, &QMenu::aboutToShow, this, fillLanguageMenu);
}

// Relative paths are resolved against the process's current directory; an empty list opens
// nothing.
void EditorMainWindow::openPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        openFile(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void EditorMainWindow::openWithPanel()
{
    // Cancelling returns an empty list, which opens nothing.
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("Open"), QDir::currentPath());
    openPaths(paths);
}

void EditorMainWindow::showStatus(const QString& text)
{
    statusLabel->setText(text);
}

QString EditorMainWindow::statusLineText() const
{
    return statusLabel->text();
}

// The path goes in the title only when the document has a file and the preference asks for it, for
// example "/tmp/a.txt - Tollvera Code"; untitled documents show the bare name.
void EditorMainWindow::updateTitle()
{
    const EditorDocument& document = editorView->activeDocument();
    if (document.hasUrl() && preferences.showPathInTitleBar)
        setWindowTitle(
            QDir::toNativeSeparators(document.url().toLocalFile()) + QStringLiteral(" - Tollvera Code"));
    else
        setWindowTitle(QStringLiteral("Tollvera Code"));
}

void EditorMainWindow::editorDidBecomeActive(CodeEditorView* editor)
{
    statusLabel->setText(editor->statusText);
    updateTitle();
}

// Which editor sent the change does not matter, because this window holds only one.
void EditorMainWindow::editorStatusDidChange(CodeEditorView*, const QString& text)
{
    statusLabel->setText(text);
    updateTitle();
}

CodeEditorView* EditorMainWindow::activeEditor()
{
    return editorView;
}

// Tabs are checked in order and the first one showing the same file wins; without a match, for
// example for an untitled URL, the result is null.
std::shared_ptr<EditorDocument> EditorMainWindow::findOpenDocument(const QUrl& url)
{
    for (const auto& tab : editorView->tabs) {
        if (isSameFileURL(tab->document->url(), url))
            return tab->document;
    }
    return nullptr;
}

// The tabs showing this document are counted, and the answer is true from two upward: one tab
// gives 1 and false, while a second view gives 2 and true.
bool EditorMainWindow::isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document)
{
    int count = 0;
    for (const auto& tab : editor->tabs)
        count += tab->document.get() == document ? 1 : 0;
    return count >= 2;
}

WordCounts EditorMainWindow::completionWords(const QString& languageId)
{
    return folderWordIndex->completionWords(languageId);
}

// One folder is added per tab, so two files in the same folder add it twice; untitled tabs and
// search results tabs are skipped, and with no folders the index is left untouched.
void EditorMainWindow::indexFoldersOfOpenFiles()
{
    QStringList folders;
    for (const auto& tab : editorView->tabs) {
        if (tab->document->hasUrl() && !tab->isSearchResults)
            folders.append(QFileInfo(tab->document->url().toLocalFile()).absolutePath());
    }
    if (folders.isEmpty())
        return;
    // Later modes win an extension two modes claim.
    QHash<QString, QString> languageByExtension;
    for (const LanguageMode& mode : preferences.languageModes) {
        for (const QString& extension : mode.extensions)
            languageByExtension.insert(extension, mode.id);
    }
    // The extension table lets the index tag each file's words with a language id.
    folderWordIndex->indexFolders(folders, languageByExtension);
}

void EditorMainWindow::openFile(const QUrl& url)
{
    // The autosave runs before the open, while the document being left is still the active one.
    if (preferences.autoSaveOnFocusLoss)
        editorView->autosaveActiveDocument();
    if (isSearchResultsFile(url))
        editorView->openSearchResults(url);
    else
        editorView->openFile(url);
    // The "Opened" status appears only if the new file really became the active document; if the
    // open fails, the previous status stays.
    if (isSameFileURL(editorView->activeDocument().url(), url))
        statusLabel->setText(QStringLiteral("Opened ") + url.fileName());
    // The index is rebuilt after every open, so the new file's folder supplies completion words.
    indexFoldersOfOpenFiles();
}

void EditorMainWindow::focusEditor(int index)
{
    // This window has a single pane, so only index 0 moves the focus and any other index does
    // nothing.
    if (index == 0)
        editorView->textView->setFocus();
}
