// The program's main window for now: one editor pane with its tabs under a
// File menu, and a status line showing what the pane reports. It stands in
// for the workspace as the pane's delegate until the workspace exists.
#pragma once

#include "editor/CodeEditorViewDelegate.h"

#include <QMainWindow>
#include <QStringList>

class CodeEditorView;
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

    // CodeEditorViewDelegate
    void editorDidBecomeActive(CodeEditorView* editor) override;
    void editorStatusDidChange(CodeEditorView* editor, const QString& text) override;
    CodeEditorView* activeEditor() override;
    std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) override;
    bool isDocumentShownElsewhere(CodeEditorView* editor, const EditorDocument* document) override;
    WordCounts completionWords(const QString& languageId) override;
    void openFile(const QUrl& url) override;
    void findAgain() override { }
    void showFindBar(FindBarMode) override { }
    void showGotoLine() override { }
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

    PreferencesStore& preferences;
    CodeEditorView* editorView;
    QLabel* statusLabel;
};
