// A file opened the way a user opens it, for benchmarks that weigh what the
// window holds: a workspace window in private home and XDG folders, the
// file's folder in its project tree, its status line, one editor column and
// the colour pass, the file opened through the window.
#pragma once

#include "PrivateFolders.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "workspace/WorkspaceEditorColumns.h"
#include "workspace/WorkspaceViewController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

class WindowUnderTest
{
public:
    explicit WindowUnderTest(QSize size)
        : foldersSet((usePrivateFolders(folders.path()), true))
        , preferences(loadedPreferences())
        , workspace(preferences, false)
    {
        workspace.resize(size);
        workspace.show();
        workspace.activateWindow();
        QCoreApplication::processEvents();
    }

    // The file's folder becomes the tree's root, then the file is opened.
    void open(const QString& path)
    {
        workspace.setRootFolders({QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
        workspace.openFile(QUrl::fromLocalFile(path));
    }

    CodeEditorView& pane() const { return *workspace.editorColumns().editors().front(); }
    TollveraTextView* view() const { return pane().textView(); }
    QWidget* window() { return &workspace; }

private:
    static PreferencesStore& loadedPreferences()
    {
        PreferencesStore& shared = PreferencesStore::shared();
        shared.loadAtLaunch();
        shared.maxEditors = 1;
        return shared;
    }

    QTemporaryDir folders;
    bool foldersSet;
    PreferencesStore& preferences;
    WorkspaceViewController workspace;
};
