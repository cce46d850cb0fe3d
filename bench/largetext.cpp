// The editor pane against QPlainTextEdit with a QSyntaxHighlighter on real
// C/C++ text of 10 and 100 MiB (the system's headers, concatenated), in the
// same window size: open to the first coloured paint, one keystroke near the
// end, PageDown, the longest pause of the event loop in the 10 s after the
// open and after typing "=" near the end, and peak RSS. Each editor runs in
// a child process of its own, so its peak RSS is its own. Ends with a summary
// of the ratios (ours / QPlainTextEdit: below 1 means we are faster or
// smaller). Then a case types "x" while the whole-text colouring pass that
// "=" started scans, and a last one saves after typing near the end.
#include <benchmark/benchmark.h>

#include "BenchSummary.h"
#include "BusyCores.h"
#include "ChildProcess.h"
#include "CppSyntaxHighlighter.h"
#include "EventLoopTiming.h"
#include "FarFind.h"
#include "PeakMemory.h"
#include "SystemHeaderText.h"
#include "WindowUnderTest.h"
#include "editor/document/DocumentFile.h"
#include "editor/document/HighlightScheduler.h"
#include "editor/find/FindOperations.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/pane/PaneDialogs.h"
#include "editor/view/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSyntaxHighlighter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>

namespace
{

constexpr QSize kWindowSize(1000, 800);
constexpr int kKeystrokes = 40;
constexpr int kPageDowns = 40;
constexpr int kStallWindowMs = 10000;

enum class Editor { tollvera, plainTextEdit };

struct Figures {
    double openSeconds = 0;
    double keystrokeSeconds = 0;
    double pageDownSeconds = 0;
    double stallAfterOpenSeconds = 0;
    double stallAfterEditSeconds = 0;
    double peakRssMiB = 0;
    bool ok = false;
};

void flushPaints(QWidget* window)
{
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

void typeKey(QWidget* target, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

Figures measureTollvera(const QString& path)
{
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
    figures.stallAfterOpenSeconds = longestStall(kStallWindowMs);

    TollveraTextView* view = pane.textView();
    view->setFocus();
    view->setSelectedRange({view->length() - 40, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.keystrokeSeconds = seconds([&] {
        for (int i = 0; i < kKeystrokes; ++i) {
            typeKey(view, Qt::Key_X, QStringLiteral("x"));
            flushPaints(&pane);
        }
    }) / kKeystrokes;
    longestStall(1000); // the typed letters schedule nothing; let the pane settle
    typeKey(view, Qt::Key_Equal, QStringLiteral("="));
    flushPaints(&pane);
    figures.stallAfterEditSeconds = longestStall(kStallWindowMs);

    view->setSelectedRange({view->length() / 2, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.pageDownSeconds = seconds([&] {
        for (int i = 0; i < kPageDowns; ++i) {
            typeKey(view, Qt::Key_PageDown, QString());
            flushPaints(&pane);
        }
    }) / kPageDowns;
    figures.ok = true;
    return figures;
}

// The peer shows the editor's own font (family and pixel size from the
// settings), so both draw as many lines.
QFont editorFontForPeer()
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    return monospacedFontNamed(preferences.editorFontName, preferences.editorFontSize);
}

// A QPlainTextEdit in the editor's font, window size, shown.
void showPlainTextEdit(QPlainTextEdit& edit)
{
    edit.setFont(editorFontForPeer());
    edit.resize(kWindowSize);
    edit.show();
    QCoreApplication::processEvents();
}

// The file's text, read as the peer's users would load it.
void loadPlainText(QPlainTextEdit& edit, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    edit.setPlainText(QString::fromUtf8(file.readAll()));
}

// The caret 40 characters before the end, shown.
void putCaretNearTheEnd(QPlainTextEdit& edit)
{
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() - 41);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
}

Figures measurePlainTextEdit(const QString& path)
{
    Figures figures;
    QPlainTextEdit edit;
    showPlainTextEdit(edit);
    CppSyntaxHighlighter highlighter(edit.document());
    figures.openSeconds = seconds([&] {
        loadPlainText(edit, path);
        edit.repaint();
    });
    figures.stallAfterOpenSeconds = longestStall(kStallWindowMs);

    edit.setFocus();
    putCaretNearTheEnd(edit);
    flushPaints(&edit);
    figures.keystrokeSeconds = seconds([&] {
        for (int i = 0; i < kKeystrokes; ++i) {
            typeKey(&edit, Qt::Key_X, QStringLiteral("x"));
            flushPaints(&edit);
        }
    }) / kKeystrokes;
    longestStall(1000);
    typeKey(&edit, Qt::Key_Equal, QStringLiteral("="));
    flushPaints(&edit);
    figures.stallAfterEditSeconds = longestStall(kStallWindowMs);

    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(edit.document()->characterCount() / 2);
    edit.setTextCursor(cursor);
    edit.ensureCursorVisible();
    flushPaints(&edit);
    figures.pageDownSeconds = seconds([&] {
        for (int i = 0; i < kPageDowns; ++i) {
            typeKey(&edit, Qt::Key_PageDown, QString());
            flushPaints(&edit);
        }
    }) / kPageDowns;
    figures.ok = true;
    return figures;
}

// One editor on one file, measured once.
// The measurements made so far, per kind of figures, editor and size.
template <typename Result> std::map<std::pair<Editor, int>, Result> knownFigures;

// One measurement per editor and size, made once in a child process of its
// own.
template <typename Result, typename Measure>
Result measuredOnce(Editor editor, int mebibytes, Measure&& measure)
{
    auto& known = knownFigures<Result>;
    const auto key = std::make_pair(editor, mebibytes);
    if (const auto found = known.find(key); found != known.end())
        return found->second;
    const QString path = headerTextFile(mebibytes);
    return known[key] = inChildProcess<Result>("bench_largetext", [&] { return measure(path); });
}

Figures measure(Editor editor, int mebibytes)
{
    return measuredOnce<Figures>(editor, mebibytes, [editor](const QString& path) {
        Figures figures = editor == Editor::tollvera ? measureTollvera(path) : measurePlainTextEdit(path);
        figures.peakRssMiB = peakRssMiB();
        return figures;
    });
}

const char* editorName(Editor editor)
{
    return editor == Editor::tollvera ? "Tollvera" : "QPlainTextEdit";
}

using Metric = double Figures::*;

std::string benchmarkName(const char* what, Editor editor, int mebibytes)
{
    return QStringLiteral("BM_%1_%2/%3")
        .arg(QLatin1String(what), QLatin1String(editorName(editor)))
        .arg(mebibytes)
        .toStdString();
}

// For 10 and 100 MiB, "summary <size>[, <title>] (ours / QPlainTextEdit):"
// with the ratio of each metric the reporter holds both runs of, then what
// `extra(mebibytes)` adds.
template <typename Metrics, typename Extra>
void printRatioRows(const SummaryReporter& reporter, const char* title, const Metrics& metrics, Extra extra)
{
    for (const int mebibytes : {10, 100}) {
        std::printf("summary %d MiB%s%s (ours / %s):", mebibytes, *title ? ", " : "", title, kPeerName);
        for (const auto& [what, metric] : metrics) {
            if (const auto ratio = reporter.ratio(benchmarkName(what, Editor::tollvera, mebibytes),
                    benchmarkName(what, Editor::plainTextEdit, mebibytes)))
                printRatio(what, *ratio);
        }
        extra(mebibytes);
        std::printf("\n");
    }
}

const std::pair<const char*, Metric> kMetrics[] = {
    {"OpenToColouredPaint", &Figures::openSeconds},
    {"Keystroke", &Figures::keystrokeSeconds},
    {"PageDown", &Figures::pageDownSeconds},
    {"StallAfterOpen", &Figures::stallAfterOpenSeconds},
    {"StallAfterEdit", &Figures::stallAfterEditSeconds},
};

void registerBenchmarks()
{
    for (const int mebibytes : {10, 100}) {
        for (const auto& [what, metric] : kMetrics) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                const std::string name = benchmarkName(what, editor, mebibytes);
                benchmark::RegisterBenchmark(name.c_str(),
                    [editor, mebibytes, metric = metric](benchmark::State& state) {
                        const Figures figures = measure(editor, mebibytes);
                        if (!figures.ok) {
                            state.SkipWithError("the measuring child failed");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.*metric);
                        state.counters["peakRSS_MiB"] = figures.peakRssMiB;
                        state.counters["RSS_per_file_size"] = figures.peakRssMiB / mebibytes;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

// --- Tab switch and Replace All -----------------------------------------------
// The longest pause of the event loop while switching to the large text's tab
// (scrolled to its end, then to its middle) and back to a small one, and
// while Replace All turns every "const" of the large text into "CONST" (with
// the time until the text is replaced). QPlainTextEdit switches through a
// QTabWidget and replaces with a QTextDocument::find loop in one edit block.
// Then the first keystroke near the end of the new text, and the longest
// pause while Replace All is undone and redone.

constexpr int kSwitchWindowMs = 1500;
constexpr int kReplaceAllLimitMs = 120000;
const QString kReplacedWord = QStringLiteral("const");
const QString kReplacement = QStringLiteral("CONST");

struct SwitchFigures {
    double switchStallSeconds = 0;
    double replaceAllStallSeconds = 0;
    double replaceAllSeconds = 0;
    double firstKeystrokeSeconds = 0; // near the end, the first after Replace All
    double undoReplaceAllStallSeconds = 0;
    double redoReplaceAllStallSeconds = 0;
    int replaced = 0;
    bool replaceAllFinished = false; // false: stopped at kReplaceAllLimitMs
    bool ok = false;
};

// The longest time between two turns of the event loop from just before
// `action` runs (inside the loop) until `finished` holds, then `afterMs` more.
template <typename Action, typename Finished>
double longestStallAround(Action&& action, Finished&& finished, int afterMs, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    qint64 finishedAt = -1;
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (finishedAt < 0 && finished())
            finishedAt = now;
        if ((finishedAt >= 0 && now - finishedAt >= qint64(afterMs) * 1'000'000)
            || now >= qint64(limitMs) * 1'000'000)
            loop.quit();
    });
    QTimer::singleShot(20, [&] {
        last = clock.nsecsElapsed();
        action();
    });
    tick.start();
    loop.exec();
    return double(longest) / 1e9;
}

template <typename Action> double longestStallAround(Action&& action)
{
    return longestStallAround(
        std::forward<Action>(action), [] { return true; }, kSwitchWindowMs, 60000);
}

SwitchFigures measureTollveraSwitch(const QString& path)
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    SwitchFigures figures;
    const QString small = QFileInfo(path).dir().filePath(QStringLiteral("small.cpp"));
    {
        QFile file(small);
        if (!file.open(QIODevice::WriteOnly) || file.write("int small = 1;\n") < 0)
            std::abort();
    }
    CodeEditorView pane(preferences, false);
    pane.resize(kWindowSize);
    pane.show();
    QCoreApplication::processEvents();
    pane.openFile(QUrl::fromLocalFile(path));
    longestStall(kStallWindowMs);
    TollveraTextView* view = pane.textView();
    view->setScrollY(view->contentHeight());
    flushPaints(&pane);
    pane.openFile(QUrl::fromLocalFile(small));
    longestStall(1000);
    double worst = 0;
    for (const bool middle : {false, true}) {
        worst = std::max(worst, longestStallAround([&] { pane.selectTab(0); }));
        if (middle) {
            view->setScrollY(view->contentHeight() / 2);
            flushPaints(&pane);
            longestStall(200);
        }
        worst = std::max(worst, longestStallAround([&] { pane.selectTab(1); }));
        if (!middle)
            continue;
        worst = std::max(worst, longestStallAround([&] { pane.selectTab(0); }));
    }
    figures.switchStallSeconds = worst;

    pane.selectTab(0);
    longestStall(1000);
    std::optional<FindResult> result;
    QElapsedTimer clock;
    figures.replaceAllStallSeconds = longestStallAround(
        [&] {
            clock.start();
            pane.replaceAllMatchesInBackground(
                kReplacedWord, kReplacement, false, true, [&](std::optional<FindResult> found, int count) {
                    figures.replaceAllSeconds = double(clock.nsecsElapsed()) / 1e9;
                    result = found.value_or(FindResult::noMatch);
                    figures.replaced = count;
                });
        },
        [&] { return result.has_value(); }, 2000, kReplaceAllLimitMs);
    figures.replaceAllFinished = result == FindResult::found;

    // One keystroke near the end of the new text once the pane has settled,
    // then (that keystroke undone first) undo and redo of Replace All.
    longestStall(1000);
    view->setFocus();
    view->setSelectedRange({view->length() - 40, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    figures.firstKeystrokeSeconds = seconds([&] {
        typeKey(view, Qt::Key_X, QStringLiteral("x"));
        flushPaints(&pane);
    });
    longestStall(1000);
    pane.undo();
    longestStall(1000);
    figures.undoReplaceAllStallSeconds = longestStallAround([&] {
        pane.undo();
        flushPaints(&pane);
    });
    figures.redoReplaceAllStallSeconds = longestStallAround([&] {
        pane.redo();
        flushPaints(&pane);
    });
    figures.ok = true;
    return figures;
}

SwitchFigures measurePlainTextEditSwitch(const QString& path)
{
    SwitchFigures figures;
    const QFont font = editorFontForPeer();
    QTabWidget tabs;
    auto* large = new QPlainTextEdit;
    auto* small = new QPlainTextEdit;
    large->setFont(font);
    small->setFont(font);
    tabs.addTab(large, QStringLiteral("large"));
    tabs.addTab(small, QStringLiteral("small"));
    tabs.resize(kWindowSize);
    tabs.show();
    QCoreApplication::processEvents();
    CppSyntaxHighlighter highlighter(large->document());
    loadPlainText(*large, path);
    small->setPlainText(QStringLiteral("int small = 1;\n"));
    longestStall(kStallWindowMs);
    QTextCursor cursor = large->textCursor();
    cursor.movePosition(QTextCursor::End);
    large->setTextCursor(cursor);
    large->ensureCursorVisible();
    flushPaints(&tabs);
    tabs.setCurrentIndex(1);
    longestStall(1000);
    double worst = 0;
    for (const bool middle : {false, true}) {
        worst = std::max(worst, longestStallAround([&] { tabs.setCurrentIndex(0); }));
        if (middle) {
            cursor.setPosition(large->document()->characterCount() / 2);
            large->setTextCursor(cursor);
            large->ensureCursorVisible();
            flushPaints(&tabs);
            longestStall(200);
        }
        worst = std::max(worst, longestStallAround([&] { tabs.setCurrentIndex(1); }));
        if (!middle)
            continue;
        worst = std::max(worst, longestStallAround([&] { tabs.setCurrentIndex(0); }));
    }
    figures.switchStallSeconds = worst;

    tabs.setCurrentIndex(0);
    longestStall(1000);
    bool done = false;
    QElapsedTimer clock;
    figures.replaceAllStallSeconds = longestStallAround(
        [&] {
            clock.start();
            QTextDocument* document = large->document();
            QTextCursor edit(document);
            edit.beginEditBlock();
            figures.replaceAllFinished = true;
            for (QTextCursor found = document->find(kReplacedWord, 0, QTextDocument::FindCaseSensitively);
                 !found.isNull();
                 found = document->find(kReplacedWord, found, QTextDocument::FindCaseSensitively)) {
                found.insertText(kReplacement);
                ++figures.replaced;
                if (clock.elapsed() >= kReplaceAllLimitMs) {
                    figures.replaceAllFinished = false;
                    break;
                }
            }
            edit.endEditBlock();
            figures.replaceAllSeconds = double(clock.nsecsElapsed()) / 1e9;
            done = true;
        },
        [&] { return done; }, 2000, 10 * kReplaceAllLimitMs);

    longestStall(1000);
    putCaretNearTheEnd(*large);
    flushPaints(&tabs);
    figures.firstKeystrokeSeconds = seconds([&] {
        typeKey(large, Qt::Key_X, QStringLiteral("x"));
        flushPaints(&tabs);
    });
    longestStall(1000);
    large->document()->undo();
    longestStall(1000);
    figures.undoReplaceAllStallSeconds = longestStallAround([&] {
        large->document()->undo();
        flushPaints(&tabs);
    });
    figures.redoReplaceAllStallSeconds = longestStallAround([&] {
        large->document()->redo();
        flushPaints(&tabs);
    });
    figures.ok = true;
    return figures;
}

SwitchFigures measureSwitch(Editor editor, int mebibytes)
{
    return measuredOnce<SwitchFigures>(editor, mebibytes, [editor](const QString& path) {
        return editor == Editor::tollvera ? measureTollveraSwitch(path) : measurePlainTextEditSwitch(path);
    });
}

// Registers, for each size, metric and editor, a benchmark that reports one
// figure of a measurement made once per editor and size; `counters` adds a
// benchmark's extra counters.
template <typename Figures, std::size_t metricCount, typename Measure, typename Counters>
void registerFigureBenchmarks(const std::pair<const char*, double Figures::*> (&metrics)[metricCount],
    Measure measure, Counters counters)
{
    for (const int mebibytes : {10, 100}) {
        for (const auto& [what, metric] : metrics) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                const std::string name = benchmarkName(what, editor, mebibytes);
                benchmark::RegisterBenchmark(name.c_str(),
                    [editor, mebibytes, metric = metric, measure, counters](benchmark::State& state) {
                        const Figures figures = measure(editor, mebibytes);
                        if (!figures.ok) {
                            state.SkipWithError("the measuring child failed");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.*metric);
                        counters(state, editor, figures);
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

using SwitchMetric = double SwitchFigures::*;
const std::pair<const char*, SwitchMetric> kSwitchMetrics[] = {
    {"StallOnTabSwitch", &SwitchFigures::switchStallSeconds},
    {"StallOnReplaceAll", &SwitchFigures::replaceAllStallSeconds},
    {"ReplaceAllToNewText", &SwitchFigures::replaceAllSeconds},
    {"FirstKeystrokeAfterReplaceAll", &SwitchFigures::firstKeystrokeSeconds},
    {"StallOnUndoReplaceAll", &SwitchFigures::undoReplaceAllStallSeconds},
    {"StallOnRedoReplaceAll", &SwitchFigures::redoReplaceAllStallSeconds},
};

// The same steps with every core busy (spinning in this process while the
// child runs): Replace All, its undo and redo must not wait on the workers
// that the busy cores slow down. A type of its own keeps its figures apart.
struct BusySwitchFigures : SwitchFigures {
};

using BusySwitchMetric = double BusySwitchFigures::*;
const std::pair<const char*, BusySwitchMetric> kBusySwitchMetrics[] = {
    {"StallOnReplaceAllBusy", &BusySwitchFigures::replaceAllStallSeconds},
    {"ReplaceAllToNewTextBusy", &BusySwitchFigures::replaceAllSeconds},
    {"StallOnUndoReplaceAllBusy", &BusySwitchFigures::undoReplaceAllStallSeconds},
    {"StallOnRedoReplaceAllBusy", &BusySwitchFigures::redoReplaceAllStallSeconds},
};

BusySwitchFigures measureSwitchBusy(Editor editor, int mebibytes)
{
    const bool known = measuredFigures(knownFigures<BusySwitchFigures>, {editor, mebibytes}) != nullptr;
    const BusyCores cores(known ? 0 : BusyCores::everyCore());
    return measuredOnce<BusySwitchFigures>(editor, mebibytes, [editor](const QString& path) {
        BusySwitchFigures figures;
        static_cast<SwitchFigures&>(figures)
            = editor == Editor::tollvera ? measureTollveraSwitch(path) : measurePlainTextEditSwitch(path);
        return figures;
    });
}

void registerSwitchBenchmarks()
{
    const auto counters = [](benchmark::State& state, Editor, const SwitchFigures& figures) {
        state.counters["replaced"] = figures.replaced;
        state.counters["finished"] = figures.replaceAllFinished ? 1 : 0;
    };
    registerFigureBenchmarks(kSwitchMetrics, measureSwitch, counters);
    registerFigureBenchmarks(kBusySwitchMetrics, measureSwitchBusy, counters);
}

template <typename Figures> void printPeerStopped(int mebibytes)
{
    const Figures* peer = measuredFigures(knownFigures<Figures>, {Editor::plainTextEdit, mebibytes});
    if (peer && !peer->replaceAllFinished)
        std::printf(
            " (%s stopped after %d s: its figures are lower bounds)", kPeerName, kReplaceAllLimitMs / 1000);
}

void printSwitchSummary(const SummaryReporter& reporter)
{
    printRatioRows(reporter, "tab switch and Replace All", kSwitchMetrics, printPeerStopped<SwitchFigures>);
    printRatioRows(
        reporter, "Replace All, every core busy", kBusySwitchMetrics, printPeerStopped<BusySwitchFigures>);
}

// --- A keystroke during a whole-text pass -------------------------------------
// "=" near the end starts a whole-text colouring pass after the pause; "x"
// typed while it scans: the longest pause of the event loop from "x" on and
// the time of the keystroke itself (with its paint). QPlainTextEdit types the
// same keys with the same pause between them.

constexpr int kPassStartWaitMs = 5000;

struct PassFigures {
    double stallSeconds = 0;
    double keystrokeSeconds = 0;
    bool passRunning = false; // ours: the pass was still in flight at "x"
    bool ok = false;
};

// Opens the file in the pane, lets its colour pass end, and puts the caret
// 40 characters before the end, shown.
TollveraTextView* openAndPutCaretNearTheEnd(CodeEditorView& pane, const QString& path)
{
    pane.openFile(QUrl::fromLocalFile(path));
    HighlightScheduler& scheduler = pane.highlightScheduler();
    waitUntil([&] { return scheduler.backgroundPassesInFlight() == 0; }, 60000);
    longestStall(1000);
    TollveraTextView* view = pane.textView();
    view->setFocus();
    view->setSelectedRange({view->length() - 40, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(&pane);
    return view;
}

PassFigures measureTollveraKeystrokeDuringPass(const QString& path)
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    PassFigures figures;
    CodeEditorView pane(preferences, false);
    pane.resize(kWindowSize);
    pane.show();
    QCoreApplication::processEvents();
    TollveraTextView* view = openAndPutCaretNearTheEnd(pane, path);
    HighlightScheduler& scheduler = pane.highlightScheduler();
    typeKey(view, Qt::Key_Equal, QStringLiteral("="));
    flushPaints(&pane);
    waitUntil([&] { return scheduler.backgroundPassesInFlight() > 0; }, kPassStartWaitMs);
    waitUntil([] { return false; }, 50); // into the scan
    figures.passRunning = scheduler.backgroundPassesInFlight() > 0;
    figures.stallSeconds = longestStallAround(
        [&] {
            figures.keystrokeSeconds = seconds([&] {
                typeKey(view, Qt::Key_X, QStringLiteral("x"));
                flushPaints(&pane);
            });
        },
        [] { return true; }, kSwitchWindowMs, 60000);
    figures.ok = true;
    return figures;
}

PassFigures measurePlainTextEditKeystrokeDuringPass(const QString& path)
{
    PassFigures figures;
    QPlainTextEdit edit;
    showPlainTextEdit(edit);
    CppSyntaxHighlighter highlighter(edit.document());
    loadPlainText(edit, path);
    longestStall(1000);
    edit.setFocus();
    putCaretNearTheEnd(edit);
    flushPaints(&edit);
    typeKey(&edit, Qt::Key_Equal, QStringLiteral("="));
    flushPaints(&edit);
    waitUntil([] { return false; }, 400); // the same pause as ours
    figures.stallSeconds = longestStallAround(
        [&] {
            figures.keystrokeSeconds = seconds([&] {
                typeKey(&edit, Qt::Key_X, QStringLiteral("x"));
                flushPaints(&edit);
            });
        },
        [] { return true; }, kSwitchWindowMs, 60000);
    figures.ok = true;
    return figures;
}

PassFigures measurePass(Editor editor, int mebibytes)
{
    return measuredOnce<PassFigures>(editor, mebibytes, [editor](const QString& path) {
        return editor == Editor::tollvera ? measureTollveraKeystrokeDuringPass(path)
                                          : measurePlainTextEditKeystrokeDuringPass(path);
    });
}

using PassMetric = double PassFigures::*;
const std::pair<const char*, PassMetric> kPassMetrics[] = {
    {"StallOnKeystrokeDuringPass", &PassFigures::stallSeconds},
    {"KeystrokeDuringPass", &PassFigures::keystrokeSeconds},
};

void registerPassBenchmarks()
{
    registerFigureBenchmarks(
        kPassMetrics, measurePass, [](benchmark::State& state, Editor editor, const PassFigures& figures) {
            if (editor == Editor::tollvera)
                state.counters["pass_running"] = figures.passRunning ? 1 : 0;
        });
}

void printPassSummary(const SummaryReporter& reporter)
{
    printRatioRows(reporter, "keystroke during a whole-text pass", kPassMetrics, [](int) {});
}

// --- Save ---------------------------------------------------------------------
// "x" typed near the end, then Save: the longest pause of the event loop from
// the save on until the file is written (and 500 ms more, for what follows
// the write), and the time until it is. Each editor saves a copy of the
// input of its own. QPlainTextEdit saves its document the usual way:
// toPlainText().toUtf8() through a QSaveFile.

constexpr int kAfterSaveMs = 500;

// The system's headers hold a few bytes that are not UTF-8: Save asks before
// writing such a file, and the answer is to save.
class SavingDialogs : public PaneDialogs
{
public:
    int askAlert(QWidget*, const QString&, const QString&, const QStringList&) override { return 0; }
    std::optional<QUrl> askSaveURL(QWidget*, const QString&, const QUrl&) override { return std::nullopt; }
};

struct SaveFigures {
    double stallSeconds = 0;
    double writtenSeconds = 0;
    bool ok = false;
};

QString copyOfInput(const QString& path, const QString& name)
{
    const QString copy = QFileInfo(path).dir().filePath(name);
    QFile::remove(copy);
    if (!QFile::copy(path, copy))
        std::abort();
    return copy;
}

SaveFigures measureTollveraSave(const QString& input)
{
    const QString path = copyOfInput(input, QStringLiteral("ours-saved.cpp"));
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    SaveFigures figures;
    CodeEditorView pane(preferences, false);
    pane.setDialogs(std::make_shared<SavingDialogs>());
    pane.resize(kWindowSize);
    pane.show();
    QCoreApplication::processEvents();
    TollveraTextView* view = openAndPutCaretNearTheEnd(pane, path);
    typeKey(view, Qt::Key_X, QStringLiteral("x"));
    flushPaints(&pane);
    longestStall(1000);
    QElapsedTimer clock;
    bool written = false;
    figures.stallSeconds = longestStallAround(
        [&] {
            clock.start();
            pane.saving().saveFile();
        },
        [&] {
            if (!written && documentSavesInFlight() == 0 && !pane.activeDocument().isModified()) {
                written = true;
                figures.writtenSeconds = double(clock.nsecsElapsed()) / 1e9;
            }
            return written;
        },
        kAfterSaveMs, 120000);
    figures.ok = written && QFileInfo(path).size() == QFileInfo(input).size() + 1;
    return figures;
}

SaveFigures measurePlainTextEditSave(const QString& input)
{
    const QString path = copyOfInput(input, QStringLiteral("peer-saved.cpp"));
    SaveFigures figures;
    QPlainTextEdit edit;
    showPlainTextEdit(edit);
    CppSyntaxHighlighter highlighter(edit.document());
    loadPlainText(edit, path);
    longestStall(1000);
    edit.setFocus();
    putCaretNearTheEnd(edit);
    flushPaints(&edit);
    typeKey(&edit, Qt::Key_X, QStringLiteral("x"));
    flushPaints(&edit);
    longestStall(1000);
    bool written = false;
    figures.stallSeconds = longestStallAround(
        [&] {
            QElapsedTimer clock;
            clock.start();
            QSaveFile file(path);
            written = file.open(QIODevice::WriteOnly)
                && file.write(edit.document()->toPlainText().toUtf8()) >= 0 && file.commit();
            figures.writtenSeconds = double(clock.nsecsElapsed()) / 1e9;
        },
        [] { return true; }, kAfterSaveMs, 120000);
    figures.ok = written; // its text lost the bytes that were not UTF-8: sizes differ
    return figures;
}

SaveFigures measureSave(Editor editor, int mebibytes)
{
    return measuredOnce<SaveFigures>(editor, mebibytes, [editor](const QString& path) {
        return editor == Editor::tollvera ? measureTollveraSave(path) : measurePlainTextEditSave(path);
    });
}

using SaveMetric = double SaveFigures::*;
const std::pair<const char*, SaveMetric> kSaveMetrics[] = {
    {"StallOnSave", &SaveFigures::stallSeconds},
    {"SaveToWritten", &SaveFigures::writtenSeconds},
};

void registerSaveBenchmarks()
{
    registerFigureBenchmarks(kSaveMetrics, measureSave, [](benchmark::State&, Editor, const SaveFigures&) {});
}

void printSaveSummary(const SummaryReporter& reporter)
{
    printRatioRows(reporter, "save after typing near the end", kSaveMetrics, [](int) {});
}

// --- Find next with a far match --------------------------------------------
// On the 100 MiB text with one match on a line at 95 % of it, plain, ignoring
// case and as a regular expression; see FarFind.h. The peer has no
// highlighter here: its find does not read the colours.

const std::vector<farfind::Query> kFarQueries = {farfind::kPlain, farfind::kIgnoringCase, farfind::kRegex};
constexpr int kFarFindMebibytes = 100;

QString farFindFile()
{
    static QTemporaryDir folder;
    const QString path = QDir(folder.path()).filePath(QStringLiteral("far.cpp"));
    if (!QFile::exists(path)) {
        QFile input(headerTextFile(kFarFindMebibytes));
        if (!input.open(QIODevice::ReadOnly))
            std::abort();
        QByteArray text = input.readAll();
        const qsizetype at = text.indexOf('\n', text.size() / 100 * 95) + 1;
        text.insert(at, "int " + farfind::kFarWord.toLatin1() + " = 1;\n");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
            std::abort();
    }
    return path;
}

farfind::Figures measureFarFinds()
{
    const QString path = farFindFile();
    return inChildProcess<farfind::Figures>("bench_largetext", [&] {
        PreferencesStore preferences;
        preferences.loadAtLaunch();
        CodeEditorView pane(preferences, false);
        pane.resize(kWindowSize);
        pane.show();
        QCoreApplication::processEvents();
        openAndPutCaretNearTheEnd(pane, path);
        QPlainTextEdit edit;
        showPlainTextEdit(edit);
        loadPlainText(edit, path);
        longestStall(1000);
        return farfind::measure(pane, edit, kFarQueries, 3);
    });
}

farfind::Known farFinds;

void registerFarFindBenchmarks()
{
    farFinds = farfind::registerBenchmarks("", kFarQueries, kFarFindMebibytes, measureFarFinds);
}

// --- Peak memory after editing -------------------------------------------------
// Peak RSS of a fresh process with the file opened through the window (a
// workspace with its folder in the tree, the status line and the colour
// pass), after the open, after typing 100 letters near the end and after
// "/*" typed at the top, whose whole-text colouring pass is let finish;
// and, in a process of its own, at the peak of a Replace All of "const"
// (until its colour pass has ended), after which one undo must give back
// the old text unit for unit. QPlainTextEdit with its highlighter takes the
// same steps (its Replace All a QTextDocument::find loop in one edit
// block). Idle and with every core busy. The ratio to the file's size is
// what matters: the UTF-16 text alone is twice the file. A dense Replace
// All turns every "e" into "E": its matches lie a few units apart almost
// everywhere, so the new text shares few of the old text's buffers and is
// mostly copied while undo keeps the old one. The editing row also runs
// on two copies of the text: one with every byte above 0x7F made ASCII, and
// that one with a few hundred other characters spread evenly through it
// (Latin-1 letters, box drawing, a euro sign, an emoji), as most real source
// files hold a few: both should take about the same.

constexpr int kMemoryMebibytes = 100;
constexpr int kScatteredLines = 150;

enum class MemoryText { headers, ascii, scattered };

// The file a memory row opens, made once per process.
QString memoryTextFile(MemoryText which)
{
    if (which == MemoryText::headers)
        return headerTextFile(kMemoryMebibytes);
    static QTemporaryDir folder;
    const QString path = QDir(folder.path())
                             .filePath(which == MemoryText::ascii ? QStringLiteral("ascii.cpp")
                                                                  : QStringLiteral("scattered.cpp"));
    if (QFile::exists(path))
        return path;
    QByteArray text = systemHeaderText(qsizetype(kMemoryMebibytes) * 1024 * 1024);
    for (char& byte : text) {
        if (uchar(byte) >= 0x80)
            byte = '?';
    }
    if (which == MemoryText::scattered) {
        static const char* const kLines[] = {"// (c) \xC2\xA9 J\xC3\xBCrgen M\xC3\xBCller\n",
            "// \xE2\x94\x80\xE2\x94\x80 box \xE2\x94\x80\xE2\x94\x80\n",
            "// na\xC3\xAFve caf\xC3\xA9 \xE2\x82\xAC\n", "// \xF0\x9F\x98\x80 done\n"};
        QByteArray spread;
        spread.reserve(text.size() + kScatteredLines * 32);
        const qsizetype step = text.size() / kScatteredLines;
        qsizetype kept = 0;
        for (int i = 0; i < kScatteredLines; ++i) {
            const qsizetype at = text.indexOf('\n', qsizetype(i) * step + step / 2) + 1;
            spread += text.mid(kept, at - kept) + kLines[i % std::size(kLines)];
            kept = at;
        }
        spread += text.mid(kept);
        text = std::move(spread);
    }
    writeBenchInput(path, text);
    return path;
}

const char* memoryTextName(MemoryText which)
{
    return which == MemoryText::headers ? "" : which == MemoryText::ascii ? "AsciiCopy" : "Scattered";
}
constexpr unsigned kPeerReplaceAllLimitSeconds = 300;

enum class MemoryCase { editing, replaceAll, denseReplaceAll };

// What a Replace All case replaces, and with what.
std::pair<QString, QString> replacedIn(MemoryCase what)
{
    if (what == MemoryCase::denseReplaceAll)
        return {QStringLiteral("e"), QStringLiteral("E")};
    return {kReplacedWord, kReplacement};
}

// A digest of the text, read block by block: nothing as large as the text
// is made to compare it.
QByteArray digestOf(const TextBlocks& text)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    text.forEachPiece(0, text.size(), [&](QStringView piece, qsizetype) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(piece.utf16()), piece.size() * 2));
    });
    return hash.result();
}

bool waitForColouring(CodeEditorView& pane)
{
    HighlightScheduler& scheduler = pane.highlightScheduler();
    const bool settled = waitUntil(
        [&] { return scheduler.backgroundPassesInFlight() == 0 && !scheduler.isRefreshScheduled(); }, 120000);
    longestStall(500);
    return settled;
}

MemoryFigures measureTollveraMemory(const QString& path, MemoryCase what)
{
    MemoryFigures figures;
    WindowUnderTest window(kWindowSize);
    CodeEditorView& pane = window.pane();
    figures.stepsSeconds = seconds([&] {
        window.open(path);
        waitForColouring(pane);
        figures.afterOpenMiB = peakRssMiB();
        TollveraTextView* view = window.view();
        view->setFocus();
        view->setSelectedRange({view->length() - 40, 0});
        view->scrollRangeToVisible(view->selectedRange());
        flushPaints(window.window());
        if (what == MemoryCase::editing) {
            figures.passRan = typeThenAWholeTextPass(
                pane.highlightScheduler(),
                [&](Qt::Key key, const QString& text) {
                    typeKey(view, key, text);
                    flushPaints(window.window());
                },
                [&] {
                    view->setSelectedRange({0, 0});
                },
                figures);
            return;
        }
        const QByteArray before = digestOf(pane.activeDocument().textStorage().text());
        const auto [word, replacement] = replacedIn(what);
        std::optional<FindResult> result;
        pane.replaceAllMatchesInBackground(word, replacement, false, true,
            [&](std::optional<FindResult> found, int) { result = found.value_or(FindResult::noMatch); });
        waitUntil([&] { return result.has_value(); }, kReplaceAllLimitMs);
        figures.passRan = result == FindResult::found && waitForColouring(pane);
        figures.afterKeysMiB = peakRssMiB();
        pane.undo();
        waitForColouring(pane);
        figures.undoRestored = digestOf(pane.activeDocument().textStorage().text()) == before;
    });
    figures.peakRssMiB = peakRssMiB();
    figures.ok = true;
    return figures;
}

MemoryFigures measurePlainTextEditMemory(const QString& path, MemoryCase what)
{
    MemoryFigures figures;
    QPlainTextEdit edit;
    showPlainTextEdit(edit);
    CppSyntaxHighlighter highlighter(edit.document());
    figures.stepsSeconds = seconds([&] {
        loadPlainText(edit, path);
        longestStall(1000);
        figures.afterOpenMiB = peakRssMiB();
        edit.setFocus();
        putCaretNearTheEnd(edit);
        flushPaints(&edit);
        if (what == MemoryCase::editing) {
            typeLettersThenACommentAtTheTop(
                [&](Qt::Key key, const QString& text) {
                    typeKey(&edit, key, text);
                    flushPaints(&edit);
                },
                [&] { edit.moveCursor(QTextCursor::Start); }, [] { longestStall(1000); }, figures);
            return;
        }
        const auto [word, replacement] = replacedIn(what);
        QTextDocument* document = edit.document();
        QTextCursor block(document);
        block.beginEditBlock();
        for (QTextCursor found = document->find(word, 0, QTextDocument::FindCaseSensitively); !found.isNull();
             found = document->find(word, found, QTextDocument::FindCaseSensitively))
            found.insertText(replacement);
        block.endEditBlock();
        longestStall(1000);
        figures.afterKeysMiB = peakRssMiB();
    });
    figures.peakRssMiB = peakRssMiB();
    figures.ok = true;
    return figures;
}

std::string memoryBenchmarkName(Editor editor, MemoryCase what, MemoryText text, bool busy)
{
    const std::string name = what == MemoryCase::editing ? "PeakRssAfterEditing"
        : what == MemoryCase::replaceAll                 ? "PeakRssOfReplaceAll"
                                                         : "PeakRssOfDenseReplaceAll";
    return benchmarkName(
        (name + memoryTextName(text) + (busy ? "Busy" : "")).c_str(), editor, kMemoryMebibytes);
}

std::map<std::tuple<MemoryCase, MemoryText, Editor, bool>, MemoryFigures> knownMemoryFigures;

// Each editor in a fresh child, the busy cores spinning in this process
// while it runs; ours and the peer's take turns.
void registerMemoryBenchmarks()
{
    const std::pair<MemoryCase, MemoryText> rows[] = {{MemoryCase::editing, MemoryText::headers},
        {MemoryCase::editing, MemoryText::ascii}, {MemoryCase::editing, MemoryText::scattered},
        {MemoryCase::replaceAll, MemoryText::headers}, {MemoryCase::denseReplaceAll, MemoryText::headers}};
    for (const auto& [what, text] : rows) {
        for (const bool busy : {false, true}) {
            for (const Editor editor : {Editor::tollvera, Editor::plainTextEdit}) {
                benchmark::RegisterBenchmark(memoryBenchmarkName(editor, what, text, busy).c_str(),
                    [editor, what, text, busy](benchmark::State& state) {
                        const QString path = memoryTextFile(text);
                        const bool limited = editor == Editor::plainTextEdit && what != MemoryCase::editing;
                        MemoryFigures figures;
                        {
                            const BusyCores cores(busy ? BusyCores::everyCore() : 0);
                            figures = inChildProcess<MemoryFigures>(
                                "bench_largetext",
                                [&] {
                                    return editor == Editor::tollvera
                                        ? measureTollveraMemory(path, what)
                                        : measurePlainTextEditMemory(path, what);
                                },
                                limited ? kPeerReplaceAllLimitSeconds : 0);
                        }
                        if (!figures.ok)
                            figures.peakRssMiB = figures.afterKeysMiB = lastChildPeakRssMiB;
                        knownMemoryFigures[{what, text, editor, busy}] = figures;
                        if (!figures.ok) {
                            state.SkipWithError(limited ? "did not finish within the time limit"
                                                        : "the measuring child failed");
                            return;
                        }
                        for (auto _ : state)
                            state.SetIterationTime(figures.stepsSeconds);
                        state.counters["peakRSS_MiB"] = figures.peakRssMiB;
                        state.counters["RSS_per_file_size"] = figures.peakRssMiB / kMemoryMebibytes;
                        if (editor == Editor::tollvera)
                            state.counters["pass_ran"] = figures.passRan ? 1 : 0;
                    })
                    ->UseManualTime()
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

void printMemorySummary()
{
    const double fileMiB = kMemoryMebibytes;
    for (const MemoryText text : {MemoryText::headers, MemoryText::ascii, MemoryText::scattered}) {
        const std::string title = std::to_string(kMemoryMebibytes) + " MiB"
            + (text == MemoryText::ascii            ? " (all ASCII)"
                    : text == MemoryText::scattered ? " (ASCII with " + std::to_string(kScatteredLines)
                        + " lines of other characters spread through it)"
                                                    : "")
            + " through the window, peak RSS after open, " + std::to_string(kMemoryKeys)
            + " keys and /* at the top";
        printLoadRows(
            title, knownMemoryFigures,
            [text](bool isPeer, bool busy) {
                return std::tuple(
                    MemoryCase::editing, text, isPeer ? Editor::plainTextEdit : Editor::tollvera, busy);
            },
            [&](const MemoryFigures& ours, const MemoryFigures* peer, bool) {
                printBeside(
                    "PeakRSS", ours.peakRssMiB, figureOf(peer, &MemoryFigures::peakRssMiB), {0, " MiB"});
                std::printf("; ours");
                printMemorySteps(ours, fileMiB);
                std::printf(" (target 3x)");
                if (peer) {
                    std::printf(", %s", kPeerName);
                    printMemorySteps(*peer, fileMiB);
                }
            });
    }
    for (const MemoryCase what : {MemoryCase::replaceAll, MemoryCase::denseReplaceAll}) {
        const auto [word, replacement] = replacedIn(what);
        printLoadRows(
            std::to_string(kMemoryMebibytes) + " MiB through the window, peak RSS of a Replace All of \""
                + word.toStdString() + "\"",
            knownMemoryFigures,
            [what](bool isPeer, bool busy) {
                return std::tuple(
                    what, MemoryText::headers, isPeer ? Editor::plainTextEdit : Editor::tollvera, busy);
            },
            [&](const MemoryFigures& ours, const MemoryFigures* peer, bool) {
                printBeside("PeakRSS", ours.afterKeysMiB, figureOf(peer, &MemoryFigures::afterKeysMiB),
                    {0, " MiB", peer && !peer->ok ? kPeerReplaceAllLimitSeconds : 0});
                std::printf("; ours %.2fx the file after open, %.2fx at the peak (target 4x), undo %s",
                    ours.afterOpenMiB / fileMiB, ours.afterKeysMiB / fileMiB,
                    ours.undoRestored ? "gave the old text back" : "did NOT give the old text back");
                if (peer)
                    std::printf(", %s %.2fx at the peak", kPeerName, peer->afterKeysMiB / fileMiB);
            },
            PeerRuns::recorded);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarkProgram(
        argc, argv,
        [] {
            registerBenchmarks();
            registerSwitchBenchmarks();
            registerPassBenchmarks();
            registerSaveBenchmarks();
            registerFarFindBenchmarks();
            registerMemoryBenchmarks();
        },
        [](const SummaryReporter& reporter) {
            printRatioRows(reporter, "", kMetrics, [](int mebibytes) {
                const Figures* ours = measuredFigures(knownFigures<Figures>, {Editor::tollvera, mebibytes});
                const Figures* peer
                    = measuredFigures(knownFigures<Figures>, {Editor::plainTextEdit, mebibytes});
                if (ours && peer)
                    std::printf(" PeakRSS %.3fx (%.0f / %.0f MiB, ours %.2fx the file)",
                        ours->peakRssMiB / peer->peakRssMiB, ours->peakRssMiB, peer->peakRssMiB,
                        ours->peakRssMiB / mebibytes);
            });
            printSwitchSummary(reporter);
            printPassSummary(reporter);
            printSaveSummary(reporter);
            farfind::printSummary("100 MiB", "", kFarQueries, kFarFindMebibytes, reporter, farFinds);
            printMemorySummary();
        });
}
