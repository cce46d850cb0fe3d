// What a pause in typing costs until the keystroke is safe on disk, with a
// modified 100 MB file and with a 1 KB one open in a workspace window
// (offscreen, a project file). Ours: the edit journal's record written and
// made durable, then the auto-save between saves (which stores the large
// text by its journal). Beside it, in the same run and on the same
// documents, the whole-text auto-save every pause used to cost (the one
// close and quit still run). Each iteration types one character first; the
// time counted is from the pause to the last byte on disk. Ends with a
// summary: 100 MB against 1 KB for ours, and the whole-text auto-save
// against ours for 100 MB.
#include "BenchSummary.h"
#include "PrivateFolders.h"

#include <benchmark/benchmark.h>

#include "editor/document/EditJournal.h"
#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace
{

struct Fixture {
    QTemporaryDir folder;
    std::unique_ptr<WorkspaceViewController> workspace;

    explicit Fixture(qsizetype bytes)
    {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("large.txt"));
        QByteArray text;
        text.reserve(bytes);
        const QByteArray line = "    if (path.endsWith('\\\\')) total += values[i]; // caf\xc3\xa9\n";
        while (text.size() < bytes)
            text += line;
        text.truncate(bytes);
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
        workspace->projectSession().saveProjectAs(
            QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("p.tollveracode"))));
        CodeEditorView* editor = workspace->editorColumns().editors().front();
        editor->openFile(QUrl::fromLocalFile(file));
        editor->textView()->setSelectedRange({0, 0});
        type();
        pause(true);
    }

    EditorDocument& document() { return workspace->editorColumns().editors().front()->activeDocument(); }
    void type() { workspace->editorColumns().editors().front()->textView()->insertText(QStringLiteral("x")); }

    // The work of one pause, until it is on disk.
    void pause(bool journal)
    {
        if (journal) {
            document().flushJournal();
            EditJournal::waitForWrites();
            workspace->projectSession().autoSaveProjectBetweenSaves();
        } else {
            workspace->projectSession().autoSaveProject();
        }
        workspace->projectSession().waitForProjectAutoSave();
    }
};

std::map<qsizetype, std::unique_ptr<Fixture>>& fixtures()
{
    static std::map<qsizetype, std::unique_ptr<Fixture>> made;
    return made;
}

Fixture& fixture(qsizetype bytes)
{
    auto& slot = fixtures()[bytes];
    if (!slot)
        slot = std::make_unique<Fixture>(bytes);
    return *slot;
}

void runPauses(benchmark::State& state, bool journal)
{
    Fixture& made = fixture(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        made.type();
        state.ResumeTiming();
        made.pause(journal);
    }
}

void BM_PauseUntilSafe_Journal(benchmark::State& state)
{
    runPauses(state, true);
}
BENCHMARK(BM_PauseUntilSafe_Journal)
    ->Arg(1000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

void BM_PauseUntilSafe_WholeText(benchmark::State& state)
{
    runPauses(state, false);
}
BENCHMARK(BM_PauseUntilSafe_WholeText)
    ->Arg(1000)
    ->Arg(100'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
    fixtures().clear(); // the windows go while the application is there
    const auto small = reporter.figures("BM_PauseUntilSafe_Journal/1000");
    const auto large = reporter.figures("BM_PauseUntilSafe_Journal/100000000");
    const auto whole = reporter.figures("BM_PauseUntilSafe_WholeText/100000000");
    if (small && large && small->time > 0)
        std::printf("summary (pause until safe, journal): 100 MB %.2f ms, 1 KB %.2f ms, %.2fx\n", large->time,
            small->time, large->time / small->time);
    if (whole && large && large->time > 0)
        std::printf("summary (pause until safe, 100 MB): whole text %.2f ms, journal %.2f ms, %.1fx less\n",
            whole->time, large->time, whole->time / large->time);
    return 0;
}
