// Restoring a project's editor tab on a 50 MiB file (real C/C++ text: the
// system's headers, concatenated): the longest time the GUI thread is held
// up at once, from the restore call until the text is shown where the
// session left it. The peer is QPlainTextEdit opening the same file (read,
// decode, setPlainText, first paint), all of which holds up its GUI thread.
// The summary prints our longest stall over QPlainTextEdit's.
#include "BenchSummary.h"
#include "SystemHeaderText.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "settings/PreferencesStore.h"
#include "text/ProjectEditorSession.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{

constexpr qsizetype kInputBytes = 50 * 1024 * 1024;
constexpr QSize kWindowSize(1000, 800);

// The system's C and C++ headers in path order, repeated as needed, cut at a
// line end once 50 MiB are reached.
const QString& inputFile()
{
    static QTemporaryDir folder;
    static QString path;
    if (!path.isEmpty())
        return path;
    path = QDir(folder.path()).filePath(QStringLiteral("headers.h"));
    writeBenchInput(path, systemHeaderText(kInputBytes));
    return path;
}

qint64 expectedLength()
{
    QFile file(inputFile());
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    return QString::fromUtf8(file.readAll()).size();
}

// Runs the event loop until `done` holds; the longest single turn, in ms.
template <typename Condition> double longestTurnUntil(Condition done)
{
    double longest = 0;
    QElapsedTimer turn;
    while (!done()) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, turn.nsecsElapsed() / 1e6);
    }
    // The paint of what arrived last.
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return std::max(longest, turn.nsecsElapsed() / 1e6);
}

void BM_SessionRestore_Tollvera(benchmark::State& state)
{
    PreferencesStore preferences;
    preferences.loadAtLaunch();
    const qint64 length = expectedLength();
    ProjectSessionTab stored;
    stored.path = inputFile();
    stored.selectionLocation = length / 2;
    double shownMs = 0;
    for (auto _ : state) {
        CodeEditorView pane(preferences, false);
        pane.resize(kWindowSize);
        pane.show();
        QCoreApplication::processEvents();
        QElapsedTimer total;
        total.start();
        pane.session().restoreEditorSession(0, {stored});
        const double call = total.nsecsElapsed() / 1e6;
        const double turns = longestTurnUntil([&] { return pane.textView()->length() == length; });
        shownMs += total.nsecsElapsed() / 1e6;
        state.SetIterationTime(std::max(call, turns) / 1000);
        if (pane.textView()->selectedRange().location != stored.selectionLocation)
            state.SkipWithError("the selection was not restored");
    }
    state.counters["shown_ms"] = shownMs / double(state.iterations());
}

void BM_SessionRestore_QPlainTextEdit(benchmark::State& state)
{
    const qint64 length = expectedLength();
    for (auto _ : state) {
        QPlainTextEdit edit;
        edit.resize(kWindowSize);
        edit.show();
        QCoreApplication::processEvents();
        QElapsedTimer stall;
        stall.start();
        QFile file(inputFile());
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        edit.setPlainText(QString::fromUtf8(file.readAll()));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(int(length / 2));
        edit.setTextCursor(cursor);
        edit.repaint();
        state.SetIterationTime(stall.nsecsElapsed() / 1e9);
        state.counters["shown_ms"] = stall.nsecsElapsed() / 1e6;
    }
}

BENCHMARK(BM_SessionRestore_Tollvera)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionRestore_QPlainTextEdit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    inputFile();
    SummaryReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf(
        "\nRestoring a tab on 50 MiB of C/C++ text: longest GUI stall (ratio = ours / QPlainTextEdit)\n");
    const auto ours = reporter.figures("BM_SessionRestore_Tollvera");
    const auto peer = reporter.figures("BM_SessionRestore_QPlainTextEdit");
    const auto ratio = reporter.ratio("BM_SessionRestore_Tollvera", "BM_SessionRestore_QPlainTextEdit");
    if (ours && peer && ratio)
        std::printf(
            "Tollvera %8.1f ms   QPlainTextEdit %8.1f ms   ratio %.3f\n", ours->time, peer->time, *ratio);
    return 0;
}
