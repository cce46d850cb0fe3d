// A line of 5 MB of minified JavaScript pasted with Ctrl+V at the end of a
// 1 MiB file of C/C++ (the system's headers, tens of thousands of lines),
// then undone with Ctrl+Z and redone with Ctrl+Shift+Z, through the window
// (a workspace with the file's folder in its tree, the status line and the
// colour pass) beside QPlainTextEdit (line wrap on, the editor's font, the
// same text and clipboard, a window of the same size).
//
// Each key is sent to the window as the window system sends it and timed
// until the frame that shows its last change is on screen (see
// SettledSteps.h): the long line's rows walked in the background and the
// frames that follow them count in the key's time. Beside the wall time, the
// GUI thread's time on a CPU up to that frame and up to the moment nothing
// was left to do; and the same up to the last change before the colour pass
// (which begins after a pause in typing) showed its colours. Each editor runs in a process of its own and the
// two take each key in turn (who goes first alternates), so that both meet the same load; every round starts
// both afresh, with the file just opened and the caret at its end. The rounds run idle and with every core
// kept busy by spinning processes in sessions of their own, as a build does. Ends with a table per load: ours
// beside the peer (median and slowest of the rounds), the ratios, and ours against the target of 100 ms idle.
// TOLLVERA_BENCH_NO_PEER=1 runs ours alone (to profile it).
#include <benchmark/benchmark.h>

#include "BenchSummary.h"
#include "LongLineText.h"
#include "SettledSteps.h"
#include "SpinningProcesses.h"
#include "SteppedChild.h"
#include "SystemHeaderText.h"
#include "WindowUnderTest.h"
#include "WrappingPeer.h"
#include "editor/document/HighlightScheduler.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace longline;

constexpr QSize kWindowSize(1000, 800);
constexpr int kFileMebibytes = 1;
constexpr int kPasteMegabytes = 5;
constexpr int kRounds = 5;
constexpr int kOpenLimitSeconds = 120;
constexpr int kStepLimitSeconds = 2 * kStepLimitMs / 1000;
constexpr double kIdleTargetMs = 100;

enum Row { paste, undo, redo, kRowCount };
const char* const kRowNames[kRowCount] = {"Paste5MBLine", "UndoPaste", "RedoPaste"};
enum class Editor { tollvera, plainTextEdit };

// What the benchmark asks of a child: take a row's key, tell the text's
// length, or start the spinners that keep every core busy.
struct Command {
    enum What { key, length, spin } what = key;
    Row row = paste;
};

// A key's step and the text's length after it, which tells that the key
// did what it should.
struct Answer {
    Step step;
    qsizetype length = 0;
};
using EditorChild = SteppedChild<Command, Answer>;

// An editor's window as the child drives it.
struct DrivenEditor {
    QWidget* window;
    std::function<qsizetype()> length;
    Busy busy;
    // Set when the whole-text colour pass (which waits for a pause in
    // typing) has shown its colours.
    std::shared_ptr<bool> colourPassShown;
    std::unique_ptr<SpinningProcesses> spinners;
};

Answer serve(DrivenEditor& editor, const Command& command)
{
    switch (command.what) {
    case Command::spin:
        editor.spinners = std::make_unique<SpinningProcesses>();
        return {};
    case Command::length:
        return {{}, editor.length()};
    case Command::key:
        break;
    }
    const Qt::Key keys[kRowCount] = {Qt::Key_V, Qt::Key_Z, Qt::Key_Z};
    const Qt::KeyboardModifiers modifiers
        = command.row == redo ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
    Answer answer;
    Deferred deferred;
    if (editor.colourPassShown) {
        *editor.colourPassShown = false;
        deferred = [shown = editor.colourPassShown] { return *shown; };
    }
    answer.step = timeKey(editor.window, editor.busy, keys[command.row], modifiers, deferred);
    answer.length = editor.length();
    return answer;
}

QString targetFile()
{
    return headerTextFile(kFileMebibytes);
}

// The line pasted, on the child's clipboard.
void putLineOnClipboard()
{
    QGuiApplication::clipboard()->setText(QString::fromLatin1(longLine(Kind::minified, kPasteMegabytes)));
}

// Ours: the workspace window with the file opened through it, its colour
// pass over, the caret at its end.
EditorChild::Serve startOurs(const QString& path)
{
    auto window = std::make_shared<WindowUnderTest>(kWindowSize);
    window->open(path);
    CodeEditorView& pane = window->pane();
    waitUntil([&] { return !pane.isActiveDocumentLoading(); }, kOpenLimitSeconds * 1000);
    waitUntil(
        [&] { return pane.highlightScheduler().backgroundPassesInFlight() == 0; }, kOpenLimitSeconds * 1000);
    putLineOnClipboard();
    TollveraTextView* view = window->view();
    view->setFocus();
    view->setSelectedRange({view->length(), 0});
    view->scrollRangeToVisible(view->selectedRange());
    HighlightScheduler* colours = &pane.highlightScheduler();
    auto shown = std::make_shared<bool>(false);
    QObject::connect(colours, &HighlightScheduler::backgroundResultApplied, [shown] { *shown = true; });
    auto editor
        = std::make_shared<DrivenEditor>(DrivenEditor {window->window(), [view] { return view->length(); },
            [view, colours] {
                return view->isLayingOutAhead() || view->isEstimatingHeights() || !view->rowWalksDone()
                    || colours->isRefreshScheduled() || colours->backgroundPassesInFlight() > 0;
            },
            shown, nullptr});
    showActive(window->window());
    settle(editor->window, editor->busy);
    return [window, editor](const Command& command) { return serve(*editor, command); };
}

// The peer: QPlainTextEdit wrapping at its width, in the editor's font, its
// caret held still at the end of the text.
EditorChild::Serve startPeer(const QString& path)
{
    auto edit = wrappingPeer(path, kWindowSize);
    putLineOnClipboard();
    edit->moveCursor(QTextCursor::End);
    QPlainTextEdit* peer = edit.get();
    auto editor = std::make_shared<DrivenEditor>(DrivenEditor {
        peer, [peer] { return qsizetype(peer->document()->characterCount() - 1); }, {}, nullptr, nullptr});
    showActive(peer);
    return [edit, editor](const Command& command) { return serve(*editor, command); };
}

// --- What the rounds measured ---------------------------------------------------

struct RowFigures {
    std::vector<Step> steps;
    // A key whose text was not what it should be after it (or that timed out).
    bool failed = false;

    std::vector<double> values(double Step::*field) const
    {
        std::vector<double> out;
        for (const Step& step : steps)
            out.push_back(step.*field);
        return out;
    }
    double medianOf(double Step::*field) const { return median(values(field)); }
    double maxOf(double Step::*field) const
    {
        const std::vector<double> all = values(field);
        return all.empty() ? 0 : *std::max_element(all.begin(), all.end());
    }
};

struct RunFigures {
    RowFigures rows[2][kRowCount]; // [Editor][Row]
    double loadAverage = 0;
    bool ok = false;
};

bool noPeer()
{
    return qEnvironmentVariableIsSet("TOLLVERA_BENCH_NO_PEER");
}

// The text's length each key should leave.
qsizetype expectedLength(Row row, qsizetype fileLength, qsizetype pasted)
{
    return row == undo ? fileLength : fileLength + pasted;
}

// One round: both editors started afresh, then each key taken by both in
// turn.
void measureRound(int round, bool busy, RunFigures& figures)
{
    const QString path = targetFile();
    const qsizetype pasted = longLine(Kind::minified, kPasteMegabytes).size();
    EditorChild ours("bench_longlinepaste", [&] { return startOurs(path); });
    std::optional<EditorChild> peer;
    if (!noPeer())
        peer.emplace("bench_longlinepaste", [&] { return startPeer(path); });
    EditorChild* children[2] = {&ours, peer ? &*peer : nullptr};
    qsizetype fileLength[2] = {0, 0};
    for (int which = 0; which < 2; ++which) {
        if (!children[which])
            continue;
        const auto answer = children[which]->waitReady(kOpenLimitSeconds)
            ? children[which]->ask({Command::length}, kStepLimitSeconds)
            : std::nullopt;
        if (answer)
            fileLength[which] = answer->length;
        else
            children[which] = nullptr;
    }
    if (busy && children[0])
        children[0]->ask({Command::spin}, kStepLimitSeconds);
    if (round == 0)
        getloadavg(&figures.loadAverage, 1);
    for (int row = 0; row < kRowCount; ++row) {
        for (const int which : {(round + row) % 2, 1 - (round + row) % 2}) {
            if (!children[which])
                continue;
            RowFigures& into = figures.rows[which][row];
            const auto answer = children[which]->ask({Command::key, Row(row)}, kStepLimitSeconds);
            if (!answer || answer->step.changedFrames == 0
                || answer->length != expectedLength(Row(row), fileLength[which], pasted)) {
                into.failed = true;
                children[which] = nullptr;
                continue;
            }
            into.steps.push_back(answer->step);
        }
    }
    figures.ok = figures.ok || children[0] != nullptr;
}

RunFigures measure(bool busy)
{
    RunFigures figures;
    for (int round = 0; round < kRounds; ++round)
        measureRound(round, busy, figures);
    for (const RowFigures& row : figures.rows[0])
        figures.ok = figures.ok && !row.failed;
    return figures;
}

std::map<bool, RunFigures> known;

const RunFigures& figuresOf(bool busy)
{
    if (const auto found = known.find(busy); found != known.end())
        return found->second;
    return known[busy] = measure(busy);
}

// --- Reporting ---------------------------------------------------------------------

const char* editorName(Editor editor)
{
    return editor == Editor::tollvera ? "Tollvera" : kPeerName;
}

// One benchmark per row, load and editor: its time is the median of the
// rounds; the slowest and the GUI thread's CPU time are counters.
void registerBenchmarks()
{
    for (const bool busy : {false, true}) {
        for (int row = 0; row < kRowCount; ++row) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                const std::string name
                    = std::string("BM_") + kRowNames[row] + (busy ? "Busy" : "") + "_" + editorName(editor);
                benchmark::RegisterBenchmark(name.c_str(),
                    [busy, row, editor](benchmark::State& state) {
                        const RunFigures& run = figuresOf(busy);
                        const RowFigures& figures = run.rows[int(editor)][row];
                        if (figures.steps.empty()) {
                            state.SkipWithError(figures.failed
                                    ? "a key did not do what it should or ran out of time"
                                    : "not run");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.medianOf(&Step::seconds));
                        state.counters["max_ms"] = figures.maxOf(&Step::seconds) * 1e3;
                        state.counters["gui_cpu_ms"] = figures.medianOf(&Step::guiCpuSeconds) * 1e3;
                        state.counters["gui_cpu_settled_ms"]
                            = figures.medianOf(&Step::settledCpuSeconds) * 1e3;
                        state.counters["before_colours_ms"] = figures.medianOf(&Step::ownSeconds) * 1e3;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// "<median>/<max> [<cpu>/<settled cpu>/<waiting>] <median>/<max> [<cpu>]" in
// ms: to the last change, then to the last before the colour pass.
void printRowOf(const RowFigures& figures)
{
    std::printf("%7.1f/%7.1f [%6.1f/%6.1f/%5.1f]  %7.1f/%7.1f [%6.1f]",
        figures.medianOf(&Step::seconds) * 1e3, figures.maxOf(&Step::seconds) * 1e3,
        figures.medianOf(&Step::guiCpuSeconds) * 1e3, figures.medianOf(&Step::settledCpuSeconds) * 1e3,
        figures.medianOf(&Step::waitingSeconds) * 1e3, figures.medianOf(&Step::ownSeconds) * 1e3,
        figures.maxOf(&Step::ownSeconds) * 1e3, figures.medianOf(&Step::ownGuiCpuSeconds) * 1e3);
}

void printRatios(const RowFigures& ours, const RowFigures& peer)
{
    const auto ratio = [&](double Step::*field, bool slowest) {
        return slowest ? ours.maxOf(field) / peer.maxOf(field) : ours.medianOf(field) / peer.medianOf(field);
    };
    std::printf("%-16s ours / %s: median %.3fx, max %.3fx, GUI CPU %.3fx; before the colour pass median "
                "%.3fx, max %.3fx, GUI CPU %.3fx\n",
        "", kPeerName, ratio(&Step::seconds, false), ratio(&Step::seconds, true),
        ratio(&Step::guiCpuSeconds, false), ratio(&Step::ownSeconds, false), ratio(&Step::ownSeconds, true),
        ratio(&Step::ownGuiCpuSeconds, false));
}

void printSummary()
{
    for (const bool busy : {false, true}) {
        const auto found = known.find(busy);
        if (found == known.end())
            continue;
        const RunFigures& run = found->second;
        std::printf("\nsummary %d MB line pasted at the end of %d MiB of C/C++, %s (load average %.1f), %d "
                    "rounds: key to the frame with its last change, median/max ms [GUI thread on a CPU to "
                    "that frame / to nothing left to do / waiting for a CPU, medians, ms], then the same to "
                    "the last change before the colour pass after a pause showed its colours [GUI CPU]%s\n",
            kPasteMegabytes, kFileMebibytes, busy ? "every core busy" : "idle", run.loadAverage, kRounds,
            busy ? "" : "; target 100 ms");
        for (int row = 0; row < kRowCount; ++row) {
            const RowFigures& ours = run.rows[0][row];
            const RowFigures& peer = run.rows[1][row];
            std::printf("  %-13s ours ", kRowNames[row]);
            if (ours.steps.empty()) {
                std::printf("failed\n");
                continue;
            }
            printRowOf(ours);
            if (!busy) {
                const bool within = ours.maxOf(&Step::seconds) * 1e3 <= kIdleTargetMs;
                const bool ownWithin = ours.maxOf(&Step::ownSeconds) * 1e3 <= kIdleTargetMs;
                std::printf("  %s",
                    within          ? "within the target"
                        : ownWithin ? "over the target with the colour pass only"
                                    : "OVER the target");
            }
            std::printf("\n  %-13s peer ", "");
            if (peer.steps.empty()) {
                std::printf(noPeer() ? "not run\n" : "failed or ran out of time\n");
                continue;
            }
            printRowOf(peer);
            std::printf("\n  ");
            printRatios(ours, peer);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarkProgram(
        argc, argv, registerBenchmarks, [](const SummaryReporter&) { printSummary(); });
}
