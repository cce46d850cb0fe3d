// A stand-in for the workspace (the pane's delegate), an asker that answers
// the pane's questions at once, and a fixture that builds a pane over a
// freshly loaded preferences store with files in a private folder.
#pragma once

#include "editor/document/EditorDocument.h"
#include "editor/git/GitLineDiff.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/CodeEditorViewDelegate.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "support/DocumentEdits.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class FakeEditorDelegate : public CodeEditorViewDelegate
{
public:
    std::vector<CodeEditorView*> editors;
    QStringList statuses;
    // The statuses that came as notices, to be held until read.
    QStringList notices;
    // Status reports per pane: a pane told of a change of the document its
    // active tab shows reports its status once per notice.
    std::map<const CodeEditorView*, int> reports;
    int becameActive = 0;
    QList<QUrl> openedFiles;

    void editorDidBecomeActive(CodeEditorView*) override { ++becameActive; }
    void editorStatusDidChange(CodeEditorView* pane, const QString& text, EditorStatusKind kind) override
    {
        ++reports[pane];
        statuses.append(text);
        if (kind == EditorStatusKind::notice)
            notices.append(text);
    }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }
    CodeEditorView* activeEditor() override { return editors.empty() ? nullptr : editors.front(); }
    std::shared_ptr<EditorDocument> findOpenDocument(const QUrl& url) override
    {
        for (CodeEditorView* editor : editors)
            for (const auto& tab : editor->tabs())
                if (isSameFileURL(tab->document()->url(), url))
                    return tab->document();
        return nullptr;
    }
    bool isDocumentShownElsewhere(CodeEditorView* asking, const EditorDocument* document) override
    {
        int own = 0;
        int other = 0;
        for (CodeEditorView* editor : editors)
            for (const auto& tab : editor->tabs())
                if (tab->document().get() == document)
                    ++(editor == asking ? own : other);
        return own >= 2 || other >= 1;
    }
    WordCounts completionWords(const QString&) override { return {}; }
    void openFile(const QUrl& url) override { openedFiles.append(url); }
    void findAgain() override { }
    void showFindBar(FindBarMode) override { }
    void showGotoLine() override { }
    void newViewOfFile() override { }
    void toggleTree() override { }
    void focusEditor(int) override { }
    void moveActiveTabToEditor(CodeEditorView*, int) override { }
    void refreshTree() override { }
    void newTerminalTab() override { }
    void closeWindow() override { }
    void closeAllFiles() override { }
};

class ScriptedDialogs : public PaneDialogs
{
public:
    QStringList alerts;
    int alertAnswer = 0;
    // Runs while an alert is open, before it is answered: what the event
    // loop may do meanwhile.
    std::function<void(const QString& message)> whileAlertIsOpen;
    QStringList suggestedNames;
    std::optional<QUrl> saveAnswer;

    int askAlert(QWidget*, const QString& message, const QString&, const QStringList&) override
    {
        alerts.append(message);
        if (whileAlertIsOpen)
            whileAlertIsOpen(message);
        return alertAnswer;
    }
    std::optional<QUrl> askSaveURL(QWidget*, const QString& suggestedName, const QUrl&) override
    {
        suggestedNames.append(suggestedName);
        return saveAnswer;
    }
};

class EditorPaneTest : public ::testing::Test
{
protected:
    void SetUp() override { preferences.loadAtLaunch(); }

    // A pane shown in a 800 x 500 window, with the fake delegate.
    std::unique_ptr<CodeEditorView> makePane(bool fieldEditor = false)
    {
        auto pane = std::make_unique<CodeEditorView>(preferences, fieldEditor);
        if (!fieldEditor) {
            pane->setDelegate(&delegate);
            delegate.editors.push_back(pane.get());
        }
        pane->setDialogs(dialogs);
        pane->resize(800, 500);
        pane->show();
        return pane;
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    static QUrl urlOf(const QString& path) { return QUrl::fromLocalFile(path); }

    PreferencesStore preferences;
    FakeEditorDelegate delegate;
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    QTemporaryDir folder;
};

// Git marks with one line marked as modified.
inline GitLineDiff modifiedLine(int line)
{
    GitLineDiff diff;
    diff.changedLines[line] = GitLineChangeKind::modified;
    return diff;
}
