// A project tree over a temporary folder with a delegate that records what
// the tree tells it and a name prompt that answers from a queue.
#pragma once

#include "project/ProjectTreeModel.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "project/ProjectTreeViewControllerDelegate.h"
#include "project/TreeRowIcons.h"
#include "settings/PreferencesStore.h"
#include "settings/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <deque>

// Records each callback as a short string in calls, such as "open <path>" or "drop p1,p2 @1", so
// tests can compare exact sequences.
struct RecordingTreeDelegate : ProjectTreeViewControllerDelegate {
    void projectTreeDidChangeRoots(ProjectTreeViewController&) override { calls << "roots"; }
    void refreshFileIndex() override { calls << "refresh"; }
    void openFile(const QUrl& url) override { calls << "open " + url.toLocalFile(); }
    void createFile(const QUrl& url) override
    {
        calls << "create " + url.toLocalFile();
        // When createsFiles is true, the requested file is written empty so that the tree can find
        // it; when it is false, the request is only recorded.
        if (createsFiles)
            testsupport::writeFile(url.toLocalFile(), {});
    }
    void projectTreeDidRenameItem(const QUrl& from, const QUrl& to) override
    {
        calls << "rename " + from.toLocalFile() + " " + to.toLocalFile();
    }
    void projectTreeDidDeleteItem(const QUrl& url) override { calls << "delete " + url.toLocalFile(); }
    void findInFolder(const QUrl& url) override { calls << "find " + url.toLocalFile(); }
    void openDroppedURLs(const QList<QUrl>& urls, int index) override
    {
        QStringList paths;
        for (const QUrl& url : urls)
            paths << url.toLocalFile();
        calls << "drop " + paths.join(',') + " @" + QString::number(index);
    }
    // Returns everything recorded and leaves calls empty, so each check sees only the calls made
    // since the previous take.
    QStringList takeCalls() { return std::exchange(calls, {}); }

    QStringList calls;
    bool createsFiles = true;
};

class TestProjectTree : public ProjectTreeViewController
{
public:
    // Answers are taken from the front, one per prompt. A nullopt entry is returned as it is, the
    // same result as an empty queue.
    std::deque<std::optional<QString>> answers; // consumed by the prompt
    QStringList prompts;
    int beeps = 0;
    bool usesRealPrompt = false; // the modal dialog instead of `answers`

protected:
    std::optional<QString> promptForName(
        const QString& message, const QString& defaultText, const QString& confirmTitle) override
    {
        if (usesRealPrompt)
            return ProjectTreeViewController::promptForName(message, defaultText, confirmTitle);
        // Each prompt is logged as "message|default|confirmTitle", even when no answer is queued.
        prompts << message + "|" + defaultText + "|" + confirmTitle;
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Counts beeps so tests can check them without sound.
    void beep() override { ++beeps; }
};

class ProjectTreeFixture : public ::testing::Test
{
protected:
    // The order matters: the temporary directory must be valid, and stored expanded paths are
    // cleared before the tree is built, so no earlier test's state expands rows.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        PreferencesStore::shared().loadAtLaunch();
        UserDefaults::standard().remove(ProjectTreeViewController::expandedPathsDefaultsKey());
        makeTree();
    }
    void makeTree()
    {
        // A test can call this again after tree.reset() to act as a relaunch with the same
        // delegate and directory.
        tree = std::make_unique<TestProjectTree>();
        tree->setDelegate(&delegate);
        // The view is shown at a fixed size so that layout and scrolling have real geometry.
        tree->view()->resize(300, 200);
        tree->view()->show();
    }
    QString path(const QString& relative) const { return dir.path() + u'/' + relative; }
    QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
    void file(const QString& relative, const QByteArray& bytes = {})
    {
        ASSERT_TRUE(testsupport::writeFile(path(relative), bytes));
    }
    void folder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }

    // The root names in order.
    QStringList rootNames() const
    {
        QStringList names;
        for (const auto& root : tree->roots())
            names << root->name();
        return names;
    }
    QModelIndex indexOf(const QString& relative) const
    {
        return tree->indexForNode(tree->nodeForURL(url(relative)));
    }
    void expand(const QString& relative) { tree->outlineView()->expand(indexOf(relative)); }
    bool isExpanded(const QString& relative) const
    {
        const QModelIndex index = indexOf(relative);
        // An invalid index, for example one for a path the tree does not have, counts as not
        // expanded.
        return index.isValid() && tree->outlineView()->isExpanded(index);
    }
    void select(const QString& relative)
    {
        // ClearAndSelect with Rows replaces any earlier selection with the whole row.
        tree->outlineView()->selectionModel()->select(
            indexOf(relative), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    QString selectedPath() const
    {
        const FileNode* node = tree->selectedNode();
        // Returns an empty string when nothing is selected, which tests compare with QString().
        return node ? node->standardizedPath() : QString();
    }

    // Members are destroyed in reverse order, so the tree goes before the delegate it points to
    // and before the directory it shows.
    QTemporaryDir dir;
    RecordingTreeDelegate delegate;
    std::unique_ptr<TestProjectTree> tree;
};
