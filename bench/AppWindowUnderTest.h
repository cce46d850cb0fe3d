// A file opened the way the program opens one named on its command line, for
// benchmarks that weigh the whole window's process: the application
// delegate with its menus, launch and window, in private home and XDG
// folders, the file handed to it as the program hands its arguments over.
// The dialogs it could ask are answered without showing them.
#pragma once

#include "PrivateFolders.h"
#include "app/AppDelegate.h"
#include "app/MainWindowController.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "workspace/WorkspaceEditorColumns.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QSize>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

class AppWindowUnderTest
{
public:
    // Call with the QApplication made and nothing of the program's built yet.
    explicit AppWindowUnderTest(QSize size)
        : foldersSet((usePrivateFolders(folders.path()), true))
        , size(size)
    {
        QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
        QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
        delegate = std::make_unique<AppDelegate>();
        delegate->confirmQuit = [] { return true; };
        delegate->quitApplication = [] {};
        delegate->runOpenPanel = [](AppDelegate::PanelKind) { return QList<QUrl>(); };
        delegate->openExternalURL = [](const QUrl&) {};
        delegate->showLaunchAlert = [](const QString&, const QString&) {};
        delegate->confirmCloseWindow = [] { return AppDelegate::CloseWindowAnswer::cancel; };
        delegate->applicationDidFinishLaunching();
    }

    // The file goes to the window as a command-line argument does.
    void open(const QString& path)
    {
        delegate->openURLs({QUrl::fromLocalFile(path)});
        QMainWindow* shown = window();
        shown->resize(size);
        shown->activateWindow();
        QCoreApplication::processEvents();
    }

    CodeEditorView& pane() const
    {
        return *delegate->currentWindowController()->workspaceViewController->editorColumns().editors().front();
    }
    TollveraTextView* view() const { return pane().textView(); }
    QMainWindow* window() const { return delegate->currentWindowController()->window(); }

private:
    QTemporaryDir folders;
    bool foldersSet;
    QSize size;
    std::unique_ptr<AppDelegate> delegate;
};
