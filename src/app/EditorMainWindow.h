// The program's main window for now: one editor pane with its tabs under a
// File menu, a find bar and a "Line:" prompt around it, and a status line
// showing what the pane reports. It stands in for the workspace as the
// pane's delegate until the workspace exists.
#pragma once

#include "editor/CodeEditorViewDelegate.h"
#include "editor/FindOperations.h"

#include <QMainWindow>
#include <QStringList>

class CodeEditorView;
class FindBar;
class FolderWordIndex;
class GotoLineBar;
class PreferencesStore;
class QLabel;

class EditorMainWindow : public QMainWindow, public CodeEditorViewDelegate
{
    Q_OBJECT

public:
    explicit EditorMainWindow(PreferencesStore& preferences, QWidget* parent = nullptr);
    ~EditorMainWindow() override;

    CodeEditorView* editor() const { return editorView; }
    // Opens each path (relative ones from the current folder) as a tab.
    void openPaths(const QStringList& paths);
    QString statusLineText() const;
    FindBar* findBar() const { return findBarView; }
    GotoLineBar* gotoLineBar() const { return gotoLineView; }
    FolderWordIndex* wordIndex() const { return folderWordIndex; }

    // CodeEditorViewDelegate
    void editorDidBecomeActive(CodeEditorView* editor) override;
    void editorStatusDidChange(CodeEditorView* editor, const QString& text) override;
    CodeEditorView* activeEditor() override;
    std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) override;
    bool isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document) override;
    WordCounts completionWords(const QString& languageId) override;
    void openFile(const QUrl& url) override;
    void findAgain() override;
    void showFindBar(FindBarMode mode) override;
    void showGotoLine() override;
    void newViewOfFile() override { }
    void toggleTree() override { }
    void focusEditor(int index) override;
    void moveActiveTabToEditor(CodeEditorView*, int) override { }
    void refreshTree() override { }
    void newTerminalTab() override { }
    void closeWindow() override { close(); }
    void closeAllFiles() override;

private:
    void buildMenus();
    void updateTitle();
    void openWithPanel();
    void showStatus(const QString& text);
    void indexFoldersOfOpenFiles();

    // Find bar and "Line:" prompt (EditorMainWindowFind.cpp).
    void findBarFindNext();
    void findBarReplaceNext();
    void findBarReplaceAll();
    void hideFindBar();
    void reportFindResult(FindResult result, const QString& query);
    void goToLine(qint64 line);
    void hideGotoLine();

    PreferencesStore& preferences;
    CodeEditorView* editorView;
    QLabel* statusLabel;
    FindBar* findBarView;
    GotoLineBar* gotoLineView;
    FolderWordIndex* folderWordIndex;
};
