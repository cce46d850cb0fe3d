// Writing and reading a large project file in a temporary folder: 4 editor
// columns with 50 tabs in all, each holding 40 KB of unsaved text, and 3
// terminal tabs per column with a 2,000-line history (a file of about
// 4.5 MB). Beside each, in the same run, the plain file operation on the
// same bytes: QSaveFile writing the UTF-8 text ProjectStore::serialize gives
// (save is atomic too), and QFile::readAll of the saved file. Ends with a
// summary line of the times, rates and ratios (ours / plain).
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include "project/ProjectStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace
{

// Tab counts, text sizes and history lengths that set the file's size; kUnsavedTextUnits counts
// QString UTF-16 units, not bytes, so the non-ASCII letters make the UTF-8 file larger than these
// figures suggest.
constexpr int kColumns = 4;
constexpr int kTabs = 50;
constexpr qsizetype kUnsavedTextUnits = 40 * 1000;
constexpr int kTerminalsPerColumn = 3;
constexpr int kHistoryLines = 2000;

// Source-like text with quotes, backslashes and tabs to escape, and some
// non-ASCII letters.
QString unsavedText(int tab)
{
    const QString lines[] = {
        QStringLiteral("\tconst QString name = \"tab %1\"; // naïve café\n").arg(tab),
        QStringLiteral("\tif (path.endsWith('\\\\')) return; /* Ωμέγα */\n"),
        QStringLiteral("\n"),
        QStringLiteral("\tfor (int i = 0; i < count; ++i) total += values[i];\n"),
    };
    QString text;
    // Whole lines are appended until the size reaches the limit, so a text can run past 40,000
    // units by up to one line.
    for (int i = 0; text.size() < kUnsavedTextUnits; ++i)
        text += lines[i % 4];
    return text;
}

// Scroll-back as the terminal saves it: lines of shell output with colours.
QString terminalHistory(int terminal)
{
    QString text;
    for (int i = 0; i < kHistoryLines; ++i) {
        // Each pass adds two CRLF lines, so a terminal holds 4,000 output lines; the ESC colour
        // sequences go into the project unchanged.
        text += QStringLiteral("\x1b[32muser@host\x1b[0m:~/project$ make -j8 target%1\r\n"
                               "[%2%] Building CXX object src/file%3.cpp.o\r\n")
                    .arg(terminal)
                    .arg(i % 100)
                    .arg(i);
    }
    return text;
}

// Builds the project the benchmarks save and load: 4 columns with 3 terminals each (12 histories)
// and 50 editor tabs spread over the columns.
TollveraProject largeProject()
{
    TollveraProject project;
    project.folders = {QUrl::fromLocalFile(QStringLiteral("/home/user/src/project")),
        QUrl::fromLocalFile(QStringLiteral("/home/user/src/library"))};
    int tab = 0;
    for (int column = 0; column < kColumns; ++column) {
        project.terminalSplitFractions.push_back(0.7);
        QStringList names;
        QStringList directories;
        QStringList swatches;
        QStringList histories;
        for (int t = 0; t < kTerminalsPerColumn; ++t) {
            names.append(QStringLiteral("zsh %1").arg(t + 1));
            directories.append(QStringLiteral("/home/user/src/project/module%1").arg(t));
            // Only the first terminal of a column gets a swatch, so most entries are empty
            // strings.
            swatches.append(t == 0 ? QStringLiteral("Blue") : QString());
            histories.append(terminalHistory(column * kTerminalsPerColumn + t));
        }
        project.terminalTabNames.push_back(names);
        project.terminalTabDirectories.push_back(directories);
        project.terminalTabSwatches.push_back(swatches);
        project.terminalTabHistories.push_back(histories);
        project.editorBackgrounds.append(column == 1 ? QStringLiteral("Green") : QString());

        ProjectEditorSession session;
        // 50 / 4 = 12 with 2 left over, so columns 0 and 1 get 13 tabs and columns 2 and 3 get 12,
        // which totals 50.
        const int tabsHere = kTabs / kColumns + (column < kTabs % kColumns ? 1 : 0);
        for (int i = 0; i < tabsHere; ++i, ++tab) {
            ProjectSessionTab entry;
            // The tab number runs across all columns, so tabs 4, 9, 14 and so on have no path and
            // carry only unsaved text.
            if (tab % 5 != 4)
                entry.path = QStringLiteral("/home/user/src/project/src/file%1.cpp").arg(tab);
            entry.selectionLocation = 1200 + tab;
            entry.selectionLength = tab % 3;
            entry.scrollY = 480.5 + tab;
            entry.unsavedText = unsavedText(tab);
            session.tabs.push_back(std::move(entry));
        }
        session.activeTabIndex = tabsHere - 1;
        project.editorSessions.push_back(std::move(session));
    }
    return project;
}

// Members are built in the order they are declared, so project exists before bytes serializes it;
// bytes is the UTF-8 text used for the size check, the plain writes and the throughput figures.
struct Fixture {
    QTemporaryDir folder;
    TollveraProject project = largeProject();
    QByteArray bytes = ProjectStore::serialize(project).toUtf8();
    QString path(const char* name) const { return QDir(folder.path()).filePath(QLatin1String(name)); }
};

// Built on the first call and shared by every benchmark and by main; each benchmark calls it
// before its loop, so building and serializing are never timed.
Fixture& fixture()
{
    static Fixture made;
    return made;
}

// Bytes count as iterations times the serialized size; the library divides the kIsRate counter by
// the run's time to give MB/s.
void setThroughput(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture().bytes.size()));
    state.counters["MB/s"] = benchmark::Counter(
        double(state.iterations()) * double(fixture().bytes.size()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_ProjectStoreSave(benchmark::State& state)
{
    const QString path = fixture().path("large.tollveracode");
    for (auto _ : state) {
        const ProjectSaveResult result = ProjectStore::save(fixture().project, path);
        if (!result.ok)
            state.SkipWithError("save failed");
    }
    // Compares only the file length with the serialized length, not its content.
    if (QFileInfo(path).size() != fixture().bytes.size())
        state.SkipWithError("the saved file is not the serialized text");
    setThroughput(state);
}
BENCHMARK(BM_ProjectStoreSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainSaveFileWrite(benchmark::State& state)
{
    const QString path = fixture().path("plain.tollveracode");
    for (auto _ : state) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(fixture().bytes) != fixture().bytes.size()
            || !file.commit())
            state.SkipWithError("write failed");
    }
    setThroughput(state);
}
BENCHMARK(BM_PlainSaveFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectStoreLoad(benchmark::State& state)
{
    const QString path = fixture().path("load.tollveracode");
    // The file is saved once before the loop, so only loading is timed.
    if (!ProjectStore::save(fixture().project, path).ok) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        ProjectLoadResult loaded = ProjectStore::load(path);
        if (!loaded.ok())
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(loaded);
    }
    // One more load, outside the loop, checks that the round trip gives back an equal project.
    if (ProjectStore::load(path).project != fixture().project)
        state.SkipWithError("the loaded project differs from the saved one");
    setThroughput(state);
}
BENCHMARK(BM_ProjectStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReadAll(benchmark::State& state)
{
    // Reads the file BM_ProjectStoreLoad saved, so that benchmark must run first in the same run;
    // otherwise open fails and the benchmark reports an error.
    const QString path = fixture().path("load.tollveracode");
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("read failed");
        const QByteArray bytes = file.readAll();
        benchmark::DoNotOptimize(bytes.constData());
    }
    setThroughput(state);
}
BENCHMARK(BM_PlainReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    SummaryReporter reporter("MB/s");
    // A failed run exits with status 1 and prints no summary.
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("summary (%.1f MB file):", double(fixture().bytes.size()) / 1e6);
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_ProjectStoreSave", "BM_PlainSaveFileWrite"},
        {"BM_ProjectStoreLoad", "BM_PlainReadAll"},
    };
    // Each pair's ratio is our time over the plain time, for example 12 ms against 4 ms gives
    // 3.00; a pair is left out when either figure is missing or the plain time is zero.
    for (const auto& [ours, plain] : pairs) {
        const auto a = reporter.figures(ours);
        const auto b = reporter.figures(plain);
        if (a && b && b->time > 0) {
            std::printf(" | %s %.1f ms %.1f MB/s vs %s %.1f ms, ratio %.2f", ours, a->time,
                a->rate, plain, b->time, a->time / b->time);
        }
    }
    std::printf("\n");
    return 0;
}
