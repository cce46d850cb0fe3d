// A workspace in a top-level window over a freshly loaded preferences store,
// with files in a private folder and helpers to reach its panes.
#pragma once

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "support/TestSupport.h"
#include "workspace/WorkspaceViewController.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// Answers every question a pane would ask the user at once.
class AnsweringDialogs : public PaneDialogs
{
public:
    int alertAnswer = 0;
    QStringList alerts;
    int askAlert(QWidget*, const QString& message, const QString&, const QStringList&) override
    {
        alerts.append(message);
        return alertAnswer;
    }
    std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override { return std::nullopt; }
};

class WorkspaceTest : public ::testing::Test
{
protected:
    void SetUp() override { preferences.loadAtLaunch(); }
    // The windows go first (closing stores their layout), then what they
    // stored: the next test starts from no stored layout or project.
    void TearDown() override
    {
        windows.clear();
        UserDefaults::standard().clear();
    }

    // A workspace in a window of the given width; shown unless `show` is false.
    WorkspaceViewController& makeWorkspace(int width = 2400, bool show = true, bool restores = true)
    {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* workspace = new WorkspaceViewController(preferences, restores, window.get());
        layout->addWidget(workspace);
        for (CodeEditorView* editor : workspace->editorColumns().editors())
            editor->setDialogs(dialogs);
        window->resize(width, 800);
        if (show) {
            window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
            QCoreApplication::processEvents();
        }
        windows.push_back(std::move(window));
        return *workspace;
    }

    // Runs the event loop until `condition` holds; false when it still does
    // not after `timeout` ms. (QTest's QTRY macros report to QTest, not to
    // GoogleTest, and end the test silently when they fail.)
    template <typename Condition> static bool eventually(Condition condition, int timeout = 30000)
    {
        return QTest::qWaitFor(condition, timeout);
    }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder.path()).filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    static QUrl urlOf(const QString& path) { return QUrl::fromLocalFile(path); }

    static QStringList tabPaths(const CodeEditorView& editor)
    {
        QStringList paths;
        for (const auto& tab : editor.tabs())
            paths.append(tab->document()->hasUrl()
                    ? QFileInfo(tab->document()->url().toLocalFile()).fileName()
                    : QStringLiteral("untitled"));
        return paths;
    }

    PreferencesStore preferences;
    std::shared_ptr<AnsweringDialogs> dialogs = std::make_shared<AnsweringDialogs>();
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QWidget>> windows;
};
