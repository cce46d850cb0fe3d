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

class PreferencesStore;
class ProjectTreeViewController;
class QThreadPool;
class QWidget;
class WorkspaceEditorColumns;

class WorkspaceProjectSearch : public QObject
{
    Q_OBJECT

public:
    // Searches the roots of `tree`; asks its confirmations in the window of
    // `window`, which also owns this object.
    WorkspaceProjectSearch(PreferencesStore& preferences, const ProjectTreeViewController& tree,
        WorkspaceEditorColumns& columns, QWidget* window);

    // Starts a new index run of the tree's roots and empties the published
    // list; older runs' results are dropped when they arrive.
    void rebuildFileIndex();
    // Enumerates the roots again and publishes the list only when it changed.
    void refreshFileIndex();
    // The files of the last published index run, sorted by path.
    const QList<QUrl>& indexedProjectFiles() const { return indexedFiles; }
    WordCounts completionWords(const QString& languageId) const;
    // Blocks until the queued index runs are done (for tests).
    void waitForFileIndex();

    // The find bar's project mode: searches the Location's files in the
    // background and opens the results file in the active editor.
    void startProjectSearch(const QString& query, const QString& location, bool isRegex, bool caseSensitive);
    // Counts the matches in the background, asks in a sheet, then rewrites
    // the files in the background and reloads the tabs showing them.
    void startProjectReplaceAll(const QString& query, const QString& replacement, const QString& location,
        bool isRegex, bool caseSensitive);
    // `unsearchedCount`: files the search could not look through (named in
    // the results).
    void showProjectSearchResults(
        const QString& text, int matchCount, int fileCount, int unsearchedCount = 0);

signals:
    // The published file list changed (emptied when a new run starts).
    void fileIndexDidChange(const QList<QUrl>& sortedFiles);
    void statusMessage(const QString& text);

private:
    void publishFileIndex(const QList<QUrl>& files, const WordsByLanguage& words);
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
    // The serial "TollveraCode.FileIndex" queue: one worker thread, created
    // on first use, owned by this object.
    QThreadPool* fileIndexQueue = nullptr;
    QList<QUrl> indexedFiles;
    quint64 fileIndexGeneration = 0;
    CompletionIndex completionIndex;
};
