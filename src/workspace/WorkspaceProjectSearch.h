// A window's file index (the project's files for quick open and the words
// for completion) and its project-wide find and replace. Runs go to workers
// with values captured on the GUI thread; their results come back to this
// object, so a closed window never hears of them. What the runs find is
// shown through the editor columns; progress goes out as status messages.
#pragma once

#include "editor/completion/CompletionIndex.h"
#include "editor/find/FindOperations.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <optional>

namespace projectsearch
{
struct SearchControl;
}

class PreferencesStore;
struct QuickOpenFiles;
class ProjectTreeViewController;
class QThreadPool;
class QWidget;
class WorkspaceEditorColumns;

namespace workers
{
class SerialQueue;
}

class WorkspaceProjectSearch : public QObject
{
    Q_OBJECT

public:
    // Searches the roots of `tree`; asks its confirmations in the window of
    // `window`, which also owns this object.
    WorkspaceProjectSearch(PreferencesStore& preferences, const ProjectTreeViewController& tree,
        WorkspaceEditorColumns& columns, QWidget* window);
    // Cancels a running search and waits for its threads.
    ~WorkspaceProjectSearch() override;

    // Starts a new index run of the tree's roots and empties the published
    // list; older runs' results are dropped when they arrive.
    void rebuildFileIndex();
    // Enumerates the roots again and publishes the list only when it changed.
    void refreshFileIndex();
    // Whether the latest rebuild has not yet published its list.
    bool isRebuildingFileIndex() const { return rebuilding; }
    // The files of the last published index run, sorted by path.
    const QList<QUrl>& indexedProjectFiles() const { return indexedFiles; }
    // The same list prepared for quick open on the index's worker (null
    // while the list is empty).
    const std::shared_ptr<const QuickOpenFiles>& quickOpenFiles() const { return preparedQuickOpenFiles; }
    WordCounts completionWords(const QString& languageId) const;
    // Blocks until the queued index runs are done, their results not yet
    // published (for tests).
    void waitForFileIndex();

    // The find bar's project mode: searches the Location's files in the
    // background, writes the results file there too, and opens it in the
    // active editor. A search still running is cancelled.
    void startProjectSearch(const QString& query, const QString& location, bool isRegex, bool caseSensitive);
    // Stops a running search or replace's count (their threads end within
    // the file each is at); its results never show. Says so on the status
    // line.
    void cancelProjectSearch();
    bool isProjectSearchRunning() const { return runningSearch != nullptr; }
    // Blocks until the started searches' background work is done, their
    // results not yet shown (for tests).
    void waitForProjectSearch();
    // Counts the matches in the background, asks in a sheet, then rewrites
    // the files in the background and reloads the tabs showing them. A
    // count still running is cancelled, as is a search.
    void startProjectReplaceAll(const QString& query, const QString& replacement, const QString& location,
        bool isRegex, bool caseSensitive);
    // Opens the written results file (none: it could not be written).
    // `unsearchedCount`: files the search could not look through (named in
    // the results).
    void showProjectSearchResults(
        const std::optional<QString>& file, int matchCount, int fileCount, int unsearchedCount = 0);

signals:
    // The published file list changed (emptied when a new run starts).
    void fileIndexDidChange(const QList<QUrl>& sortedFiles);
    void statusMessage(const QString& text);

private:
    struct ListedFiles;
    // Lists the roots' files and prepares them for quick open (on the
    // index's worker); nothing when the list equals `previous`.
    static std::optional<ListedFiles> listFiles(
        const QList<QUrl>& roots, const std::optional<QList<QUrl>>& previous);
    // Publishes the list at once and starts counting its words.
    void publishFileList(ListedFiles listed, const QHash<QString, QString>& extensions);
    // `unsearchedFiles`: files left as they were because they could not be
    // searched whole (too large, or too complex for the engine).
    void confirmProjectReplace(qint64 total, const QList<QUrl>& matchedFiles, int unsearchedFiles,
        const FindQuery& query, const QString& replacement);
    void presentReplaceConfirmation(qint64 total, const QList<QUrl>& matchedFiles, int unsearchedFiles,
        const FindQuery& query, const QString& replacement);
    void replaceConfirmationEnded(bool confirmed, const QList<QUrl>& matchedFiles, int unsearchedFiles,
        const FindQuery& query, const QString& replacement);
    void startProjectReplace(const QList<QUrl>& matchedFiles, int unsearchedFiles, const FindQuery& query,
        const QString& replacement);
    void projectReplaceFinished(
        qint64 total, const QStringList& changedPaths, int skippedUnsaved, int unsearchedFiles);
    void showStatus(const QString& text) { emit statusMessage(text); }

    PreferencesStore& store;
    const ProjectTreeViewController& tree;
    WorkspaceEditorColumns& columns;
    QWidget* host; // confirmations are asked in its window
    // The serial "TollveraCode.FileIndex" queue of the lists, at the
    // window's priority (quick open waits for them), and the serial
    // "TollveraCode.FileWords" queue of their completion words, below it:
    // one worker thread each, created on first use, owned by this object.
    workers::SerialQueue* fileIndexQueue = nullptr;
    workers::SerialQueue* fileWordsQueue = nullptr;
    // The serial "TollveraCode.ProjectSearch" queue: a search begins once the
    // one it cancelled has stopped.
    workers::SerialQueue* searchQueue = nullptr;
    // The running search's control, shared with its background work.
    std::shared_ptr<projectsearch::SearchControl> runningSearch;
    // The running replace's count: set to stop it.
    std::shared_ptr<std::atomic<bool>> runningCount;
    QList<QUrl> indexedFiles;
    std::shared_ptr<const QuickOpenFiles> preparedQuickOpenFiles;
    quint64 fileIndexGeneration = 0;
    bool rebuilding = false;
    quint64 publishedFileLists = 0; // words are kept only for the latest list
    CompletionIndex completionIndex;
};
