// The window's project file index (quick open and completion words), and
// project-wide find and replace. Background work reads only values captured
// on the GUI thread; its results come back to this object, so a closed
// window simply never hears of them.
#include "workspace/WorkspaceProjectSearch.h"

#include "editor/document/DocumentFile.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "project/ProjectTreeViewController.h"
#include "settings/PreferencesStore.h"
#include "workspace/ProjectFileIndex.h"
#include "workspace/ProjectMatcher.h"
#include "workspace/ProjectReplace.h"
#include "workspace/ProjectSearch.h"
#include "workspace/QuickOpenView.h"
#include "workspace/WorkspaceEditorColumns.h"

#include "text/FirstFrame.h"
#include "text/ThreadNames.h"
#include "text/Workers.h"

#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace
{

// One of the window's serial file-index queues, made on first use.
workers::SerialQueue* serialQueue(
    workers::SerialQueue*& queue, const char* name, QThread::Priority priority, QObject* owner)
{
    if (!queue) // one run at a time, published in the order asked for
        queue = new workers::SerialQueue(QLatin1String(name), priority, owner);
    return queue;
}

// The lists run at the window's own priority: quick open shows nothing
// until the first one is published, and with every core busy a walk at
// nice +5 gets a third of the share of each program it shares a core
// with. The word count that follows each list waits for nobody.
workers::SerialQueue* listQueue(workers::SerialQueue*& queue, QObject* owner)
{
    return serialQueue(queue, workers::threads::kFileIndex, QThread::InheritPriority, owner);
}
workers::SerialQueue* wordsQueue(workers::SerialQueue*& queue, QObject* owner)
{
    return serialQueue(queue, workers::threads::kFileWords, QThread::LowPriority, owner);
}

// What the status line adds for files a search could not look through (the
// results file names them).
QString unsearchedNote(int count)
{
    return count > 0
        ? QStringLiteral("; could not search ") + QString::number(count) + QStringLiteral(" files")
        : QString();
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// No match in the files searched, but some could not be searched.
QString unsearchedOnlyMessage(const QString& query, const projectreplace::MatchCount& count)
{
    QStringList why;
    if (count.tooComplexFiles > 0)
        why.append(QStringLiteral("the expression is too complex for the text of ")
            + QString::number(count.tooComplexFiles) + QStringLiteral(" files"));
    if (count.tooLargeFiles > 0)
        why.append(QString::number(count.tooLargeFiles) + QStringLiteral(" files are larger than ")
            + QString::number(projectsearch::kLargestSearchedFile / (1024 * 1024)) + QStringLiteral(" MB"));
    return QStringLiteral("No match for ") + quoted(query) + QStringLiteral(" in the files searched, but ")
        + why.join(QStringLiteral(" and "));
}

// What a project-wide find or replace looks for and where, or the status
// line's reason it cannot start.
struct ProjectSearchStart {
    std::optional<ProjectMatcher> matcher;
    projectsearch::SearchLocation place;
    QString problem; // empty when the search can start
};

ProjectSearchStart startOfProjectSearch(
    const FindQuery& query, const QString& location, const QList<QUrl>& rootFolders)
{
    ProjectSearchStart start;
    // The editor's engine decides what is valid, so that the find bar's
    // two modes accept the same expressions.
    const findreplace::CompiledQuery compiled = findreplace::compileQuery(query);
    if (compiled.status == FindResult::found)
        start.matcher = ProjectMatcher::compile(query);
    if (!start.matcher) {
        start.problem = QStringLiteral("Invalid regular expression");
        return start;
    }
    start.place = projectsearch::parseSearchLocation(location, rootFolders);
    if (start.place.roots.isEmpty())
        start.problem = QStringLiteral("No search location");
    return start;
}

} // namespace

WorkspaceProjectSearch::WorkspaceProjectSearch(PreferencesStore& preferences,
    const ProjectTreeViewController& tree, WorkspaceEditorColumns& columns, QWidget* window)
    : QObject(window)
    , store(preferences)
    , tree(tree)
    , columns(columns)
    , host(window)
{
}

WorkspaceProjectSearch::~WorkspaceProjectSearch()
{
    // The search queue, a child, waits for the work once it has stopped.
    if (runningSearch)
        runningSearch->cancelled = true;
    if (runningCount)
        *runningCount = true;
}

// ---- File index ----

struct WorkspaceProjectSearch::ListedFiles {
    QList<QUrl> files; // sorted by path
    std::shared_ptr<const QuickOpenFiles> quickOpen;
};

std::optional<WorkspaceProjectSearch::ListedFiles> WorkspaceProjectSearch::listFiles(
    const QList<QUrl>& roots, const std::optional<QList<QUrl>>& previous)
{
    // Quick open's reading of the files is made here too, by the walk, not
    // on the GUI thread: a large tree changing outside would stall the
    // window for every new list.
    std::optional<ProjectFileList> list = projectfileindex::listProjectFiles(roots, previous);
    if (!list)
        return std::nullopt;
    return ListedFiles {std::move(list->urls), std::move(list->quickOpen)};
}

void WorkspaceProjectSearch::rebuildFileIndex()
{
    const quint64 generation = ++fileIndexGeneration;
    const QList<QUrl> roots = tree.rootURLs();
    workers::releaseOnWorker(std::exchange(indexedFiles, {}), workers::FreedPages::kept);
    workers::releaseOnWorker(std::exchange(preparedQuickOpenFiles, nullptr), workers::FreedPages::kept);
    rebuilding = !roots.isEmpty();
    emit fileIndexDidChange(indexedFiles);
    if (roots.isEmpty()) {
        showStatus(QStringLiteral("Ready"));
        return;
    }
    showStatus(QStringLiteral("Indexing project files..."));
    const QHash<QString, QString> extensions = projectfileindex::languageIDsByExtension(store.languageModes);
    workers::runInBackground(
        this, [roots] { return listFiles(roots, std::nullopt); },
        [this, generation, extensions](std::optional<ListedFiles> listed) {
            if (!listed || generation != fileIndexGeneration)
                return;
            rebuilding = false;
            const qsizetype count = listed->files.size();
            publishFileList(std::move(*listed), extensions);
            // Plural also for one.
            showStatus(
                QStringLiteral("Indexed ") + QString::number(count) + QStringLiteral(" project files"));
        },
        listQueue(fileIndexQueue, this));
}

void WorkspaceProjectSearch::refreshFileIndex()
{
    const QList<QUrl> roots = tree.rootURLs();
    if (roots.isEmpty())
        return;
    const quint64 generation = fileIndexGeneration;
    const QList<QUrl> previous = indexedFiles;
    const QHash<QString, QString> extensions = projectfileindex::languageIDsByExtension(store.languageModes);
    workers::runInBackground(
        this, [roots, previous] { return listFiles(roots, previous); },
        [this, generation, extensions](std::optional<ListedFiles> listed) {
            if (listed && generation == fileIndexGeneration)
                publishFileList(std::move(*listed), extensions);
        },
        listQueue(fileIndexQueue, this));
}

void WorkspaceProjectSearch::waitForFileIndex()
{
    // A list's words are queued when it is published, after its run.
    if (fileIndexQueue)
        fileIndexQueue->waitForDone();
    if (fileWordsQueue)
        fileWordsQueue->waitForDone();
}

void WorkspaceProjectSearch::publishFileList(ListedFiles listed, const QHash<QString, QString>& extensions)
{
    // The lists replaced are freed on a worker: tens of thousands of paths
    // would cost the window a frame. Their pages stay for the next list.
    workers::releaseOnWorker(std::exchange(indexedFiles, listed.files), workers::FreedPages::kept);
    workers::releaseOnWorker(
        std::exchange(preparedQuickOpenFiles, std::move(listed.quickOpen)), workers::FreedPages::kept);
    const QList<QUrl> files = std::move(listed.files);
    const quint64 list = ++publishedFileLists;
    emit fileIndexDidChange(indexedFiles); // the index run sorted them
    // Quick open has its list; the words follow, counted on their own
    // queue (in a launching program once its first frame is on screen)
    // and kept only while no newer list was published.
    firstframe::afterFirstFrame(this, [this, files, extensions, list] {
        workers::runInBackground(
            this, [files, extensions] { return projectfileindex::countCompletionWords(files, extensions); },
            [this, list](WordsByLanguage words) {
                // Whichever tables are let go of, a newer list's words having
                // come first or the ones replaced, are freed off this thread.
                if (list == publishedFileLists)
                    words = std::exchange(completionIndex.wordsByLanguage, std::move(words));
                workers::releaseOnWorker(std::move(words), workers::FreedPages::kept);
            },
            wordsQueue(fileWordsQueue, this));
    });
}

WordCounts WorkspaceProjectSearch::completionWords(const QString& languageId) const
{
    return completionIndex.completionWords(languageId);
}

// ---- Project-wide find ----

void WorkspaceProjectSearch::startProjectSearch(
    const QString& query, const QString& location, bool isRegex, bool caseSensitive)
{
    if (query.isEmpty())
        return;
    const ProjectSearchStart start
        = startOfProjectSearch({query, isRegex, caseSensitive}, location, tree.rootURLs());
    if (!start.problem.isEmpty()) {
        showStatus(start.problem);
        return;
    }
    if (runningSearch)
        runningSearch->cancelled = true;
    if (runningCount)
        *std::exchange(runningCount, nullptr) = true;
    auto control = std::make_shared<projectsearch::SearchControl>();
    runningSearch = control;
    showStatus(QStringLiteral("Searching..."));
    if (!searchQueue)
        searchQueue = new workers::SerialQueue(
            QLatin1String(workers::threads::kProjectSearch), QThread::InheritPriority, this);
    struct Finished {
        projectsearch::ProjectSearchReport report; // without its text, which is in the file
        std::optional<QString> file;
    };
    workers::runInBackground(
        this,
        [place = start.place, matcher = *start.matcher, query, location, control] {
            Finished finished;
            finished.report = projectsearch::runProjectSearch(
                place, matcher, query, location, projectsearch::kMatchLimit, control.get());
            // The file is written here, so that the window never waits for
            // the disk; a search cancelled meanwhile writes none.
            if (!finished.report.cancelled && !control->cancelled)
                finished.file = projectsearch::writeSearchResultsFileUtf8(finished.report.text);
            finished.report.text = QByteArray();
            return finished;
        },
        [this, control](const Finished& finished) {
            if (finished.report.cancelled || control->cancelled)
                return;
            if (runningSearch == control)
                runningSearch.reset();
            showProjectSearchResults(finished.file, finished.report.matchCount, finished.report.fileCount,
                finished.report.unsearchedCount);
        },
        searchQueue);
}

void WorkspaceProjectSearch::cancelProjectSearch()
{
    if (runningCount) {
        *std::exchange(runningCount, nullptr) = true;
        showStatus(QStringLiteral("Replace canceled"));
    }
    if (!runningSearch)
        return;
    runningSearch->cancelled = true;
    runningSearch.reset();
    showStatus(QStringLiteral("Search canceled"));
}

void WorkspaceProjectSearch::waitForProjectSearch()
{
    if (searchQueue)
        searchQueue->waitForDone();
}

void WorkspaceProjectSearch::showProjectSearchResults(
    const std::optional<QString>& file, int matchCount, int fileCount, int unsearchedCount)
{
    if (!file) {
        showStatus(QStringLiteral("Could not write search results file"));
        return;
    }
    if (CodeEditorView* editor = columns.activeEditor())
        editor->openSearchResults(QUrl::fromLocalFile(*file));
    showStatus(QStringLiteral("Found ") + QString::number(matchCount) + QStringLiteral(" matches in ")
        + QString::number(fileCount) + QStringLiteral(" files") + unsearchedNote(unsearchedCount));
}

// ---- Project-wide replace ----

void WorkspaceProjectSearch::startProjectReplaceAll(const QString& query, const QString& replacement,
    const QString& location, bool isRegex, bool caseSensitive)
{
    if (query.isEmpty())
        return;
    const FindQuery findQuery {query, isRegex, caseSensitive};
    const ProjectSearchStart start = startOfProjectSearch(findQuery, location, tree.rootURLs());
    if (!start.problem.isEmpty()) {
        showStatus(start.problem);
        return;
    }
    if (runningSearch)
        std::exchange(runningSearch, nullptr)->cancelled = true;
    if (runningCount)
        *runningCount = true;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    runningCount = cancelled;
    showStatus(QStringLiteral("Counting matches..."));
    workers::runInBackground(
        this,
        [place = start.place, findQuery, cancelled] {
            return projectreplace::countProjectMatches(
                place.roots, place.patterns, findQuery, cancelled.get());
        },
        [this, findQuery, replacement, cancelled](const projectreplace::MatchCount& count) {
            if (count.cancelled || *cancelled)
                return;
            if (runningCount == cancelled)
                runningCount.reset();
            // Files that could not be searched may hold matches: the
            // message says so rather than that there are none.
            if (count.total < 1 && count.unsearchedFiles > 0) {
                showStatus(unsearchedOnlyMessage(findQuery.query, count));
                return;
            }
            confirmProjectReplace(
                count.total, count.matchedFiles, count.unsearchedFiles, findQuery, replacement);
        });
}

void WorkspaceProjectSearch::confirmProjectReplace(qint64 total, const QList<QUrl>& matchedFiles,
    int unsearchedFiles, const FindQuery& query, const QString& replacement)
{
    if (total < 1) {
        showStatus(QStringLiteral("No match for ") + quoted(query.query) + unsearchedNote(unsearchedFiles));
        return;
    }
    presentReplaceConfirmation(total, matchedFiles, unsearchedFiles, query, replacement);
}

void WorkspaceProjectSearch::presentReplaceConfirmation(qint64 total, const QList<QUrl>& matchedFiles,
    int unsearchedFiles, const FindQuery& query, const QString& replacement)
{
    QWidget* top = host->window();
    if (!top->isVisible())
        return; // no window to ask in: the status line keeps "Counting matches..."
    auto* alert = new QMessageBox(top);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QStringLiteral("Replace ") + QString::number(total) + QStringLiteral(" matches in ")
        + QString::number(matchedFiles.size()) + QStringLiteral(" files?"));
    alert->setInformativeText(QStringLiteral(
        "The replacement rewrites the matched files on disk and cannot be undone from the editor."));
    QPushButton* replaceButton = alert->addButton(QStringLiteral("Replace"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(replaceButton);
    connect(alert, &QMessageBox::finished, this,
        [this, alert, replaceButton, matchedFiles, unsearchedFiles, query, replacement] {
            replaceConfirmationEnded(
                alert->clickedButton() == replaceButton, matchedFiles, unsearchedFiles, query, replacement);
        });
    alert->open();
}

void WorkspaceProjectSearch::replaceConfirmationEnded(bool confirmed, const QList<QUrl>& matchedFiles,
    int unsearchedFiles, const FindQuery& query, const QString& replacement)
{
    if (!confirmed) {
        showStatus(QStringLiteral("Replace canceled"));
        return;
    }
    startProjectReplace(matchedFiles, unsearchedFiles, query, replacement);
}

void WorkspaceProjectSearch::startProjectReplace(
    const QList<QUrl>& matchedFiles, int unsearchedFiles, const FindQuery& query, const QString& replacement)
{
    // Saves still being written land first: one landing after the rewrite
    // would undo it on disk, and a tab counts as saved only once written.
    waitForDocumentSaves();
    // A file with unsaved edits in a tab of this window is left alone:
    // rewriting it under the tab would set the file against what was typed.
    const QStringList unsaved = columns.pathsWithUnsavedChanges();
    QList<QUrl> files;
    int skipped = 0;
    for (const QUrl& file : matchedFiles) {
        if (unsaved.contains(standardizedFilePath(file)))
            ++skipped;
        else
            files.append(file);
    }
    showStatus(QStringLiteral("Replacing..."));
    workers::runInBackground(
        this,
        [files, query, replacement] { return projectreplace::replaceInFiles(files, query, replacement); },
        [this, skipped, unsearchedFiles](const projectreplace::ReplaceOutcome& outcome) {
            QStringList changed;
            for (const QString& path : outcome.changedPaths)
                changed.append(path);
            projectReplaceFinished(
                outcome.total, changed, skipped, unsearchedFiles + outcome.unsearchedFiles);
        });
}

void WorkspaceProjectSearch::projectReplaceFinished(
    qint64 total, const QStringList& changedPaths, int skippedUnsaved, int unsearchedFiles)
{
    const std::set<QString> paths(changedPaths.begin(), changedPaths.end());
    columns.reloadFromDisk(paths);
    QString message = QStringLiteral("Replaced ") + QString::number(total) + QStringLiteral(" matches in ")
        + QString::number(changedPaths.size()) + QStringLiteral(" files");
    if (skippedUnsaved > 0)
        message += QStringLiteral("; left ") + QString::number(skippedUnsaved)
            + QStringLiteral(" files with unsaved changes alone");
    showStatus(message + unsearchedNote(unsearchedFiles));
}
