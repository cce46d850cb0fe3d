// Project-wide find in the real workspace window beside ripgrep in the same
// run: from Enter in the find bar's Find field (project mode, the folder as
// the window's root) until the results tab's text is drawn (the results file
// loaded into the active editor and its viewport painted), interleaved round
// by round with `rg -n QUERY FOLDER | head -n 2000` (same options), idle and
// with two cores kept busy. The window runs in private home and XDG folders;
// each round begins once its background work (the file index) has ended.
//
//   bench_projectsearchwindow [benchmark flags] [FOLDER [QUERY...]]
//
// Queries as bench_projectsearch takes them: "re:EXPR", "i:TEXT", else a
// literal. The folder is, without one given, the tree scripts/install-deps.sh
// makes for "bench" (TOLLVERA_BENCH_TREE, else /var/tmp/tollvera-bench-tree).
#include "BenchSummary.h"
#include "BusyCores.h"
#include "EventLoopTiming.h"
#include "PeerProcess.h"
#include "ProjectSearchQueries.h"
#include "PrivateFolders.h"

#include <benchmark/benchmark.h>

#include "editor/document/EditorDocument.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/EditorTab.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "workspace/FindBar.h"
#include "workspace/WorkspaceEditorColumns.h"
#include "workspace/WorkspaceProjectSearch.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using projectsearchbench::parseQuery;
using projectsearchbench::Query;

QString folder;
QString ripgrep;
int rounds = 7; // interleaved rounds of each query (TOLLVERA_BENCH_ROUNDS)
WorkspaceViewController* window = nullptr;

QStringList ripgrepCappedArguments(const Query& query)
{
    return QStringList {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | head -n 2000"), ripgrep,
               QStringLiteral("-n")}
    + projectsearchbench::ripgrepArguments(query.find) + QStringList {folder};
}

// Lets the window's background work end (the file index and the words
// counted from it, which follow once the list is published), so that each
// round starts from an idle window.
void settle()
{
    for (int round = 0; round < 3; ++round) {
        window->projectSearch().waitForFileIndex();
        window->projectSearch().waitForProjectSearch();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
}

void sendKey(QWidget* target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

void setToggle(QToolButton* button, bool on)
{
    if (button->isChecked() != on)
        button->click();
}

// Puts the query into the project find bar (untimed), then times Enter
// until the new results tab is loaded and drawn. Milliseconds, or a
// negative figure when the results never showed.
double enterToResults(const Query& query)
{
    window->showFindBar(FindBarMode::projectFindReplace);
    FindBar& bar = *window->findBar();
    setToggle(bar.regexButton, query.find.isRegex);
    setToggle(bar.caseButton, query.find.caseSensitive);
    bar.setLocation(QString());
    bar.focusQueryField();
    // Set, not typed: a typed word can open the field's completion list,
    // which would take the Return meant for the search.
    bar.queryEditor->textView()->setString(query.find.query);
    QCoreApplication::processEvents();
    CodeEditorView& pane = *window->editorColumns().editors().front();
    const QUrl before = pane.activeDocument().url();
    PaintCounter paints(pane.textView()->viewport());

    QElapsedTimer clock;
    clock.start();
    sendKey(bar.queryEditor->textView(), Qt::Key_Return);
    const bool shown = waitUntil(
        [&] {
            if (!pane.activeTab().isSearchResults || pane.activeDocument().url() == before
                || pane.activeDocument().isLoading() || pane.activeDocument().textStorage().length() == 0)
                return false;
            // The text may have been drawn already, in the turn of the
            // loop that loaded it: it is drawn once more, so the figure
            // never stops before a paint of the results.
            paints.paints = 0;
            pane.textView()->viewport()->update();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            return paints.paints > 0;
        },
        120000);
    const double milliseconds = double(clock.nsecsElapsed()) / 1e6;
    // The results tab is closed again, so every round opens one afresh.
    QFile::remove(pane.activeDocument().url().toLocalFile());
    pane.tabOperations().closeTab(pane.activeTabIndex());
    settle();
    return shown ? milliseconds : -1;
}

struct RoundFigures {
    double window = 0, ripgrep = 0;
};
std::map<std::string, RoundFigures> roundFigures;

void BM_EnterToResults(benchmark::State& state, const Query& query, int busy)
{
    const BusyCores load(busy);
    const QStringList capped = ripgrepCappedArguments(query);
    std::vector<double> ours, peer;
    for (auto _ : state) {
        const double shown = enterToResults(query);
        if (shown < 0) {
            state.SkipWithError("the results never showed");
            return;
        }
        ours.push_back(shown);
        state.SetIterationTime(shown / 1000.0);
        if (!ripgrep.isEmpty()) {
            QElapsedTimer clock;
            clock.start();
            if (!runPeer(QStringLiteral("/bin/sh"), capped)) {
                state.SkipWithError("ripgrep failed");
                return;
            }
            peer.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    const RoundFigures figures {median(ours), median(peer)};
    state.counters["window_ms"] = figures.window;
    state.counters["rg_ms"] = figures.ripgrep;
    roundFigures[query.label.toStdString() + "/busy:" + std::to_string(busy)] = figures;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir privateRoot;
    usePrivateFolders(privateRoot.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (arguments.isEmpty()) {
        const QByteArray configured = qgetenv("TOLLVERA_BENCH_TREE");
        folder = configured.isEmpty() ? QStringLiteral("/var/tmp/tollvera-bench-tree")
                                      : QString::fromLocal8Bit(configured);
        if (!QFileInfo::exists(folder + QStringLiteral("/.complete"))) {
            std::fprintf(stderr, "no bench tree at %s: give a folder\n", qPrintable(folder));
            return 1;
        }
    } else {
        folder = QDir::cleanPath(QFileInfo(arguments.takeFirst()).absoluteFilePath());
    }
    if (arguments.isEmpty())
        arguments = projectsearchbench::defaultQueryLabels();
    ripgrep = peerProgram(QStringLiteral("rg"));
    if (const int asked = qEnvironmentVariableIntValue("TOLLVERA_BENCH_ROUNDS"); asked > 0)
        rounds = asked;

    PreferencesStore& preferences = PreferencesStore::shared();
    preferences.loadAtLaunch();
    preferences.maxEditors = 1;
    WorkspaceViewController workspace(preferences, false);
    window = &workspace;
    workspace.resize(1200, 800);
    workspace.show();
    workspace.activateWindow();
    QCoreApplication::processEvents();
    workspace.setRootFolders({QUrl::fromLocalFile(folder)});
    settle();

    std::vector<Query> queries;
    for (const QString& text : arguments)
        queries.push_back(parseQuery(text));
    for (const Query& query : queries) {
        for (const int busy : {0, 2}) {
            benchmark::RegisterBenchmark(
                ("BM_EnterToResults/" + query.label.toStdString() + "/busy:" + std::to_string(busy)).c_str(),
                BM_EnterToResults, query, busy)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds)
                ->UseManualTime();
        }
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Query& query : queries) {
        for (const int busy : {0, 2}) {
            const RoundFigures figures
                = roundFigures[query.label.toStdString() + "/busy:" + std::to_string(busy)];
            std::printf(
                "summary: %s, %d cores busy: Enter to results drawn %.1f ms | rg -n | head -n 2000 %.1f ms "
                "| ratio (median of %d rounds) %.2f\n",
                qPrintable(query.label), busy, figures.window, figures.ripgrep, rounds,
                figures.ripgrep > 0 ? figures.window / figures.ripgrep : 0.0);
        }
    }
    window = nullptr;
    return 0;
}
