// Every step a user takes on a 20 MB line of one line (minified JavaScript,
// JSON on one line), wrapped at the window's width, through the real window
// (a workspace with the file's folder in its tree, the status line and the
// colour pass) beside QPlainTextEdit (line wrap on, the editor's font, the
// same text, a window of the same size) in the same process: PageDown x10
// from the top, Ctrl+End and Ctrl+Home in turn, word moves in the middle of
// the line, keys typed in the middle, and keys typed after a PageDown; and
// on a line of one 20 MB word, Ctrl+Right and Ctrl+Left across all of it.
//
// Each step is a key sent to the window as the window system sends it, timed
// until the frame that shows its last change is on screen: the window's
// update requests are watched and its pixels hashed after each, and the step
// has settled when they have not changed for kQuietMs and the editor has no
// work of its own still to do (ours: laying out ahead, estimating heights, a
// colour pass), so that a late frame of that work counts in its step and
// not in the next one. Beside the wall time,
// the GUI thread's time on a CPU up to that frame and its time waiting for
// one tell work from preemption. Each editor runs in a process of its own,
// and the two take each step in turn (who goes first alternates), so that
// both meet the same load; QPlainTextEdit takes every step of a row until
// its steps there have taken kPeerRowBudgetSeconds (a key typed into such a
// line takes it seconds), and at least kPeerStepsPerRow. On the line of one
// word it wraps anywhere, which lays the same rows (see WrappingPeer.h).
// The table says which steps it could not take and why. The first step
// of each row is the fresh one (the pieces it lands on never laid out in
// this process), the rest are warm. Each line runs idle and with every core
// kept busy by spinning processes in sessions of their own, as a build does.
// Ends with one table per line and load: ours beside the peer, fresh and
// warm (median and max), with the GUI thread's times and the ratios.
// TOLLVERA_BENCH_NO_PEER=1 runs ours alone (to profile it).
#include <benchmark/benchmark.h>

#include "BenchSummary.h"
#include "EventLoopTiming.h"
#include "FrameWatch.h"
#include "LongLineText.h"
#include "SettledSteps.h"
#include "SpinningProcesses.h"
#include "StepRows.h"
#include "SteppedChild.h"
#include "WindowUnderTest.h"
#include "WrappingPeer.h"
#include "editor/document/HighlightScheduler.h"

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace longline;

constexpr QSize kWindowSize(1000, 800);
constexpr int kMegabytes = 20;
constexpr int kOpenLimitMs = 180000;
constexpr int kPeerOpenLimitSeconds = 300;
// A key typed into the line takes QPlainTextEdit over a minute on a busy
// machine (it lays out the whole line again): it is given three.
constexpr int kPeerStepLimitSeconds = 180;
// QPlainTextEdit takes every step of a row it can: all of them, or (where
// each takes it seconds) the fresh one and at least one warm one, until its
// steps in the row have taken this long; ours takes the rest alone.
constexpr int kPeerStepsPerRow = 2;
constexpr double kPeerRowBudgetSeconds = 20;
constexpr double kIdleTargetMs = 16;
constexpr double kBusyTargetMs = 33;
const Kind kKinds[] = {Kind::minified, Kind::json, Kind::word};

enum Row { pageDown, ctrlEnd, ctrlHome, wordMove, keyInMiddle, keyAfterPageDown, wordAcross, kRowCount };
const char* const kRowNames[kRowCount]
    = {"PageDown", "CtrlEnd", "CtrlHome", "WordMove", "KeyInMiddle", "KeyAfterPageDown", "WordAcrossWord"};

// The line of one word takes only the moves across it, the others the rest.
bool rowRunsOn(Row row, Kind kind)
{
    return (row == wordAcross) == (kind == Kind::word);
}

enum class Editor { tollvera, plainTextEdit };

// --- What one run measured (plain values: they cross a pipe) -------------------

// How far the peer got.
enum class PeerState { notRun, didNotOpen, ran, stopped };

struct RunFigures {
    RowFigures rows[2][kRowCount]; // [Editor][Row]
    double loadAverage = 0;
    bool ok = false;
    PeerState peer = PeerState::notRun;
    Row peerStoppedAt = kRowCount; // the row of the step it did not answer
};

// --- Driving an editor's window ------------------------------------------------

// --- The steps -----------------------------------------------------------------

enum class Start { top, middle };

// A row's steps: where the caret starts, how many, the key of step `i` and
// the row it is kept in, and a key given untimed before each.
struct Phase {
    Start start;
    int steps;
    std::function<std::pair<Row, Qt::Key>(int)> step;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    Qt::Key before = Qt::Key_unknown;

    bool runsOn(Kind kind) const { return rowRunsOn(step(0).first, kind); }
};

constexpr int kPageDowns = 10;
constexpr int kEndsAndHomes = 8;
constexpr int kWordMoves = 6;
constexpr int kKeys = 8;
constexpr int kKeysAfterPageDown = 6;
constexpr int kMovesAcrossWord = 8;

const std::vector<Phase>& phases()
{
    static const std::vector<Phase> all = {
        {Start::top, kPageDowns, [](int) { return std::pair(pageDown, Qt::Key_PageDown); }},
        {Start::top, kEndsAndHomes,
            [](int i) { return i % 2 ? std::pair(ctrlHome, Qt::Key_Home) : std::pair(ctrlEnd, Qt::Key_End); },
            Qt::ControlModifier},
        {Start::middle, 2 * kWordMoves,
            [](int i) { return std::pair(wordMove, i < kWordMoves ? Qt::Key_Right : Qt::Key_Left); },
            Qt::ControlModifier},
        {Start::middle, kKeys, [](int) { return std::pair(keyInMiddle, Qt::Key_X); }},
        {Start::top, kKeysAfterPageDown, [](int) { return std::pair(keyAfterPageDown, Qt::Key_X); },
            Qt::NoModifier, Qt::Key_PageDown},
        {Start::top, kMovesAcrossWord,
            [](int i) { return std::pair(wordAcross, i % 2 ? Qt::Key_Left : Qt::Key_Right); },
            Qt::ControlModifier},
    };
    return all;
}

// --- An editor in a child of its own --------------------------------------------

// What the benchmark asks of a child: place the caret where a phase starts,
// take a phase's step, or start the spinners that keep every core busy.
struct Command {
    enum What { place, takeStep, spin } what = place;
    int phase = 0;
    int index = 0; // of the step in its phase
};
using EditorChild = SteppedChild<Command, Step>;

// An editor's window as the child drives it.
struct DrivenEditor {
    QWidget* window;
    std::function<void(qsizetype)> placeCaret;
    std::function<qsizetype()> length;
    Busy busy;
    std::unique_ptr<SpinningProcesses> spinners;
};

double monotonicSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// With TOLLVERA_BENCH_TRACE_STEPS set, each step's CLOCK_MONOTONIC span goes
// to stderr (the clock of `perf record -k CLOCK_MONOTONIC`, to find what ran
// in it).
template <typename Take> Step tracedStep(const Command& command, Take&& take)
{
    static const bool traces = qEnvironmentVariableIsSet("TOLLVERA_BENCH_TRACE_STEPS");
    const double start = monotonicSeconds();
    const Step step = take();
    if (traces) {
        std::fprintf(stderr, "step %s %d %.6f-%.6f: %.1f ms, GUI CPU %.1f ms\n",
            kRowNames[phases()[size_t(command.phase)].step(command.index).first], command.index, start,
            start + step.seconds, step.seconds * 1e3, step.guiCpuSeconds * 1e3);
    }
    return step;
}

Step serve(DrivenEditor& editor, const Command& command)
{
    const Phase& phase = phases()[size_t(command.phase)];
    switch (command.what) {
    case Command::place:
        editor.placeCaret(phase.start == Start::top ? 0 : editor.length() / 2);
        settle(editor.window, editor.busy);
        return {};
    case Command::takeStep:
        if (phase.before != Qt::Key_unknown) {
            QTest::keyClick(editor.window->windowHandle(), phase.before);
            settle(editor.window, editor.busy);
        }
        return tracedStep(command, [&] {
            return timeKey(editor.window, editor.busy, phase.step(command.index).second, phase.modifiers);
        });
    case Command::spin:
        editor.spinners = std::make_unique<SpinningProcesses>();
        return {};
    }
    return {};
}

// Ours: the workspace window with the file opened through it, its colour
// pass over.
EditorChild::Serve startOurs(const QString& path)
{
    auto window = std::make_shared<WindowUnderTest>(kWindowSize);
    window->open(path);
    CodeEditorView& pane = window->pane();
    waitUntil([&] { return !pane.isActiveDocumentLoading(); }, kOpenLimitMs);
    waitUntil([&] { return pane.highlightScheduler().backgroundPassesInFlight() == 0; }, kOpenLimitMs);
    TollveraTextView* view = window->view();
    view->setFocus();
    showActive(window->window());
    auto editor = std::make_shared<DrivenEditor>(DrivenEditor {window->window(),
        [view](qsizetype at) {
            view->setSelectedRange({at, 0});
            view->scrollRangeToVisible(view->selectedRange());
        },
        [view] { return view->length(); },
        [view, colours = &pane.highlightScheduler()] {
            return view->isLayingOutAhead() || view->isEstimatingHeights() || colours->isRefreshScheduled()
                || colours->backgroundPassesInFlight() > 0;
        },
        nullptr});
    return [window, editor](const Command& command) { return serve(*editor, command); };
}

// The peer: QPlainTextEdit wrapping at its width, in the editor's font, its
// caret held still.
EditorChild::Serve startPeer(const QString& path, Kind kind)
{
    auto edit = wrappingPeer(path, kWindowSize,
        kind == Kind::word ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    showActive(edit.get());
    QPlainTextEdit* peer = edit.get();
    auto editor = std::make_shared<DrivenEditor>(DrivenEditor {peer,
        [peer](qsizetype at) {
            QTextCursor cursor = peer->textCursor();
            cursor.setPosition(int(at));
            peer->setTextCursor(cursor);
            peer->ensureCursorVisible();
        },
        [peer] { return qsizetype(peer->document()->characterCount() - 1); }, {}, nullptr});
    return [edit, editor](const Command& command) { return serve(*editor, command); };
}

// Every phase, each step taken by both editors in turn (who goes first
// alternates). The peer takes every step of a row until its steps there
// have taken kPeerRowBudgetSeconds (at least kPeerStepsPerRow of them), and
// is asked no more once it has not answered within kPeerStepLimitSeconds.
void takeSteps(Kind kind, EditorChild* (&children)[2], RunFigures& figures)
{
    const int limits[2] = {kStepLimitMs / 1000 * 2, kPeerStepLimitSeconds};
    double peerSeconds[kRowCount] = {};
    // The peer's answer, or none; a peer that stopped is not asked again.
    const auto ask = [&](int which, const Command& command, Row row) -> std::optional<Step> {
        EditorChild* child = children[which];
        if (!child || !child->running())
            return std::nullopt;
        const auto answer = child->ask(command, limits[which]);
        if (!answer && which == 1 && figures.peer == PeerState::ran) {
            figures.peer = PeerState::stopped;
            figures.peerStoppedAt = row;
        }
        return answer;
    };
    for (size_t p = 0; p < phases().size(); ++p) {
        const Phase& phase = phases()[p];
        if (!phase.runsOn(kind))
            continue;
        for (int which = 0; which < 2; ++which)
            ask(which, {Command::place, int(p), 0}, phase.step(0).first);
        for (int i = 0; i < phase.steps; ++i) {
            for (const int which : {i % 2, 1 - i % 2}) {
                const Row row = phase.step(i).first;
                if (which == 1 && figures.rows[which][row].count >= kPeerStepsPerRow
                    && peerSeconds[row] >= kPeerRowBudgetSeconds)
                    continue;
                if (const auto step = ask(which, {Command::takeStep, int(p), i}, row)) {
                    figures.rows[which][row].add(*step);
                    if (which == 1)
                        peerSeconds[row] += step->seconds;
                }
            }
        }
    }
}

// With TOLLVERA_BENCH_NO_PEER set, ours runs alone (to profile it).
bool noPeer()
{
    return qEnvironmentVariableIsSet("TOLLVERA_BENCH_NO_PEER");
}

RunFigures measure(Kind kind, bool busy)
{
    const QString path = inputFile(kind, kMegabytes);
    RunFigures figures;
    EditorChild ours("bench_longlinesteps", [&] { return startOurs(path); });
    std::optional<EditorChild> peer;
    if (!noPeer())
        peer.emplace("bench_longlinesteps", [&] { return startPeer(path, kind); });
    if (!ours.waitReady(kOpenLimitMs / 1000))
        return figures;
    if (peer)
        figures.peer = peer->waitReady(kPeerOpenLimitSeconds) ? PeerState::ran : PeerState::didNotOpen;
    if (busy)
        ours.ask({Command::spin}, kStepLimitMs / 1000);
    getloadavg(&figures.loadAverage, 1);
    EditorChild* children[2] = {&ours, peer ? &*peer : nullptr};
    takeSteps(kind, children, figures);
    figures.ok = ours.running();
    return figures;
}

std::map<std::pair<Kind, bool>, RunFigures> known;

const RunFigures& figuresOf(Kind kind, bool busy)
{
    if (const auto found = known.find({kind, busy}); found != known.end())
        return found->second;
    return known[{kind, busy}] = measure(kind, busy);
}

// --- Reporting ---------------------------------------------------------------------

const char* editorName(Editor editor)
{
    return editor == Editor::tollvera ? "Tollvera" : kPeerName;
}

std::string benchmarkName(Row row, Kind kind, bool busy, Editor editor)
{
    return std::string("BM_") + kRowNames[row] + (busy ? "Busy" : "") + "_" + kindName(kind) + "_"
        + editorName(editor) + "/" + std::to_string(kMegabytes);
}

// Why an editor has no figures for a row of a run: none when it has.
std::string missingReason(const RunFigures& run, Editor editor, Row row)
{
    if (run.rows[int(editor)][row].count > 0)
        return {};
    if (editor == Editor::tollvera)
        return "stopped before this step";
    switch (run.peer) {
    case PeerState::notRun:
        return "not run";
    case PeerState::didNotOpen:
        return "did not open the line within " + std::to_string(kPeerOpenLimitSeconds) + " s";
    case PeerState::stopped:
        if (run.peerStoppedAt == row)
            return "a step took over " + std::to_string(kPeerStepLimitSeconds) + " s";
        return std::string("stopped at an earlier step (") + kRowNames[run.peerStoppedAt] + ")";
    case PeerState::ran:
        break;
    }
    return "took no step";
}

// One benchmark per row, line, load and editor, reported by reportRow().
void registerBenchmarks()
{
    for (const Kind kind : kKinds) {
        for (const bool busy : {false, true}) {
            for (int row = 0; row < kRowCount; ++row) {
                if (!rowRunsOn(Row(row), kind))
                    continue;
                for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                    benchmark::RegisterBenchmark(benchmarkName(Row(row), kind, busy, editor).c_str(),
                        [kind, busy, row, editor](benchmark::State& state) {
                            const RunFigures& run = figuresOf(kind, busy);
                            if (!run.ok) {
                                state.SkipWithError("the measuring child failed or ran out of time");
                                return;
                            }
                            const RowFigures& figures = run.rows[int(editor)][row];
                            if (figures.count == 0) {
                                state.SkipWithError(missingReason(run, editor, Row(row)).c_str());
                                return;
                            }
                            reportRow(state, figures);
                        })
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

// "<wall> [<cpu> / <waiting>]" in ms.
void printStep(const char* label, double seconds, double cpuSeconds, double waitingSeconds)
{
    std::printf("%s %7.1f [%5.1f/%5.1f]", label, seconds * 1e3, cpuSeconds * 1e3, waitingSeconds * 1e3);
}

// The fresh step, the warm median and the slowest warm step, and how many
// steps were taken.
void printRowOf(const RowFigures& figures)
{
    const Step& fresh = *figures.fresh();
    std::printf("n=%-2d ", figures.count);
    printStep("fresh", fresh.seconds, fresh.guiCpuSeconds, fresh.waitingSeconds);
    if (figures.warmCount() == 0) {
        std::printf("  (no warm step)");
        return;
    }
    printStep("  median", figures.warmMedian(&Step::seconds), figures.warmMedian(&Step::guiCpuSeconds),
        figures.warmMedian(&Step::waitingSeconds));
    const Step slowest = figures.slowestWarm();
    printStep("  max", slowest.seconds, slowest.guiCpuSeconds, slowest.waitingSeconds);
}

void printSummary()
{
    for (const Kind kind : kKinds) {
        for (const bool busy : {false, true}) {
            const auto found = known.find({kind, busy});
            if (found == known.end() || !found->second.ok)
                continue;
            const RunFigures& run = found->second;
            std::printf("\nsummary %s %d MB line, %s (load average %.1f): key to the frame with its last "
                        "change, ms [GUI thread on a CPU / waiting for one, ms]; target %.0f ms; the most "
                        "frames of a step that changed the pixels, and that it drew\n",
                kindName(kind), kMegabytes, busy ? "every core busy" : "idle", run.loadAverage,
                busy ? kBusyTargetMs : kIdleTargetMs);
            for (int row = 0; row < kRowCount; ++row) {
                const RowFigures& ours = run.rows[0][row];
                const RowFigures& peer = run.rows[1][row];
                if (ours.count == 0)
                    continue;
                std::printf("  %-16s ours ", kRowNames[row]);
                printRowOf(ours);
                std::printf(" frames<=%d drawn<=%d\n", ours.most(&Step::changedFrames),
                    ours.most(&Step::drawnFrames));
                if (peer.count == 0) {
                    std::printf("  %-16s %s: %s\n", "", kPeerName,
                        missingReason(run, Editor::plainTextEdit, Row(row)).c_str());
                    continue;
                }
                std::printf("  %-16s peer ", "");
                printRowOf(peer);
                std::printf("\n  %-16s ours / %s: fresh %.3gx", "", kPeerName,
                    ours.fresh()->seconds / peer.fresh()->seconds);
                // Warm figures once the peer took a warm step.
                if (peer.count > 1)
                    std::printf(", median %.3gx, max %.3gx",
                        ours.warmMedian(&Step::seconds) / peer.warmMedian(&Step::seconds),
                        ours.warmMax(&Step::seconds) / peer.warmMax(&Step::seconds));
                if (run.peer == PeerState::stopped && run.peerStoppedAt == row)
                    std::printf(" (then a step took it over %d s)", kPeerStepLimitSeconds);
                std::printf("\n");
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarkProgram(
        argc, argv, registerBenchmarks, [](const SummaryReporter&) { printSummary(); });
}
