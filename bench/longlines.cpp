// Files of one long line (minified JavaScript, JSON on one line, a log
// without line breaks) of 1 and 20 MB in the editor pane against
// QPlainTextEdit, both wrapping at the window's width: open to the first
// paint, Ctrl+End, the slowest of six keystrokes at the end and in the
// middle (key to paint), word moves, a selection drag, a selection reaching
// to either end of the line, find next, PageDown, the longest pause of the
// event loop and peak RSS; at 20 MB also with every core busy. Each editor runs in a
// child process of its own (its first key is a fresh process's); a peer that
// has not finished within kPeerLimitSeconds is reported as such. Ends with
// the ratios (ours / QPlainTextEdit) and our figures beside the targets.
// Beside them, the floor those keys are read against: the same steps on a
// few KB of short lines in both editors, taking turns. (A 5 MB line pasted
// at the end of a file is bench_longlinepaste's.)
#include <benchmark/benchmark.h>

#include "AppWindowUnderTest.h"
#include "BenchSummary.h"
#include "BusyCores.h"
#include "ChildProcess.h"
#include "EventLoopTiming.h"
#include "FarFind.h"
#include "LongLineText.h"
#include "PeakMemory.h"
#include "WindowUnderTest.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <sys/resource.h>

namespace
{

using namespace longline;

constexpr QSize kWindowSize(1000, 800);
constexpr int kKeystrokes = 6;
constexpr int kWordMoves = 10;
constexpr int kDragSteps = 10;
constexpr int kFinds = 5;
constexpr int kPageDowns = 10;
constexpr int kFarSelections = 4;
constexpr unsigned kPeerLimitSeconds = 60;

enum class Editor { tollvera, plainTextEdit };

// The steps timed on every file, the small one too: what a user does most.
enum Row { ctrlEnd, keyAtEnd, keyInMiddle, wordMove, pageDown, farSelection, kRowCount };
const char* const kRowNames[kRowCount]
    = {"CtrlEnd", "KeyAtEnd", "KeyInMiddle", "WordMove", "PageDown", "FarSelection"};

// A series of one step, each timed from its event to its paint: the slowest
// and the median, and the most CPU time the GUI thread spent on one of them
// (the rest of a step's time it waited for a core).
struct Series {
    double slowest = 0;
    double median = 0;
    double mostGuiCpu = 0;
    // Over the whole series, the times the GUI thread gave up its core to
    // wait for something (a lock, another thread's hand-off) and the times
    // it was taken off a core it still wanted.
    int blocks = 0;
    int preemptions = 0;
};

// Gathers the steps of one series.
class SeriesTimer
{
public:
    template <typename Step> void time(QWidget* window, Step&& step);
    Series series() const
    {
        if (walls.empty())
            return {};
        return {
            *std::max_element(walls.begin(), walls.end()), median(walls), mostGuiCpu, blocks, preemptions};
    }

private:
    std::vector<double> walls;
    double mostGuiCpu = 0;
    int blocks = 0;
    int preemptions = 0;
};

struct Figures {
    Series rows[kRowCount];
    double openSeconds = 0;
    double ctrlEndSeconds = 0;
    double keyAtEndSeconds = 0; // the slowest of kKeystrokes
    double keyInMiddleSeconds = 0;
    double wordMoveSeconds = 0; // the slowest
    double dragStepSeconds = 0; // the slowest
    double findNextSeconds = 0; // the slowest
    double pageDownSeconds = 0; // the slowest
    double farSelectionSeconds = 0; // the slowest
    double longestStallSeconds = 0;
    double peakRssMiB = 0;
    bool ok = false;
};

// The peer as a user would open it: the editor's font, the same window size.
void showPeer(QPlainTextEdit& edit, const PreferencesStore& preferences)
{
    edit.setFont(monospacedFontNamed(preferences.editorFontName, preferences.editorFontSize));
    edit.resize(kWindowSize);
    edit.show();
}

void loadPeer(QPlainTextEdit& edit, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    edit.setPlainText(QString::fromUtf8(file.readAll()));
}

void flushPaints(QWidget* window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    Q_UNUSED(window);
}

void sendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// The calling thread's CPU time in seconds, to the nanosecond (the kernel's
// per-thread counts in /proc move only at a scheduler tick while the thread
// runs).
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The calling thread's context switches so far: those where it waited for
// something, and those where it was preempted.
std::pair<int, int> threadSwitches()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return {int(usage.ru_nvcsw), int(usage.ru_nivcsw)};
}

template <typename Step> void SeriesTimer::time(QWidget* window, Step&& step)
{
    const double cpuBefore = threadCpuSeconds();
    const auto [blocksBefore, preemptionsBefore] = threadSwitches();
    walls.push_back(seconds([&] {
        step();
        flushPaints(window);
    }));
    mostGuiCpu = std::max(mostGuiCpu, threadCpuSeconds() - cpuBefore);
    const auto [blocksAfter, preemptionsAfter] = threadSwitches();
    blocks += blocksAfter - blocksBefore;
    preemptions += preemptionsAfter - preemptionsBefore;
}

// `count` runs of `step`, each followed by its paint.
template <typename Step> Series series(QWidget* window, int count, Step&& step)
{
    SeriesTimer timer;
    for (int i = 0; i < count; ++i)
        timer.time(window, [&] { step(i); });
    return timer.series();
}

// The slowest of `count` runs of `step`, each followed by its paint.
template <typename Step> double slowest(QWidget* window, int count, Step&& step)
{
    return series(window, count, std::forward<Step>(step)).slowest;
}

// The same, kept as the figures' row `row`.
template <typename Step> double slowestRow(Figures& figures, Row row, QWidget* window, int count, Step&& step)
{
    figures.rows[row] = series(window, count, std::forward<Step>(step));
    return figures.rows[row].slowest;
}

void drag(QWidget* viewport, int step)
{
    const QPointF at(40 + 60 * step, 200 + 30 * step);
    if (step == 0) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 100), viewport->mapToGlobal(QPointF(20, 100)),
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }
    QMouseEvent move(
        QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    if (step == kDragSteps - 1) {
        QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }
}

// Selections from a quarter along the line to its end and to its start.
template <typename Send> void selectFar(int step, Send&& send)
{
    send(step % 2 == 0 ? Qt::Key_End : Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
}

Figures measureTollvera(const QString& path, bool busy)
{
    std::optional<BusyCores> cores;
    if (busy)
        cores.emplace();
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    Figures figures;
    CodeEditorView pane(preferences, false);
    pane.resize(kWindowSize);
    pane.show();
    QCoreApplication::processEvents();
    figures.openSeconds = seconds([&] {
        pane.openFile(QUrl::fromLocalFile(path));
        pane.repaint();
    });
    double stall = longestStall(2000);
    TollveraTextView* view = pane.textView();
    view->setFocus();
    figures.ctrlEndSeconds = slowestRow(
        figures, ctrlEnd, &pane, 1, [&](int) { sendKey(view, Qt::Key_End, Qt::ControlModifier); });
    figures.keyAtEndSeconds = slowestRow(figures, keyAtEnd, &pane, kKeystrokes,
        [&](int) { sendKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
    stall = std::max(stall, longestStall(1000));
    view->setSelectedRange({view->length() / 2, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.keyInMiddleSeconds = slowestRow(figures, keyInMiddle, &pane, kKeystrokes,
        [&](int) { sendKey(view, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
    figures.wordMoveSeconds = slowestRow(figures, wordMove, &pane, 2 * kWordMoves,
        [&](int i) { sendKey(view, i < kWordMoves ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier); });
    figures.dragStepSeconds = slowest(&pane, kDragSteps, [&](int i) { drag(view->viewport(), i); });
    figures.findNextSeconds = slowest(&pane, kFinds, [&](int) {
        bool found = false;
        pane.findNext(kFound, false, true, [&](FindResult) { found = true; });
        waitUntil([&] { return found; }, 60000);
    });
    view->setSelectedRange({0, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.pageDownSeconds = slowestRow(
        figures, pageDown, &pane, kPageDowns, [&](int) { sendKey(view, Qt::Key_PageDown, Qt::NoModifier); });
    view->setSelectedRange({view->length() / 4, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.farSelectionSeconds = slowestRow(figures, farSelection, &pane, kFarSelections, [&](int i) {
        selectFar(i, [&](Qt::Key key, Qt::KeyboardModifiers modifiers) { sendKey(view, key, modifiers); });
    });
    figures.longestStallSeconds = std::max(stall, longestStall(1000));
    figures.ok = true;
    return figures;
}

Figures measurePlainTextEdit(const QString& path, bool busy)
{
    std::optional<BusyCores> cores;
    if (busy)
        cores.emplace();
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    Figures figures;
    QPlainTextEdit edit;
    showPeer(edit, preferences);
    QCoreApplication::processEvents();
    figures.openSeconds = seconds([&] {
        loadPeer(edit, path);
        edit.repaint();
    });
    double stall = longestStall(2000);
    edit.setFocus();
    figures.ctrlEndSeconds = slowestRow(
        figures, ctrlEnd, &edit, 1, [&](int) { sendKey(&edit, Qt::Key_End, Qt::ControlModifier); });
    figures.keyAtEndSeconds = slowestRow(figures, keyAtEnd, &edit, kKeystrokes,
        [&](int) { sendKey(&edit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
    stall = std::max(stall, longestStall(1000));
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    flushPaints(&edit);
    figures.keyInMiddleSeconds = slowestRow(figures, keyInMiddle, &edit, kKeystrokes,
        [&](int) { sendKey(&edit, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); });
    figures.wordMoveSeconds = slowestRow(figures, wordMove, &edit, 2 * kWordMoves,
        [&](int i) { sendKey(&edit, i < kWordMoves ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier); });
    figures.dragStepSeconds = slowest(&edit, kDragSteps, [&](int i) { drag(edit.viewport(), i); });
    figures.findNextSeconds
        = slowest(&edit, kFinds, [&](int) { edit.find(kFound, QTextDocument::FindCaseSensitively); });
    cursor.setPosition(0);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    flushPaints(&edit);
    figures.pageDownSeconds = slowestRow(
        figures, pageDown, &edit, kPageDowns, [&](int) { sendKey(&edit, Qt::Key_PageDown, Qt::NoModifier); });
    cursor.setPosition(edit.document()->characterCount() / 4);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    flushPaints(&edit);
    figures.farSelectionSeconds = slowestRow(figures, farSelection, &edit, kFarSelections, [&](int i) {
        selectFar(i, [&](Qt::Key key, Qt::KeyboardModifiers modifiers) { sendKey(&edit, key, modifiers); });
    });
    figures.longestStallSeconds = std::max(stall, longestStall(1000));
    figures.ok = true;
    return figures;
}

// Runs `measure` in a child process of its own with its peak RSS added; not
// ok when the child could not hand its figures back (or was stopped after
// `limitSeconds`).
template <typename Measure> Figures measuredInChild(Measure measure, unsigned limitSeconds)
{
    return inChildProcess<Figures>(
        "bench_longlines",
        [&] {
            Figures figures = measure();
            figures.peakRssMiB = peakRssMiB();
            return figures;
        },
        limitSeconds);
}

struct Case {
    Editor editor;
    Kind kind;
    int megabytes;
    bool busy = false;
    bool operator<(const Case& other) const
    {
        return std::tie(editor, kind, megabytes, busy)
            < std::tie(other.editor, other.kind, other.megabytes, other.busy);
    }
};

std::map<Case, Figures> known;

Figures measure(const Case& c)
{
    if (const auto found = known.find(c); found != known.end())
        return found->second;
    const QString path = inputFile(c.kind, c.megabytes);
    return known[c] = c.editor == Editor::tollvera
        ? measuredInChild([&] { return measureTollvera(path, c.busy); }, 0)
        : measuredInChild([&] { return measurePlainTextEdit(path, c.busy); }, kPeerLimitSeconds);
}

using Metric = double Figures::*;
const std::pair<const char*, Metric> kMetrics[] = {
    {"OpenToFirstPaint", &Figures::openSeconds},
    {"CtrlEnd", &Figures::ctrlEndSeconds},
    {"KeyAtEnd", &Figures::keyAtEndSeconds},
    {"KeyInMiddle", &Figures::keyInMiddleSeconds},
    {"WordMove", &Figures::wordMoveSeconds},
    {"DragStep", &Figures::dragStepSeconds},
    {"FindNext", &Figures::findNextSeconds},
    {"PageDown", &Figures::pageDownSeconds},
    {"FarSelection", &Figures::farSelectionSeconds},
    {"LongestStall", &Figures::longestStallSeconds},
};
const Kind kKinds[] = {Kind::minified, Kind::json, Kind::log};
const int kSizes[] = {1, 20};

std::string benchmarkName(const char* what, Editor editor, Kind kind, int megabytes, bool busy)
{
    return std::string("BM_") + what + (busy ? "Busy" : "") + "_" + kindName(kind) + "_"
        + (editor == Editor::tollvera ? "Tollvera" : "QPlainTextEdit") + "/" + std::to_string(megabytes);
}

// Every core busy only where the targets are set: the largest line.
std::vector<bool> busyCasesFor(int megabytes)
{
    return megabytes == 20 ? std::vector<bool> {false, true} : std::vector<bool> {false};
}

void registerBenchmarks()
{
    for (const int megabytes : kSizes) {
        for (const Kind kind : kKinds) {
            for (const bool busy : busyCasesFor(megabytes)) {
                for (const auto& [what, metric] : kMetrics) {
                    for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                        const Case c {editor, kind, megabytes, busy};
                        benchmark::RegisterBenchmark(
                            benchmarkName(what, editor, kind, megabytes, busy).c_str(),
                            [c, metric = metric](benchmark::State& state) {
                                const Figures figures = measure(c);
                                if (!figures.ok) {
                                    state.SkipWithError(c.editor == Editor::tollvera
                                            ? "the measuring child failed"
                                            : "did not finish within the time limit");
                                    return;
                                }
                                for (auto _ : state)
                                    state.SetIterationTime(figures.*metric);
                                state.counters["peakRSS_MiB"] = figures.peakRssMiB;
                                state.counters["RSS_per_file_size"]
                                    = figures.peakRssMiB * 1.048576 / c.megabytes;
                            })
                            ->UseManualTime()
                            ->Iterations(1)
                            ->Unit(benchmark::kMillisecond);
                    }
                }
            }
        }
    }
}

// --- Find next with a far match --------------------------------------------
// On 20 MB of minified JavaScript whose one match lies at 95 % of its one
// line; see FarFind.h. One round: QPlainTextEdit lays out the whole line
// each time it selects in it.

const std::vector<farfind::Query> kFarQueries = {farfind::kPlain};
constexpr unsigned kFarFindLimitSeconds = 900;

QString farFindFile()
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("far.js"));
    if (!QFile::exists(path)) {
        QByteArray line = longLine(Kind::minified, 20);
        const qsizetype at = line.indexOf(';', line.size() / 100 * 95) + 1;
        line.insert(at, "function " + farfind::kFarWord.toLatin1() + "(a){return a}");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(line) < 0)
            std::abort();
    }
    return path;
}

farfind::Figures measureFarFinds()
{
    const QString path = farFindFile();
    return inChildProcess<farfind::Figures>(
        "bench_longlines",
        [&] {
            PreferencesStore preferences;
            preferences.loadAtLaunch();
            CodeEditorView pane(preferences, false);
            pane.resize(kWindowSize);
            pane.show();
            pane.openFile(QUrl::fromLocalFile(path));
            waitUntil([&] { return !pane.isActiveDocumentLoading(); }, 60000);
            longestStall(1000);
            QPlainTextEdit edit;
            showPeer(edit, preferences);
            loadPeer(edit, path);
            longestStall(1000);
            return farfind::measure(pane, edit, kFarQueries, 1);
        },
        kFarFindLimitSeconds);
}

farfind::Known farFinds;

void registerFarFindBenchmarks()
{
    farFinds = farfind::registerBenchmarks("_MinifiedJs", kFarQueries, 20, measureFarFinds);
}

// --- The floor: the same steps on a small file ------------------------------
// A few KB of short lines, in the pane and in QPlainTextEdit of one process,
// each step taken by one editor and then by the other, so that both meet the
// same load at the same moments: what any editor pays for a trivial key on
// this machine, idle and with every core busy, for each long line's row to
// be read against.

constexpr qsizetype kFloorBytes = 4000;
constexpr int kFloorSteps = 20;

struct FloorFigures {
    Series ours[kRowCount];
    Series peer[kRowCount];
    bool ok = false;
};

QString floorFile()
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("small.js"));
    if (!QFile::exists(path)) {
        QFile file(path);
        // The minified line with a line break after each statement.
        const QByteArray text = lineOfSize(Kind::minified, kFloorBytes).replace(';', ";\n");
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            std::abort();
    }
    return path;
}

// What the floor's steps need of an editor.
struct DrivenEditor {
    QWidget* window;
    std::function<void(Qt::Key, Qt::KeyboardModifiers, const QString&)> send;
    std::function<void(qsizetype)> placeCaret;
    std::function<qsizetype()> length;
};

// Step `i` of `row` after its untimed preparation, so that each step starts
// where the row's step on a long line starts.
void prepareFloorStep(DrivenEditor& editor, Row row, int i)
{
    switch (row) {
    case ctrlEnd:
    case pageDown:
        editor.send(Qt::Key_Home, Qt::ControlModifier, {});
        break;
    case keyAtEnd:
        if (i == 0)
            editor.send(Qt::Key_End, Qt::ControlModifier, {});
        break;
    case keyInMiddle:
    case wordMove:
        if (i == 0)
            editor.placeCaret(editor.length() / 2);
        break;
    case farSelection:
        editor.placeCaret(editor.length() / 4);
        break;
    case kRowCount:
        break;
    }
}

void takeFloorStep(DrivenEditor& editor, Row row, int i)
{
    switch (row) {
    case ctrlEnd:
        editor.send(Qt::Key_End, Qt::ControlModifier, {});
        break;
    case keyAtEnd:
    case keyInMiddle:
        editor.send(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        break;
    case wordMove:
        editor.send(i < kFloorSteps / 2 ? Qt::Key_Right : Qt::Key_Left, Qt::ControlModifier, {});
        break;
    case pageDown:
        editor.send(Qt::Key_PageDown, Qt::NoModifier, {});
        break;
    case farSelection:
        selectFar(i, [&](Qt::Key key, Qt::KeyboardModifiers modifiers) { editor.send(key, modifiers, {}); });
        break;
    case kRowCount:
        break;
    }
}

FloorFigures measureFloor(bool busy)
{
    std::optional<BusyCores> cores;
    if (busy)
        cores.emplace();
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    const QString path = floorFile();
    CodeEditorView pane(preferences, false);
    pane.resize(kWindowSize);
    pane.show();
    pane.openFile(QUrl::fromLocalFile(path));
    TollveraTextView* view = pane.textView();
    QPlainTextEdit edit;
    showPeer(edit, preferences);
    loadPeer(edit, path);
    waitUntil([&] { return !pane.isActiveDocumentLoading(); }, 60000);
    longestStall(500);
    DrivenEditor editors[2] = {
        {&pane,
            [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
                sendKey(view, key, modifiers, text);
            },
            [&](qsizetype at) {
                view->setSelectedRange({at, 0});
                view->scrollRangeToVisible(view->selectedRange());
            },
            [&] { return view->length(); }},
        {&edit,
            [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
                sendKey(&edit, key, modifiers, text);
            },
            [&](qsizetype at) {
                QTextCursor cursor = edit.textCursor();
                cursor.setPosition(int(at));
                edit.setTextCursor(cursor);
                edit.ensureCursorVisible();
            },
            [&] { return qsizetype(edit.document()->characterCount() - 1); }},
    };
    FloorFigures figures;
    for (int row = 0; row < kRowCount; ++row) {
        SeriesTimer timers[2];
        for (int i = 0; i < kFloorSteps; ++i) {
            // Who goes first alternates: neither always follows the other's
            // paint.
            for (const int which : {i % 2, 1 - i % 2}) {
                DrivenEditor& editor = editors[which];
                editor.window->activateWindow();
                prepareFloorStep(editor, Row(row), i);
                flushPaints(editor.window);
                QCoreApplication::processEvents();
                timers[which].time(editor.window, [&] { takeFloorStep(editor, Row(row), i); });
            }
        }
        figures.ours[row] = timers[0].series();
        figures.peer[row] = timers[1].series();
    }
    figures.ok = true;
    return figures;
}

std::map<bool, FloorFigures> knownFloors;

const FloorFigures& floorFigures(bool busy)
{
    if (const auto found = knownFloors.find(busy); found != knownFloors.end())
        return found->second;
    return knownFloors[busy] = inChildProcess<FloorFigures>(
               "bench_longlines", [&] { return measureFloor(busy); }, kPeerLimitSeconds);
}

void registerFloorBenchmarks()
{
    for (const bool busy : {false, true}) {
        for (int row = 0; row < kRowCount; ++row) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                const std::string name = std::string("BM_Floor") + kRowNames[row] + (busy ? "Busy" : "") + "_"
                    + (editor == Editor::tollvera ? "Tollvera" : "QPlainTextEdit");
                benchmark::RegisterBenchmark(name.c_str(),
                    [editor, busy, row](benchmark::State& state) {
                        const FloorFigures& figures = floorFigures(busy);
                        if (!figures.ok) {
                            state.SkipWithError("the measuring child failed or ran out of time");
                            return;
                        }
                        const Series& measured
                            = editor == Editor::tollvera ? figures.ours[row] : figures.peer[row];
                        for (auto _ : state)
                            state.SetIterationTime(measured.slowest);
                        state.counters["median_ms"] = measured.median * 1e3;
                        state.counters["gui_cpu_ms"] = measured.mostGuiCpu * 1e3;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// " <row> <slowest>/<median> ms (GUI CPU <most>, waits <n>, preempted <n>)"
// for each row.
void printRows(const Series (&rows)[kRowCount])
{
    for (int row = 0; row < kRowCount; ++row)
        std::printf(" %s %.1f/%.1f ms (GUI CPU %.1f, waits %d, preempted %d)", kRowNames[row],
            rows[row].slowest * 1e3, rows[row].median * 1e3, rows[row].mostGuiCpu * 1e3, rows[row].blocks,
            rows[row].preemptions);
}

void printFloorSummary()
{
    for (const bool busy : {false, true}) {
        const auto found = knownFloors.find(busy);
        if (found == knownFloors.end() || !found->second.ok)
            continue;
        const char* load = busy ? "every core busy" : "idle";
        std::printf("summary floor, %lld bytes of short lines, slowest/median, %s, ours:",
            (long long)kFloorBytes, load);
        printRows(found->second.ours);
        std::printf("\nsummary floor, %lld bytes of short lines, slowest/median, %s, %s:",
            (long long)kFloorBytes, load, kPeerName);
        printRows(found->second.peer);
        std::printf("\n");
    }
}

// --- Peak memory after editing -------------------------------------------------
// Peak RSS of a fresh process with a 20 MB line opened as the program opens
// a file named on its command line (the application with its menus and its
// window, the workspace, the status line and the colour pass, let finish so
// that the window holds the line's colours), after its open, after typing
// 100 letters at its end, and after "/*" typed at its top, whose whole-text
// colouring pass is let finish; against QPlainTextEdit taking the same steps;
// idle and with every core busy, as a ratio to the file's size. The
// process is the whole program's but for the window system's own: run it
// with QT_QPA_PLATFORM=xcb on a display to weigh that too. Beside them, the
// same steps on an empty file: what the window holds whatever the file,
// so that the rest is what the line costs. To profile one
// editor's steps, start them as the rows do, under the profiler:
// `bench_longlines --measure-in-child 1 tollvera FILE > /dev/null`.

constexpr int kMemoryMegabytes = 20;
constexpr int kPassStartWaitMs = 5000;
constexpr int kPassEndWaitMs = 120000;
const Kind kMemoryKinds[] = {Kind::minified, Kind::json};

MemoryFigures measureTollveraMemory(const QString& path)
{
    MemoryFigures figures;
    AppWindowUnderTest window(kWindowSize);
    figures.stepsSeconds = seconds([&] {
        window.open(path);
        window.window()->repaint();
        HighlightScheduler& scheduler = window.pane().highlightScheduler();
        // The colour pass starts after the refresh delay: the window holds
        // the text's colours only once it has started and ended.
        waitUntil([&] { return scheduler.backgroundPassesInFlight() > 0; }, kPassStartWaitMs);
        waitUntil([&] { return scheduler.backgroundPassesInFlight() == 0; }, kPassEndWaitMs);
        longestStall(300);
        figures.afterOpenMiB = peakRssMiB();
        TollveraTextView* view = window.view();
        view->setFocus();
        sendKey(view, Qt::Key_End, Qt::ControlModifier);
        flushPaints(window.window());
        figures.passRan = typeThenAWholeTextPass(
            scheduler,
            [&](Qt::Key key, const QString& text) {
                sendKey(view, key, Qt::NoModifier, text);
                flushPaints(window.window());
            },
            [&] { sendKey(view, Qt::Key_Home, Qt::ControlModifier); }, figures);
    });
    figures.peakRssMiB = peakRssMiB();
    figures.ok = true;
    return figures;
}

MemoryFigures measurePlainTextEditMemory(const QString& path)
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    MemoryFigures figures;
    QPlainTextEdit edit;
    showPeer(edit, preferences);
    QCoreApplication::processEvents();
    figures.stepsSeconds = seconds([&] {
        loadPeer(edit, path);
        edit.repaint();
        longestStall(300);
        figures.afterOpenMiB = peakRssMiB();
        edit.setFocus();
        sendKey(&edit, Qt::Key_End, Qt::ControlModifier);
        flushPaints(&edit);
        typeLettersThenACommentAtTheTop(
            [&](Qt::Key key, const QString& text) {
                sendKey(&edit, key, Qt::NoModifier, text);
                flushPaints(&edit);
            },
            [&] { sendKey(&edit, Qt::Key_Home, Qt::ControlModifier); }, [] { longestStall(500); }, figures);
    });
    figures.peakRssMiB = peakRssMiB();
    figures.ok = true;
    return figures;
}

std::string memoryBenchmarkName(Editor editor, Kind kind, bool busy)
{
    return benchmarkName("PeakRssAfterEditing", editor, kind, kMemoryMegabytes, busy);
}

std::map<std::tuple<Editor, Kind, bool>, MemoryFigures> knownMemoryFigures;
std::optional<MemoryFigures> emptyFileMemoryFigures;

// Each editor in a freshly started child (the peer stopped after
// kPeerLimitSeconds), so that its peak holds every library it loads as a
// program started from the shell does; the busy cores spinning in this
// process while it runs.
void registerMemoryBenchmarks()
{
    for (const Kind kind : kMemoryKinds) {
        for (const bool busy : {false, true}) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                benchmark::RegisterBenchmark(memoryBenchmarkName(editor, kind, busy).c_str(),
                    [editor, kind, busy](benchmark::State& state) {
                        const QString path = inputFile(kind, kMemoryMegabytes);
                        MemoryFigures figures;
                        {
                            const BusyCores cores(busy ? BusyCores::everyCore() : 0);
                            figures = inExecutedChild<MemoryFigures>("bench_longlines",
                                {editor == Editor::tollvera ? "tollvera" : "peer", path.toStdString()},
                                editor == Editor::tollvera ? 0 : kPeerLimitSeconds);
                        }
                        if (!figures.ok)
                            figures.peakRssMiB = lastChildPeakRssMiB;
                        knownMemoryFigures[{editor, kind, busy}] = figures;
                        if (!figures.ok) {
                            state.SkipWithError(editor == Editor::tollvera
                                    ? "the measuring child failed"
                                    : "did not finish within the time limit");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.stepsSeconds);
                        state.counters["peakRSS_MiB"] = figures.peakRssMiB;
                        state.counters["RSS_per_file_size"]
                            = figures.peakRssMiB * 1.048576 / kMemoryMegabytes;
                        if (editor == Editor::tollvera)
                            state.counters["pass_ran"] = figures.passRan ? 1 : 0;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
    benchmark::RegisterBenchmark("BM_PeakRssAfterEditing_EmptyFile_Tollvera/0", [](benchmark::State& state) {
        const MemoryFigures figures = inExecutedChild<MemoryFigures>(
            "bench_longlines", {"tollvera", inputFile(Kind::minified, 0).toStdString()});
        if (!figures.ok) {
            state.SkipWithError("the measuring child failed");
            return;
        }
        emptyFileMemoryFigures = figures;
        for (auto _ : state)
            state.SetIterationTime(figures.stepsSeconds);
        state.counters["peakRSS_MiB"] = figures.peakRssMiB;
    })
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
}

void printMemorySummary()
{
    const double fileMiB = kMemoryMegabytes / 1.048576;
    for (const Kind kind : kMemoryKinds) {
        const std::string title = std::string(kindName(kind)) + " " + std::to_string(kMemoryMegabytes)
            + " MB through the window, peak RSS after open, " + std::to_string(kMemoryKeys)
            + " keys and /* at the top";
        printLoadRows(
            title, knownMemoryFigures,
            [kind](bool isPeer, bool busy) {
                return std::tuple(isPeer ? Editor::plainTextEdit : Editor::tollvera, kind, busy);
            },
            [&](const MemoryFigures& ours, const MemoryFigures* peer, bool) {
                printBeside("PeakRSS", ours.peakRssMiB, figureOf(peer, &MemoryFigures::peakRssMiB),
                    {0, " MiB", peer && !peer->ok ? kPeerLimitSeconds : 0});
                if (!peer)
                    std::printf(" (%s not measured in this run)", kPeerName);
                std::printf("; ours");
                printMemorySteps(ours, fileMiB);
                std::printf(" (target 4x at each)");
                if (emptyFileMemoryFigures) {
                    std::printf("; the window with an empty file, same steps, %.0f MiB, so the line adds "
                                "%.2fx the file (its text as UTF-16 alone 2x)",
                        emptyFileMemoryFigures->peakRssMiB,
                        (ours.peakRssMiB - emptyFileMemoryFigures->peakRssMiB) / fileMiB);
                }
                // A peer stopped at its limit handed back no steps: its peak
                // until then is the figure beside ours.
                if (peer && peer->ok) {
                    std::printf(", %s", kPeerName);
                    printMemorySteps(*peer, fileMiB);
                }
            },
            PeerRuns::recorded);
    }
}

void printSummary(Kind kind, int megabytes)
{
    printLoadRows(
        std::string(kindName(kind)) + " " + std::to_string(megabytes) + " MB", known,
        [&](bool isPeer, bool busy) {
            return Case {isPeer ? Editor::plainTextEdit : Editor::tollvera, kind, megabytes, busy};
        },
        [&](const Figures& f, const Figures* peer, bool busy) {
            std::printf(" ours / %s", kPeerName);
            if (!peer) {
                std::printf(" not measured in this run");
            } else if (!peer->ok) {
                std::printf(" not known: %s did not finish within %u s", kPeerName, kPeerLimitSeconds);
            } else {
                for (const auto& [what, metric] : kMetrics) {
                    if (peer->*metric > 0)
                        printRatio(what, f.*metric / peer->*metric);
                }
                printRatio("PeakRSS", f.peakRssMiB / peer->peakRssMiB);
            }
            const double slowestKey = std::max({f.ctrlEndSeconds, f.keyAtEndSeconds, f.keyInMiddleSeconds,
                f.wordMoveSeconds, f.dragStepSeconds, f.pageDownSeconds, f.farSelectionSeconds});
            std::printf(
                "\n  ours: open %.0f ms (target < 1000 at 20 MB), slowest key to paint %.1f ms (< %d), "
                "find next %.1f ms, longest stall %.0f ms (< 50), peak RSS %.0f MiB, %.1fx the file (< 6)",
                f.openSeconds * 1e3, slowestKey * 1e3, busy ? 33 : 16, f.findNextSeconds * 1e3,
                f.longestStallSeconds * 1e3, f.peakRssMiB, f.peakRssMiB * 1.048576 / megabytes);
            std::printf("\n  ours, slowest/median:");
            printRows(f.rows);
        },
        PeerRuns::recorded);
}

} // namespace

int main(int argc, char** argv)
{
    // A memory row's editor, started afresh: "tollvera" or "peer", the file.
    // It inherits the platform its parent chose.
    answerAsExecutedChild<MemoryFigures>(argc, argv, [](const std::vector<std::string>& arguments) {
        const QString path = QString::fromStdString(arguments.at(1));
        return arguments.at(0) == "tollvera" ? measureTollveraMemory(path) : measurePlainTextEditMemory(path);
    });
    return runBenchmarkProgram(
        argc, argv,
        [] {
            registerBenchmarks();
            registerFarFindBenchmarks();
            registerFloorBenchmarks();
            registerMemoryBenchmarks();
        },
        [](const SummaryReporter& reporter) {
            farfind::printSummary("MinifiedJs 20 MB", "_MinifiedJs", kFarQueries, 20, reporter, farFinds);
            for (const int megabytes : kSizes) {
                for (const Kind kind : kKinds)
                    printSummary(kind, megabytes);
            }
            printFloorSummary();
            printMemorySummary();
        });
}
