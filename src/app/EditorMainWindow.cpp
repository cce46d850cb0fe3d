// The program's main window; see EditorMainWindow.h.
#include "app/EditorMainWindow.h"

#include "commands/PaneKeyDispatcher.h"
#include "editor/CodeEditorView.h"
#include "editor/EditorDocument.h"
#include "editor/TollveraTextView.h"
#include "settings/PreferencesStore.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

EditorMainWindow::EditorMainWindow(PreferencesStore& store, QWidget* parent)
    : QMainWindow(parent)
    , preferences(store)
    , editorView(new CodeEditorView(store, false, this))
    , statusLabel(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Tollvera Code"));
    resize(1280, 820);
    setMinimumSize(860, 560);
    editorView->delegate = this;
    installCommandDispatcher(*editorView);
    setCentralWidget(editorView);
    statusBar()->addWidget(statusLabel, 1);
    statusBar()->setSizeGripEnabled(false);
    statusLabel->setText(editorView->statusText);
    buildMenus();
    editorView->textView->setFocus();
}

EditorMainWindow::~EditorMainWindow()
{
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
    file->addAction(tr("Close File"), this, [this] { editorView->closeTab(editorView->activeTabIndex); });
    file->addAction(tr("Close All"), this, [this] { editorView->closeAllTabs(); });
    file->addSeparator();
    QAction* quit = file->addAction(tr("Quit"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // "Automatic" or one mode for the active document, rebuilt on opening so
    // that it lists the modes loaded now and checks the current choice.
    QMenu* language = menuBar()->addMenu(tr("&Language Mode"));
    const auto fillLanguageMenu = [this, language] {
        language->clear();
        const std::optional<QString> current = editorView->activeDocument().languageOverrideID;
        const auto addChoice = [&](const QString& title, const std::optional<QString>& id) {
            QAction* action = language->addAction(
                title, this, [this, id] { editorView->setActiveDocumentLanguageMode(id); });
            action->setCheckable(true);
            action->setChecked(current == id);
        };
        addChoice(QStringLiteral("Automatic"), std::nullopt);
        language->addSeparator();
        addChoice(LanguageMode::plainText().name, LanguageMode::plainText().id);
        for (const LanguageMode& mode : preferences.languageModes)
            addChoice(mode.name, mode.id);
    };
    fillLanguageMenu();
    connect(language, &QMenu::aboutToShow, this, fillLanguageMenu);
}

void EditorMainWindow::openPaths(const QStringList& paths)
{
    for (const QString& path : paths)
        openFile(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

void EditorMainWindow::openWithPanel()
{
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("Open"), QDir::currentPath());
    openPaths(paths);
}

QString EditorMainWindow::statusLineText() const
{
    return statusLabel->text();
}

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

void EditorMainWindow::editorStatusDidChange(CodeEditorView*, const QString& text)
{
    statusLabel->setText(text);
    updateTitle();
}

CodeEditorView* EditorMainWindow::activeEditor()
{
    return editorView;
}

std::shared_ptr<EditorDocument> EditorMainWindow::findOpenDocument(const QUrl& url)
{
    for (const auto& tab : editorView->tabs) {
        if (isSameFileURL(tab->document->url(), url))
            return tab->document;
    }
    return nullptr;
}

bool EditorMainWindow::isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document)
{
    int count = 0;
    for (const auto& tab : editor->tabs)
        count += tab->document.get() == document ? 1 : 0;
    return count >= 2;
}

WordCounts EditorMainWindow::completionWords(const QString&)
{
    return {};
}

void EditorMainWindow::openFile(const QUrl& url)
{
    if (preferences.autoSaveOnFocusLoss)
        editorView->autosaveActiveDocument();
    editorView->openFile(url);
    if (isSameFileURL(editorView->activeDocument().url(), url))
        statusLabel->setText(QStringLiteral("Opened ") + url.fileName());
}

void EditorMainWindow::focusEditor(int index)
{
    if (index == 0)
        editorView->textView->setFocus();
}
