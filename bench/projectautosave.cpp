// The cost of a project auto-save to the GUI thread, with a 50 MB file open
// and modified in a workspace window (offscreen). Ours: the workspace's
// autoSaveProject, which takes a snapshot and leaves serialising and writing
// to the auto-save worker (the time until the file is on disk is not
// counted). Beside it, in the same run, the same project gathered and
// written on the calling thread with ProjectStore::save. Ends with a summary
// of the GUI-thread times and their ratio (synchronous / ours).
#include "BenchSummary.h"
#include "PrivateFolders.h"

#include <benchmark/benchmark.h>

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "project/ProjectStore.h"
#include "settings/PreferencesStore.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

constexpr qsizetype kFileBytes = 50 * 1000 * 1000;

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<WorkspaceViewController> workspace;
    QString projectPath;

    Fixture()
    {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("large.cpp"));
        QByteArray text;
        text.reserve(kFileBytes);
        const QByteArray line
            = "    if (path.endsWith('\\\\')) total += values[i]; // \"quoted\" caf\xc3\xa9\n";
        while (text.size() < kFileBytes)
            text += line;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            std::abort();
        out.close();

        PreferencesStore::shared().loadAtLaunch();
        PreferencesStore::shared().maxEditors = 1;
        workspace = std::make_unique<WorkspaceViewController>(PreferencesStore::shared(), false);
        workspace->resize(1200, 800);
        workspace->show();
        QCoreApplication::processEvents(); // the first appearance
        projectPath = QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"));
        workspace->projectSession().saveProjectAs(QUrl::fromLocalFile(projectPath));
        CodeEditorView* editor = workspace->editorColumns().editors().front();
        editor->openFile(QUrl::fromLocalFile(file));
        editor->textView()->insertText(QStringLiteral("x"));
        workspace->projectSession().autoSaveProject();
        workspace->projectSession().waitForProjectAutoSave();
        if (QFileInfo(projectPath).size() < kFileBytes)
            std::abort(); // the unsaved text is in the project file
    }
};

Fixture& fixture()
{
    static Fixture made;
    return made;
}

void BM_AutoSaveOnGuiThread_Tollvera(benchmark::State& state)
{
    WorkspaceViewController& workspace = *fixture().workspace;
    for (auto _ : state) {
        workspace.projectSession().autoSaveProject();
        state.PauseTiming();
        workspace.projectSession().waitForProjectAutoSave();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AutoSaveOnGuiThread_Tollvera)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_AutoSaveOnGuiThread_Synchronous(benchmark::State& state)
{
    WorkspaceViewController& workspace = *fixture().workspace;
    workspace.projectSession().waitForProjectAutoSave();
    for (auto _ : state) {
        if (!ProjectStore::save(workspace.projectSession().gatherProject(true), fixture().projectPath).ok)
            state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_AutoSaveOnGuiThread_Synchronous)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir privateRoot;
    usePrivateFolders(privateRoot.path());
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SummaryReporter reporter({}, SummaryReporter::Clock::real);
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    fixture().workspace.reset();
    const auto ours = reporter.figures("BM_AutoSaveOnGuiThread_Tollvera");
    const auto synchronous = reporter.figures("BM_AutoSaveOnGuiThread_Synchronous");
    if (ours && synchronous && ours->time > 0)
        std::printf("summary (GUI thread per auto-save): ours %.2f ms, synchronous %.2f ms, %.1fx less\n",
            ours->time, synchronous->time, synchronous->time / ours->time);
    return 0;
}
