// Keystrokes typed while background work runs, in the real workspace window
// (a project open and auto-saving, in private home and XDG folders), on real
// C/C++ text of 10 and 100 MiB (the system's headers, concatenated). Each
// key is timed from its press, delivered to the focused editor, until its
// paint is flushed (the caret drawn where the key left it); beside the keys,
// a 1 ms heartbeat on the event loop keeps the longest GUI stall from the
// start of the work until it has ended, and an event written to a pipe from
// another thread every 1 ms (as a key or a window-system event arrives)
// keeps the longest wait for the GUI thread to handle it. The cases:
//   AfterPause        20 keys near the end, each after a 2 s pause, while the
//                     window auto-saves the project with its unsaved text;
//   DuringSave        Save, then keys at once (at a held key's repeat rate);
//   DuringColourPass  "/*" typed at the top, then a key whenever the
//                     whole-text colour pass it started is scanning;
//   DuringReplaceAll  Replace All of "const" (matched all over), then keys;
//                     once it has been applied, Ctrl+Z undoes it (ours only:
//                     the peer has no Replace All to undo);
//   AfterOpen         keys at the top right after opening, while the gutter
//                     scans for line separators and the text is coloured.
// Each also runs with every core kept busy by spinning child processes, as
// while a build runs. Every case runs in a fresh process of its own, so its
// first key is the first of the process; the keys after it are warm. The
// peer, QPlainTextEdit with a QSyntaxHighlighter for C++, types the same keys
// at the same places after the same pauses (it has no background work). The
// summary prints per-key max and median, the longest stall, and the ratio
// peer / ours, with the targets: every key under 1 ms, no stall over 16 ms.
//
// --sizes=10 (or TOLLVERA_BENCH_SIZES=10) runs the 10 MiB cases alone;
// --benchmark_filter picks cases as usual (e.g. --benchmark_filter=AfterOpen).
#include <benchmark/benchmark.h>

#include "BenchSummary.h"
#include "ChildProcess.h"
#include "CppSyntaxHighlighter.h"
#include "EventLoopTiming.h"
#include "ExternalEventProbe.h"
#include "PrivateFolders.h"
#include "SpinningProcesses.h"
#include "SystemHeaderText.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

constexpr QSize kWindowSize(1200, 800);
constexpr int kKeys = 20;
constexpr int kMaxKeys = 24;
constexpr int kPauseMs = 2000;
// A held key repeats about 30 times a second: the fastest keys arrive.
constexpr int kRepeatGapMs = 33;
// A key that waits for the work to be running comes this long after it
// started (into the scan), or after kWorkWaitLimitMs without it.
constexpr int kIntoWorkMs = 20;
constexpr int kWorkWaitLimitMs = 3000;
// After the work has ended: what follows it (applying a result, a paint).
constexpr int kTailMs = 250;
constexpr int kWorkLimitMs = 180000;
constexpr double kKeyTargetMs = 1.0;
constexpr double kStallTargetMs = 16.0;
// With every core busy a stall may take two frames: the GUI thread waits
// for a core however little it has to do.
constexpr double kBusyStallTargetMs = 33.0;
double stallTargetMs(bool busy)
{
    return busy ? kBusyStallTargetMs : kStallTargetMs;
}
const QString kReplacedWord = QStringLiteral("const");
const QString kReplacement = QStringLiteral("CONST");

enum class Case { afterPause, duringSave, duringColourPass, duringReplaceAll, afterOpen };
enum class Editor { tollvera, plainTextEdit };

struct CaseInfo {
    Case id;
    const char* name;
    const char* title;
};

constexpr CaseInfo kCases[] = {
    {Case::afterPause, "AfterPause", "key after a 2 s pause, auto-save"},
    {Case::duringSave, "DuringSave", "keys during Save"},
    {Case::duringColourPass, "DuringColourPass", "keys during a whole-text colour pass"},
    {Case::duringReplaceAll, "DuringReplaceAll", "keys during Replace All's preparation"},
    {Case::afterOpen, "AfterOpen", "keys right after opening"},
};

// What one run of a case measured; plain values, handed back through a pipe.
struct CaseFigures {
    std::array<double, kMaxKeys> keySeconds {};
    std::array<int, kMaxKeys> pausesMs {}; // before each key, as typed
    int keys = 0;
    int keysDuringWork = 0; // typed while the case's work was in flight
    int unfocusedKeys = 0; // the editor did not have the focus
    int paints = 0; // of the editor's viewport
    double stallSeconds = 0;
    double stallCpuSeconds = 0; // the GUI thread's time on a CPU within that stall
    bool stallHeldAKey = false; // a key was handled within the longest stall
    // The longest wait of an event written from another thread (as a key or
    // a window-system event arrives) until the GUI thread handled it, and
    // the GUI thread's time on a CPU within that wait.
    double externalSeconds = 0;
    double externalCpuSeconds = 0;
    double loadAverage = 0; // of the machine over the minute before the case
    bool workEnded = false; // false: stopped at kWorkLimitMs
    // DuringReplaceAll (ours): Ctrl+Z after it, key to paint, and the
    // longest stall from that key until kTailMs after it.
    double undoSeconds = 0;
    double undoStallSeconds = 0;
    double undoStallCpuSeconds = 0;
    bool ok = false;

    double maxMs() const { return *std::max_element(keySeconds.begin(), keySeconds.begin() + keys) * 1e3; }
    double medianMs() const
    {
        std::array<double, kMaxKeys> sorted = keySeconds;
        std::sort(sorted.begin(), sorted.begin() + keys);
        return (sorted[size_t((keys - 1) / 2)] + sorted[size_t(keys / 2)]) / 2 * 1e3;
    }
    double firstMs() const { return keySeconds[0] * 1e3; }
    double stallMs() const { return stallSeconds * 1e3; }
    double externalMs() const { return externalSeconds * 1e3; }
    double externalCpuMs() const { return externalCpuSeconds * 1e3; }
};

// --- Input -----------------------------------------------------------------------

struct Keystroke {
    Qt::Key key;
    QString text;
    int pauseMs; // since the key before (or the start of the work)
    // Then waits until the work runs (Typist::workStarted), and kIntoWorkMs.
    bool waitsForWork = false;
};

std::vector<Keystroke> keystrokesFor(Case id)
{
    const Keystroke x {Qt::Key_X, QStringLiteral("x"), kRepeatGapMs};
    std::vector<Keystroke> keys(kKeys, x);
    switch (id) {
    case Case::afterPause:
        for (Keystroke& key : keys)
            key.pauseMs = kPauseMs;
        break;
    case Case::duringColourPass:
        // Each key stops the pass, which starts again after a pause.
        for (Keystroke& key : keys) {
            key.pauseMs = 0;
            key.waitsForWork = true;
        }
        keys.insert(keys.begin(),
            {{Qt::Key_Slash, QStringLiteral("/"), 0}, {Qt::Key_Asterisk, QStringLiteral("*"), kRepeatGapMs}});
        break;
    case Case::duringSave:
    case Case::duringReplaceAll:
    case Case::afterOpen:
        keys.front().pauseMs = 0;
        break;
    }
    return keys;
}

// Where the keys go: the top, or 40 characters before the end.
bool typesAtTheTop(Case id)
{
    return id == Case::duringColourPass || id == Case::afterOpen;
}

// --- Typing and timing -------------------------------------------------------------

void flushPaints(QWidget* window)
{
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

// The window a case types into, and what it asks of the work in flight.
struct Typist {
    QWidget* window = nullptr;
    QWidget* editor = nullptr; // should hold the focus
    QWidget* viewport = nullptr;
    std::function<bool()> workInFlight = [] { return false; };
    std::function<bool()> workEnded = [] { return true; };
    // Polled while a key waits for the work: true once it runs anew.
    std::function<bool()> workStarted = [] { return true; };
};

void typeKey(QWidget* editor, const Keystroke& keystroke)
{
    QKeyEvent press(QEvent::KeyPress, keystroke.key, Qt::NoModifier, keystroke.text);
    QKeyEvent release(QEvent::KeyRelease, keystroke.key, Qt::NoModifier, keystroke.text);
    QApplication::sendEvent(editor, &press);
    QApplication::sendEvent(editor, &release);
}

// Runs the event loop: `start` (the work), then the keys after their
// pauses, each timed from its press to its flushed paint, until the work
// has ended and kTailMs more; the heartbeat keeps the longest stall.
CaseFigures typeWhileWorking(
    const Typist& typist, const std::vector<Keystroke>& keys, const std::function<void()>& start)
{
    CaseFigures figures;
    figures.keys = int(keys.size());
    getloadavg(&figures.loadAverage, 1);
    PaintCounter paints(typist.viewport);
    QEventLoop loop;
    LoopHeartbeat heartbeat;
    ExternalEventProbe external;
    QTimer keyTimer;
    keyTimer.setSingleShot(true);
    keyTimer.setTimerType(Qt::PreciseTimer);
    size_t next = 0;
    qint64 endedAt = -1;
    qint64 waitingSince = -1; // the key waits for the work
    bool waited = false;
    QElapsedTimer sinceKey;
    std::array<qint64, kMaxKeys> keyStarts {}; // on the heartbeat's clock
    QObject::connect(&keyTimer, &QTimer::timeout, [&] {
        if (keys[next].waitsForWork && !waited && !typist.workStarted()) {
            waitingSince = heartbeat.elapsed();
            return;
        }
        waited = false;
        figures.pausesMs[next] = int(sinceKey.elapsed());
        if (typist.workInFlight())
            ++figures.keysDuringWork;
        if (QApplication::focusWidget() != typist.editor)
            ++figures.unfocusedKeys;
        keyStarts[next] = heartbeat.elapsed();
        figures.keySeconds[next] = seconds([&] {
            typeKey(typist.editor, keys[next]);
            flushPaints(typist.window);
        });
        sinceKey.start();
        if (++next < keys.size())
            keyTimer.start(keys[next].pauseMs);
    });
    heartbeat.onBeat = [&] {
        const qint64 now = heartbeat.elapsed();
        if (waitingSince >= 0
            && (typist.workStarted() || now - waitingSince >= qint64(kWorkWaitLimitMs) * 1'000'000)) {
            waitingSince = -1;
            waited = true;
            keyTimer.start(kIntoWorkMs);
        }
        if (next < keys.size())
            return;
        if (endedAt < 0 && typist.workEnded())
            endedAt = now;
        if ((endedAt >= 0 && now - endedAt >= qint64(kTailMs) * 1'000'000)
            || now >= qint64(kWorkLimitMs) * 1'000'000)
            loop.quit();
    };
    QTimer::singleShot(0, [&] {
        if (start)
            start();
        sinceKey.start();
        keyTimer.start(keys.front().pauseMs);
    });
    heartbeat.start();
    external.start();
    loop.exec();
    external.stop();
    figures.externalSeconds = external.longestDelay();
    figures.externalCpuSeconds = external.longestDelayCpu();
    figures.stallSeconds = heartbeat.longestGap();
    figures.stallCpuSeconds = heartbeat.longestGapCpu();
    for (size_t i = 0; i < next; ++i) {
        figures.stallHeldAKey = figures.stallHeldAKey
            || (keyStarts[i] >= heartbeat.longestGapStart() && keyStarts[i] < heartbeat.longestGapEnd());
    }
    figures.workEnded = endedAt >= 0;
    figures.paints = paints.paints;
    figures.ok = true;
    return figures;
}

// --- Ours: the workspace window ------------------------------------------------------

// The system's headers hold a few bytes that are not UTF-8: Save asks before
// writing such a file, and the answer is to save.
class SavingDialogs : public PaneDialogs
{
public:
    int askAlert(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
    std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override { return std::nullopt; }
};

// The pane is idle: no colour pass, save or project auto-save is waiting or
// running.
bool isIdle(WorkspaceViewController& workspace, CodeEditorView& pane)
{
    const HighlightScheduler& scheduler = pane.highlightScheduler();
    return scheduler.backgroundPassesInFlight() == 0 && !scheduler.isRefreshScheduled()
        && documentSavesInFlight() == 0 && !workspace.projectSession().hasPendingProjectAutoSave();
}

void settle(WorkspaceViewController& workspace, CodeEditorView& pane)
{
    waitUntil([&] { return isIdle(workspace, pane); }, kWorkLimitMs);
    longestStall(300);
}

void putCaret(TollveraTextView* view, bool atTheTop)
{
    view->setFocus();
    view->setSelectedRange({atTheTop ? 0 : view->length() - 40, 0});
    view->scrollRangeToVisible(view->selectedRange());
}

// Ctrl+Z from its press to its flushed paint, and the longest stall from
// it until kTailMs later.
void timeUndo(const Typist& typist, CaseFigures& figures)
{
    QEventLoop loop;
    LoopHeartbeat heartbeat;
    heartbeat.onBeat = [&] {
        if (heartbeat.elapsed() >= qint64(kTailMs) * 1'000'000)
            loop.quit();
    };
    QTimer::singleShot(0, [&] {
        figures.undoSeconds = seconds([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Z, Qt::ControlModifier);
            QApplication::sendEvent(typist.editor, &press);
            QApplication::sendEvent(typist.editor, &release);
            flushPaints(typist.window);
        });
    });
    heartbeat.start();
    loop.exec();
    figures.undoStallSeconds = heartbeat.longestGap();
    figures.undoStallCpuSeconds = heartbeat.longestGapCpu();
}

CaseFigures measureTollvera(Case id, const QString& input, bool busy)
{
    // A copy of the input in the private folders: Save writes over it.
    const QString path = QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("headers.cpp"));
    if (!QFile::copy(input, path))
        std::abort();
    PreferencesStore& preferences = PreferencesStore::shared();
    preferences.loadAtLaunch();
    preferences.maxEditors = 1;
    WorkspaceViewController workspace(preferences, false);
    workspace.resize(kWindowSize);
    workspace.show();
    workspace.activateWindow();
    QCoreApplication::processEvents();
    workspace.projectSession().saveProjectAs(
        QUrl::fromLocalFile(QDir(qEnvironmentVariable("HOME")).filePath(QStringLiteral("p.tollveracode"))));
    CodeEditorView& pane = *workspace.editorColumns().editors().front();
    pane.setDialogs(std::make_shared<SavingDialogs>());
    TollveraTextView* view = pane.textView();
    HighlightScheduler& scheduler = pane.highlightScheduler();

    Typist typist;
    typist.window = &workspace;
    typist.editor = view;
    typist.viewport = view->viewport();
    const auto open = [&] {
        workspace.openFile(QUrl::fromLocalFile(path));
        putCaret(view, typesAtTheTop(id));
    };
    if (id != Case::afterOpen) {
        // Open, let the colouring and auto-saves end, and make the text
        // modified so that the project keeps it unsaved.
        open();
        settle(workspace, pane);
        putCaret(view, false);
        typeKey(view, {Qt::Key_X, QStringLiteral("x"), 0});
        flushPaints(&workspace);
        settle(workspace, pane);
        putCaret(view, typesAtTheTop(id));
        flushPaints(&workspace);
    }
    const std::unique_ptr<SpinningProcesses> busyCores(busy ? new SpinningProcesses : nullptr);
    std::function<void()> start;
    auto replaceAllEnded = std::make_shared<bool>(false);
    switch (id) {
    case Case::afterPause:
        typist.workInFlight = [&] { return workspace.projectSession().hasPendingProjectAutoSave(); };
        typist.workEnded = [&] { return isIdle(workspace, pane); };
        break;
    case Case::duringSave:
        start = [&] { pane.saving().saveFile(); };
        typist.workInFlight = [] { return documentSavesInFlight() > 0; };
        typist.workEnded = [] { return documentSavesInFlight() == 0; };
        break;
    case Case::duringColourPass:
        typist.workInFlight = [&] { return scheduler.backgroundPassesInFlight() > 0; };
        // A pass stopped by the key before still counts as in flight until
        // it has reported back: a new one has started once the count was 0.
        typist.workStarted = [&scheduler, sawNone = false]() mutable {
            const bool running = scheduler.backgroundPassesInFlight() > 0;
            if (!running)
                sawNone = true;
            if (!sawNone || !running)
                return false;
            sawNone = false;
            return true;
        };
        typist.workEnded
            = [&] { return scheduler.backgroundPassesInFlight() == 0 && !scheduler.isRefreshScheduled(); };
        break;
    case Case::duringReplaceAll:
        start = [&] {
            pane.replaceAllMatchesInBackground(kReplacedWord, kReplacement, false, true,
                [replaceAllEnded](std::optional<FindResult>, int) { *replaceAllEnded = true; });
        };
        typist.workInFlight = [&] { return pane.isReplacingAll(); };
        typist.workEnded = [replaceAllEnded] { return *replaceAllEnded; };
        break;
    case Case::afterOpen:
        // Opened just before the keys: the open itself is not what is timed.
        open();
        typist.workInFlight = [&] { return scheduler.backgroundPassesInFlight() > 0; };
        typist.workEnded
            = [&] { return scheduler.backgroundPassesInFlight() == 0 && !scheduler.isRefreshScheduled(); };
        break;
    }
    CaseFigures figures = typeWhileWorking(typist, keystrokesFor(id), start);
    figures.ok = figures.ok && view->length() > 0;
    if (id == Case::duringReplaceAll && figures.workEnded)
        timeUndo(typist, figures);
    return figures;
}

// --- The peer: QPlainTextEdit ----------------------------------------------------------

// `pausesMs`: the pauses before the keys (those ours typed with when its
// keys waited for its work), or none for the usual ones.
CaseFigures measurePlainTextEdit(Case id, const QString& path, bool busy, const std::vector<int>& pausesMs)
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    QPlainTextEdit edit;
    edit.setFont(monospacedFontNamed(preferences.editorFontName, preferences.editorFontSize));
    edit.resize(kWindowSize);
    CppSyntaxHighlighter highlighter(edit.document());
    edit.show();
    edit.activateWindow();
    QCoreApplication::processEvents();
    const auto open = [&] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        edit.setFocus();
    };
    const auto putCaret = [&](bool atTheTop) {
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(atTheTop ? 0 : edit.document()->characterCount() - 41);
        edit.setTextCursor(cursor);
        edit.ensureCursorVisible();
    };
    if (id != Case::afterOpen) {
        open();
        longestStall(300);
        putCaret(false);
        typeKey(&edit, {Qt::Key_X, QStringLiteral("x"), 0});
        flushPaints(&edit);
        longestStall(300);
        putCaret(typesAtTheTop(id));
        flushPaints(&edit);
    }
    const std::unique_ptr<SpinningProcesses> busyCores(busy ? new SpinningProcesses : nullptr);
    if (id == Case::afterOpen)
        open();
    Typist typist;
    typist.window = &edit;
    typist.editor = &edit;
    typist.viewport = edit.viewport();
    std::vector<Keystroke> keys = keystrokesFor(id);
    for (size_t i = 0; i < std::min(keys.size(), pausesMs.size()); ++i) {
        keys[i].pauseMs = pausesMs[i];
        keys[i].waitsForWork = false;
    }
    return typeWhileWorking(typist, keys, {});
}

// --- Processes and benchmarks ------------------------------------------------------------

struct RunKey {
    Case id;
    Editor editor;
    bool busy;
    int mebibytes;
    auto operator<=>(const RunKey&) const = default;
};

std::map<RunKey, CaseFigures> knownFigures;

const CaseFigures& measure(const RunKey& key)
{
    if (const auto found = knownFigures.find(key); found != knownFigures.end())
        return found->second;
    // Where our keys waited for the work, the peer types after the same
    // pauses.
    std::vector<int> pausesMs;
    if (key.editor == Editor::plainTextEdit && key.id == Case::duringColourPass) {
        const CaseFigures& ours = measure({key.id, Editor::tollvera, key.busy, key.mebibytes});
        if (ours.ok)
            pausesMs.assign(ours.pausesMs.begin(), ours.pausesMs.begin() + ours.keys);
    }
    const QString path = headerTextFile(key.mebibytes);
    // Each child gets private folders, removed before it ends (its _exit
    // runs no destructors).
    std::optional<QTemporaryDir> privateRoot;
    return knownFigures[key] = inChildProcess<CaseFigures>(
               "bench_keysduringwork",
               [&] {
                   const CaseFigures figures = key.editor == Editor::tollvera
                       ? measureTollvera(key.id, path, key.busy)
                       : measurePlainTextEdit(key.id, path, key.busy, pausesMs);
                   privateRoot->remove();
                   return figures;
               },
               [&] {
                   privateRoot.emplace();
                   usePrivateFolders(privateRoot->path());
               });
}

const char* editorName(Editor editor)
{
    return editor == Editor::tollvera ? "Tollvera" : "QPlainTextEdit";
}

std::string benchmarkName(const CaseInfo& info, bool busy, Editor editor, int mebibytes)
{
    return std::string("BM_") + info.name + (busy ? "_BusyCores_" : "_") + editorName(editor) + "/"
        + std::to_string(mebibytes);
}

// One benchmark per case, variant, editor and size; its time is the
// slowest key's, its counters the rest.
void registerBenchmarks(const std::vector<int>& sizes)
{
    for (const int mebibytes : sizes) {
        for (const CaseInfo& info : kCases) {
            for (const bool busy : {false, true}) {
                for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                    const RunKey key {info.id, editor, busy, mebibytes};
                    benchmark::RegisterBenchmark(benchmarkName(info, busy, editor, mebibytes).c_str(),
                        [key](benchmark::State& state) {
                            const CaseFigures& figures = measure(key);
                            if (!figures.ok) {
                                state.SkipWithError("the measuring child failed");
                                return;
                            }
                            for (auto _ : state)
                                state.SetIterationTime(figures.maxMs() / 1e3);
                            state.counters["median_ms"] = figures.medianMs();
                            state.counters["first_ms"] = figures.firstMs();
                            state.counters["stall_ms"] = figures.stallSeconds * 1e3;
                            state.counters["external_ms"] = figures.externalMs();
                            state.counters["stall_in_key"] = figures.stallHeldAKey ? 1 : 0;
                            state.counters["keys"] = figures.keys;
                            state.counters["keys_in_work"] = figures.keysDuringWork;
                            state.counters["paints"] = figures.paints;
                            if (figures.unfocusedKeys > 0)
                                state.counters["unfocused_keys"] = figures.unfocusedKeys;
                            if (!figures.workEnded)
                                state.counters["work_not_ended"] = 1;
                        })
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

// The headline rows, from the cases' runs above (nothing is measured twice):
// the first key typed after Replace All began, our undo of it, and the keys
// (max and median) typed while whole-text colour passes ran.
struct Headline {
    const char* name;
    Case id;
    double (*value)(const CaseFigures&); // in ms
    bool oursOnly;
};

const Headline kHeadlines[] = {
    {"FirstKeyDuringReplaceAll", Case::duringReplaceAll, [](const CaseFigures& f) { return f.firstMs(); },
        false},
    {"UndoReplaceAll", Case::duringReplaceAll, [](const CaseFigures& f) { return f.undoSeconds * 1e3; },
        true},
    {"KeysDuringColourPass", Case::duringColourPass, [](const CaseFigures& f) { return f.maxMs(); }, false},
};

std::string headlineName(const Headline& headline, bool busy, Editor editor, int mebibytes)
{
    return std::string("BM_") + headline.name + (busy ? "_BusyCores_" : "_") + editorName(editor) + "/"
        + std::to_string(mebibytes);
}

void registerHeadlineBenchmarks(const std::vector<int>& sizes)
{
    for (const int mebibytes : sizes) {
        for (const Headline& headline : kHeadlines) {
            for (const bool busy : {false, true}) {
                for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                    if (headline.oursOnly && editor != Editor::tollvera)
                        continue;
                    const RunKey key {headline.id, editor, busy, mebibytes};
                    benchmark::RegisterBenchmark(headlineName(headline, busy, editor, mebibytes).c_str(),
                        [key, &headline](benchmark::State& state) {
                            const CaseFigures& figures = measure(key);
                            if (!figures.ok || !figures.workEnded) {
                                state.SkipWithError("the measuring child failed or its work did not end");
                                return;
                            }
                            for (auto _ : state)
                                state.SetIterationTime(headline.value(figures) / 1e3);
                            if (headline.id == Case::duringColourPass)
                                state.counters["median_ms"] = figures.medianMs();
                            if (headline.oursOnly)
                                state.counters["stall_ms"] = figures.undoStallSeconds * 1e3;
                        })
                        ->UseManualTime()
                        ->Iterations(1)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

void printHeadlines(const std::vector<int>& sizes)
{
    std::printf("\nHeadlines (ms; ratios here are ours / QPlainTextEdit, below 1: ours is faster):\n");
    for (const int mebibytes : sizes) {
        const auto keysOf = [mebibytes](Case id) {
            return [id, mebibytes](bool isPeer, bool busy) {
                return RunKey {id, isPeer ? Editor::plainTextEdit : Editor::tollvera, busy, mebibytes};
            };
        };
        const std::string size = std::to_string(mebibytes) + " MiB";
        printLoadRows(size + ", first key during Replace All", knownFigures, keysOf(Case::duringReplaceAll),
            [](const CaseFigures& ours, const CaseFigures* peer, bool busy) {
                printBeside("FirstKey", ours.firstMs(), figureOf(peer, &CaseFigures::firstMs), {2});
                printBeside(
                    "ExternalEventWait", ours.externalMs(), figureOf(peer, &CaseFigures::externalMs), {1});
                std::printf(" (GUI thread on a CPU %.1f of it", ours.externalCpuMs());
                if (peer)
                    std::printf(", %s's %.1f", kPeerName, peer->externalCpuMs());
                std::printf(");");
                printBeside(
                    "TimerStall", ours.stallSeconds * 1e3, figureOf(peer, &CaseFigures::stallMs), {1});
                std::printf(" (GUI thread on a CPU %.1f of it); its undo %.2f, longest stall after it %.1f "
                            "(on a CPU %.1f; target %.0f)",
                    ours.stallCpuSeconds * 1e3, ours.undoSeconds * 1e3, ours.undoStallSeconds * 1e3,
                    ours.undoStallCpuSeconds * 1e3, stallTargetMs(busy));
            });
        printLoadRows(size + ", keys during a whole-text colour pass", knownFigures,
            keysOf(Case::duringColourPass), [](const CaseFigures& ours, const CaseFigures* peer, bool busy) {
                printBeside("MaxKey", ours.maxMs(), figureOf(peer, &CaseFigures::maxMs), {2});
                printBeside("MedianKey", ours.medianMs(), figureOf(peer, &CaseFigures::medianMs), {2});
                printBeside("Stall", ours.stallSeconds * 1e3, figureOf(peer, &CaseFigures::stallMs), {1});
                std::printf(" (GUI thread on a CPU %.1f of it; target %.0f)", ours.stallCpuSeconds * 1e3,
                    stallTargetMs(busy));
            });
    }
}

void printSummary(const SummaryReporter& reporter, const std::vector<int>& sizes)
{
    std::printf(
        "\nKey press to painted caret (ms), the longest GUI stall between 1 ms timer firings (ms) and the "
        "GUI thread's time on a CPU within it (ms);\nexternal: the longest wait of an event written to a "
        "pipe from another thread every 1 ms until the GUI thread handled it (ms), with its CPU (ms);\n"
        "ratio = QPlainTextEdit / ours (above 1: ours is faster).\nTargets: every key < %.0f ms, no "
        "external wait > %.0f ms idle, > %.0f ms with every core busy (the timer can lag where no event "
        "does).\n",
        kKeyTargetMs, kStallTargetMs, kBusyStallTargetMs);
    std::printf("%-4s %-52s %9s %8s %8s %8s %6s %8s %6s | %9s %8s %8s %6s %8s %6s | %8s %8s | %-5s %5s %s\n",
        "MiB", "case", "ours max", "median", "first", "stall", "cpu", "external", "cpu", "peer max", "median",
        "stall", "cpu", "external", "cpu", "max x", "median x", "keys", "load", "targets");
    for (const int mebibytes : sizes) {
        for (const CaseInfo& info : kCases) {
            for (const bool busy : {false, true}) {
                const auto ours = knownFigures.find({info.id, Editor::tollvera, busy, mebibytes});
                const auto peer = knownFigures.find({info.id, Editor::plainTextEdit, busy, mebibytes});
                if (ours == knownFigures.end() || peer == knownFigures.end() || !ours->second.ok
                    || !peer->second.ok)
                    continue;
                const CaseFigures& a = ours->second;
                const CaseFigures& b = peer->second;
                const auto ratio = reporter.ratio(benchmarkName(info, busy, Editor::plainTextEdit, mebibytes),
                    benchmarkName(info, busy, Editor::tollvera, mebibytes));
                const std::string title = std::string(info.title) + (busy ? ", busy cores" : "");
                const bool keysMet = a.maxMs() < kKeyTargetMs;
                const bool stallMet = a.externalMs() <= stallTargetMs(busy);
                std::printf("%-4d %-52s %9.2f %8.2f %8.2f %8.1f %6.1f %8.1f %6.1f | %9.2f %8.2f %8.1f %6.1f "
                            "%8.1f %6.1f | "
                            "%8.2f %8.2f | %2d/%-2d %5.1f %s %s%s\n",
                    mebibytes, title.c_str(), a.maxMs(), a.medianMs(), a.firstMs(), a.stallSeconds * 1e3,
                    a.stallCpuSeconds * 1e3, a.externalMs(), a.externalCpuMs(), b.maxMs(), b.medianMs(),
                    b.stallSeconds * 1e3, b.stallCpuSeconds * 1e3, b.externalMs(), b.externalCpuMs(),
                    ratio.value_or(0), b.medianMs() / a.medianMs(), a.keysDuringWork, a.keys, a.loadAverage,
                    keysMet ? "keys ok" : "keys MISSED",
                    stallMet              ? "stall ok"
                        : a.stallHeldAKey ? "stall MISSED (in a key)"
                                          : "stall MISSED (between keys)",
                    a.unfocusedKeys || b.unfocusedKeys ? " (keys went to an unfocused editor)" : "");
            }
        }
    }
    std::printf("(keys: how many of ours were typed while the case's work was in flight; load: the machine's "
                "load average as ours began;\n in a key / between keys: whether a key was handled within our "
                "longest stall)\n");
}

// The sizes from --sizes=10,100 or TOLLVERA_BENCH_SIZES (taken out of the
// command line before Google Benchmark reads it); 10 and 100 by default.
std::vector<int> sizesToRun(int& argc, char** argv)
{
    QByteArray list = qgetenv("TOLLVERA_BENCH_SIZES");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) != 0)
            continue;
        list = argv[i] + 8;
        std::memmove(argv + i, argv + i + 1, sizeof(char*) * std::size_t(argc - i));
        --argc;
        --i;
    }
    std::vector<int> sizes;
    for (const QByteArray& item : list.split(',')) {
        bool ok = false;
        const int mebibytes = item.trimmed().toInt(&ok);
        if (ok && mebibytes > 0)
            sizes.push_back(mebibytes);
    }
    return sizes.empty() ? std::vector<int> {10, 100} : sizes;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<int> sizes = sizesToRun(argc, argv);
    return runBenchmarkProgram(
        argc, argv,
        [&] {
            registerBenchmarks(sizes);
            registerHeadlineBenchmarks(sizes);
        },
        [&](const SummaryReporter& reporter) {
            printSummary(reporter, sizes);
            printHeadlines(sizes);
        });
}
