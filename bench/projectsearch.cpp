// Project-wide search over a real folder beside ripgrep in the same run:
//
//   bench_projectsearch [benchmark flags] [FOLDER [QUERY...]]
//
// What the user waits for, for each query:
// - the find bar's search (the query checked and compiled, the files walked
//   and searched, the results text made and its file written, capped at the
//   window's 2,000 matches), in rounds that interleave it with its peer
//   `rg -n QUERY FOLDER | head -n 2000` (same options): a fresh process
//   (a child process of this program, timed from its start to its exit as
//   rg is), rg, then the same search warm in this process; the medians of
//   the rounds, idle and with two cores kept busy by spinning threads;
// - how long a search takes to stop once cancelled a third of the way
//   through (until all its threads have returned), idle and with two cores
//   busy;
// - project replace's count of every match (the files listed, every
//   non-empty match counted), beside `rg --count-matches`.
// A query is "re:EXPR" for a regular expression, "i:TEXT" for a literal
// ignoring case, else a literal. Before timing, the matching lines of every
// file are compared with ripgrep's count; files one side skips on purpose
// (binary or not UTF-8 here, skipped folders there) are listed. Ends with a
// summary line per query: the times and the ratios.
// Without a folder, the tree scripts/install-deps.sh makes for "bench"
// (TOLLVERA_BENCH_TREE, else /var/tmp/tollvera-bench-tree) is searched when
// it is there, else a generated tree of code-like files.
#include "BenchSummary.h"
#include "EventLoopTiming.h"
#include "BusyCores.h"
#include "PeerProcess.h"
#include "ProjectSearchQueries.h"

#include <benchmark/benchmark.h>

#include "editor/find/FindOperations.h"
#include "workspace/ProjectMatcher.h"
#include "workspace/ProjectReplace.h"
#include "workspace/ProjectSearch.h"

#include <QElapsedTimer>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using projectsearchbench::parseQuery;
using projectsearchbench::Query;
using projectsearchbench::ripgrepArguments;

QString folder;
QString ripgrep;
int rounds = 7; // interleaved rounds of each query (TOLLVERA_BENCH_ROUNDS)
QString self; // this program, for the fresh-process runs
QList<QUrl> roots;

// The find bar's search as the window runs it off the GUI thread: the
// query checked by the editor's engine and compiled, the location parsed,
// the files searched, the results text made and its file written (removed
// by the caller once timed).
struct FindBarRun {
    int matches = 0;
    QString file;
};
FindBarRun findBarSearch(const FindQuery& query)
{
    if (findreplace::compileQuery(query).status != FindResult::found)
        std::abort();
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query);
    if (!matcher)
        std::abort();
    const projectsearch::SearchLocation place = projectsearch::parseSearchLocation(folder, {});
    const projectsearch::ProjectSearchReport report
        = projectsearch::runProjectSearch(place, *matcher, query.query, folder);
    const std::optional<QString> file = projectsearch::writeSearchResultsFileUtf8(report.text);
    if (!file)
        std::abort();
    return {report.matchCount, *file};
}



QStringList ripgrepCappedArguments(const FindQuery& query);

// The medians of the interleaved rounds, by query and busy cores.
struct RoundFigures {
    double fresh = 0, ripgrep = 0, warm = 0;
};
std::map<std::string, RoundFigures> roundFigures;

// A generated tree when no folder is given: 500 code-like files of 100 KB.
QString generatedFolder()
{
    static QTemporaryDir* const made = [] {
        auto* dir = new QTemporaryDir;
        const char* const lines[] = {
            "    for (int index = 0; index < count; ++index) {\n",
            "        total += values[index] * weight; // running sum\n",
            "    }\n",
            "static const size_t name_t = PM_SUSPEND;\n",
            "\n",
            "int compute(const std::vector<int>& values, int weight)\n",
            "    return std::accumulate(values.begin(), values.end(), 0);\n",
        };
        int line = 0;
        for (int f = 0; f < 500; ++f) {
            QByteArray text;
            while (text.size() < 100 * 1000)
                text += ++line % 3000 == 0 ? QByteArray("    suspend(); // SUSPEND\n")
                                           : QByteArray(lines[line % 7]);
            QFile file(dir->filePath(QStringLiteral("file%1.cpp").arg(f)));
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                std::abort();
        }
        return dir;
    }();
    return made->path();
}

// One round after another: our search in a fresh process (the child
// prints the matches it shows and its results file), rg capped as the window
// caps its results, our search warm in this process. Each iteration is one
// round, timed by the fresh search.
void BM_FindBarRounds(benchmark::State& state, const Query& query, int busy)
{
    const BusyCores load(busy);
    const QStringList capped = ripgrepCappedArguments(query.find);
    std::vector<double> fresh, peer, warm;
    int matches = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        std::optional<QByteArray> output;
        fresh.push_back(millisecondsOf([&] {
            output = runPeer(self, {QStringLiteral("--search-once"), folder, query.label});
        }));
        const QList<QByteArray> figures = output ? output->trimmed().split(' ') : QList<QByteArray>();
        if (figures.size() != 2) {
            state.SkipWithError("the child search failed");
            return;
        }
        matches = figures[0].toInt();
        QFile::remove(QString::fromLocal8Bit(figures[1]));
        state.SetIterationTime(fresh.back() / 1000.0);
        if (!ripgrep.isEmpty()) {
            std::optional<QByteArray> found;
            peer.push_back(millisecondsOf([&] { found = runPeer(QStringLiteral("/bin/sh"), capped); }));
            lines = found ? found->count('\n') : -1;
        }
        FindBarRun run;
        warm.push_back(millisecondsOf([&] { run = findBarSearch(query.find); }));
        QFile::remove(run.file);
    }
    state.counters["matches"] = double(matches);
    state.counters["rg_lines"] = double(lines);
    const RoundFigures figures {median(fresh), median(peer), median(warm)};
    state.counters["fresh_ms"] = figures.fresh;
    state.counters["rg_ms"] = figures.ripgrep;
    state.counters["warm_ms"] = figures.warm;
    roundFigures[query.label.toStdString() + "/busy:" + std::to_string(busy)] = figures;
}

// How long a search the user leaves takes to stop: the flag is set (as a
// new search, Escape or closing the window sets it) a third of the way
// through the time the whole search takes, and the time runs until the
// search has returned, every one of its threads ended. The median of the
// rounds; the longest beside it.
struct StopFigures {
    double median = 0, longest = 0;
};
std::map<std::string, StopFigures> stopFigures;

void BM_CancelToStopped(benchmark::State& state, const Query& query, int busy)
{
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query.find);
    const projectsearch::SearchLocation place = projectsearch::parseSearchLocation(folder, {});
    const BusyCores load(busy);
    const auto search = [&](projectsearch::SearchControl* control) {
        projectsearch::runProjectSearch(
            place, *matcher, query.find.query, folder, projectsearch::kMatchLimit, control);
    };
    const std::chrono::nanoseconds whole(qint64(millisecondsOf([&] { search(nullptr); }) * 1e6));
    std::vector<double> stops;
    for (auto _ : state) {
        // A round whose search ended before the flag was set is run again.
        double stopped = -1;
        for (int attempt = 0; attempt < 5 && stopped < 0; ++attempt) {
            projectsearch::SearchControl control;
            std::atomic<bool> returned {false};
            std::thread running([&] {
                search(&control);
                returned = true;
            });
            std::this_thread::sleep_for(whole / 3);
            QElapsedTimer sinceCancel;
            sinceCancel.start();
            const bool endedFirst = returned;
            control.cancelled = true;
            running.join();
            if (!endedFirst)
                stopped = double(sinceCancel.nsecsElapsed()) / 1e6;
        }
        if (stopped < 0) {
            state.SkipWithError("the search kept ending before it was cancelled");
            return;
        }
        stops.push_back(stopped);
        state.SetIterationTime(stopped / 1000.0);
    }
    const StopFigures figures {median(stops), *std::max_element(stops.begin(), stops.end())};
    state.counters["whole_ms"] = double(whole.count()) / 1e6;
    state.counters["longest_ms"] = figures.longest;
    stopFigures[query.label.toStdString() + "/busy:" + std::to_string(busy)] = figures;
}

QStringList ripgrepCappedArguments(const FindQuery& query)
{
    // The first 2,000 matching lines, as the window caps its results.
    return QStringList {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$@\" | head -n 2000"), ripgrep,
               QStringLiteral("-n")}
    + ripgrepArguments(query) + QStringList {folder};
}

void BM_ReplaceCount(benchmark::State& state, const FindQuery& query)
{
    qint64 matches = 0;
    for (auto _ : state) {
        matches = projectreplace::countProjectMatches(roots, {}, query).total;
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = double(matches);
}

void BM_RipgrepCount(benchmark::State& state, const FindQuery& query)
{
    const QStringList arguments = ripgrepArguments(query) << QStringLiteral("--count-matches") << folder;
    qint64 matches = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output = runPeer(ripgrep, arguments);
        if (!output) {
            state.SkipWithError("ripgrep failed");
            return;
        }
        matches = 0;
        for (const QByteArray& line : output->split('\n'))
            matches += line.mid(line.lastIndexOf(':') + 1).toLongLong();
    }
    state.counters["matches"] = double(matches);
}

// Matching lines per file, by our engine (a line counted once however many
// matches start on it; lines end at LF, as ripgrep counts them).
QHash<QString, qint64> ourMatchingLines(
    const QList<QUrl>& files, const ProjectMatcher& matcher, QStringList& notText)
{
    std::vector<qint64> counts(size_t(files.size()), -1);
    projectsearch::forEachFileInParallel(
        files.size(), matcher, [&](qsizetype index, projectsearch::ProjectFileReader& reader) {
            if (reader.read(files[index].toLocalFile()) != projectsearch::ProjectFileReader::Read::ok
                || !reader.holdsText())
                return true;
            const std::string_view bytes = reader.bytes();
            qint64 lines = 0;
            size_t lastLineStart = std::string_view::npos;
            matcher.forEachMatch(bytes, reader.scratch, [&](const ProjectMatcher::Match& match) {
                const size_t lineStart = bytes.rfind('\n', match.start() == 0 ? 0 : match.start() - 1);
                const size_t start
                    = match.start() == 0 || lineStart == std::string_view::npos ? 0 : lineStart + 1;
                if (start != lastLineStart)
                    ++lines;
                lastLineStart = start;
                return true;
            });
            counts[size_t(index)] = lines;
            return true;
        });
    QHash<QString, qint64> byPath;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (counts[size_t(i)] < 0)
            notText.append(files[i].toLocalFile());
        else if (counts[size_t(i)] > 0)
            byPath.insert(files[i].toLocalFile(), counts[size_t(i)]);
    }
    return byPath;
}

void printList(const char* title, const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    std::printf("  %s: %lld", title, static_cast<long long>(paths.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), 5); ++i)
        std::printf("%s %s", i == 0 ? " (" : ",", qPrintable(QDir(folder).relativeFilePath(paths[i])));
    std::printf("%s\n", paths.size() > 5 ? ", ...)" : ")");
}

// Compares matching-line counts per file with ripgrep's; returns whether
// they agree on every file both searched.
bool checkAgainstRipgrep(const Query& query)
{
    const QList<QUrl> files = projectsearch::searchableProjectFiles(roots, {});
    const std::optional<ProjectMatcher> matcher = ProjectMatcher::compile(query.find);
    if (!matcher)
        return false;
    QStringList notText;
    const QHash<QString, qint64> ours = ourMatchingLines(files, *matcher, notText);
    const std::optional<QByteArray> output = runPeer(ripgrep,
        ripgrepArguments(query.find) << QStringLiteral("--count") << QStringLiteral("--null") << folder);
    if (!output)
        return false;
    QHash<QString, qint64> theirs;
    for (const QByteArray& line : output->split('\n')) {
        const qsizetype nul = line.indexOf('\0');
        if (nul > 0)
            theirs.insert(QDir::cleanPath(QFile::decodeName(line.left(nul))), line.mid(nul + 1).toLongLong());
    }
    QSet<QString> listed;
    for (const QUrl& file : files)
        listed.insert(file.toLocalFile());
    const QSet<QString> skippedHere(notText.begin(), notText.end());
    QStringList differ, notListed, skipped;
    qint64 ourLines = 0, theirLines = 0;
    for (auto it = theirs.cbegin(); it != theirs.cend(); ++it) {
        if (!listed.contains(it.key()))
            notListed.append(it.key());
        else if (skippedHere.contains(it.key()))
            skipped.append(it.key());
        else if (ours.value(it.key()) != it.value())
            differ.append(it.key());
        else
            theirLines += it.value();
    }
    for (auto it = ours.cbegin(); it != ours.cend(); ++it) {
        if (!theirs.contains(it.key()))
            differ.append(it.key());
        else
            ourLines += it.value();
    }
    std::printf("check %s: %lld matching lines in %lld files agree with ripgrep%s\n", qPrintable(query.label),
        static_cast<long long>(ourLines), static_cast<long long>(ours.size() - differ.size()),
        differ.isEmpty() ? "" : " except:");
    printList("counts differ", differ);
    printList("matched by ripgrep in files the project leaves out (hidden, skipped folders)", notListed);
    printList("matched by ripgrep in files skipped here as binary or not UTF-8", skipped);
    return differ.isEmpty();
}

QString defaultFolder()
{
    const QByteArray configured = qgetenv("TOLLVERA_BENCH_TREE");
    const QString tree = configured.isEmpty() ? QStringLiteral("/var/tmp/tollvera-bench-tree")
                                              : QString::fromLocal8Bit(configured);
    return QFileInfo::exists(tree + QStringLiteral("/.complete")) ? tree : generatedFolder();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--search-once") == 0) {
        // The first search of a fresh process, timed by the parent from the
        // process's start to its exit.
        QCoreApplication app(argc, argv);
        folder = QString::fromLocal8Bit(argv[2]);
        const FindBarRun run = findBarSearch(parseQuery(QString::fromLocal8Bit(argv[3])).find);
        std::printf("%d %s\n", run.matches, run.file.toLocal8Bit().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    self = QCoreApplication::applicationFilePath();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    folder = arguments.isEmpty() ? defaultFolder()
                                 : QDir::cleanPath(QFileInfo(arguments.takeFirst()).absoluteFilePath());
    roots = {QUrl::fromLocalFile(folder)};
    if (arguments.isEmpty())
        arguments = projectsearchbench::defaultQueryLabels();
    ripgrep = peerProgram(QStringLiteral("rg"));
    if (const int asked = qEnvironmentVariableIntValue("TOLLVERA_BENCH_ROUNDS"); asked > 0)
        rounds = asked;
    std::vector<Query> queries;
    for (const QString& text : arguments)
        queries.push_back(parseQuery(text));

    const qsizetype fileCount = projectsearch::searchableProjectFiles(roots, {}).size();
    std::printf("folder %s: %lld project files\n", qPrintable(folder), static_cast<long long>(fileCount));
    bool agree = true;
    const auto add = [](const std::string& name, auto function, const auto& argument, bool manual = false) {
        auto* registered = benchmark::RegisterBenchmark(name.c_str(), function, argument)
                               ->Unit(benchmark::kMillisecond)
                               ->MinTime(1.0);
        if (manual)
            registered->UseManualTime();
        else
            registered->UseRealTime();
    };
    for (const Query& query : queries) {
        if (!ProjectMatcher::compile(query.find)) {
            std::fprintf(stderr, "query %s does not compile\n", qPrintable(query.label));
            return 1;
        }
        if (!ripgrep.isEmpty())
            agree = checkAgainstRipgrep(query) && agree;
        const std::string label = query.label.toStdString();
        for (const int busy : {0, 2}) {
            benchmark::RegisterBenchmark(
                ("BM_FindBarRounds/" + label + "/busy:" + std::to_string(busy)).c_str(), BM_FindBarRounds,
                query, busy)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds)
                ->UseManualTime();
        }
        for (const int busy : {0, 2}) {
            benchmark::RegisterBenchmark(
                ("BM_CancelToStopped/" + label + "/busy:" + std::to_string(busy)).c_str(), BM_CancelToStopped,
                query, busy)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(rounds)
                ->UseManualTime();
        }
        add("BM_ReplaceCount/" + label, BM_ReplaceCount, query.find);
        if (!ripgrep.isEmpty())
            add("BM_RipgrepCount/" + label, BM_RipgrepCount, query.find);
    }
    std::fflush(stdout);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const Query& query : queries) {
        const std::string label = query.label.toStdString();
        const auto time = [&](const char* name) {
            const auto figures = reporter.figures(name + label);
            return figures ? figures->time : 0.0;
        };
        const double count = time("BM_ReplaceCount/");
        const double counted = time("BM_RipgrepCount/");
        const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
        for (const int busy : {0, 2}) {
            const StopFigures stop = stopFigures[label + "/busy:" + std::to_string(busy)];
            std::printf(
                "summary: %s, %d cores busy: cancel to stopped %.1f ms (longest %.1f ms, target 50 ms)\n",
                label.c_str(), busy, stop.median, stop.longest);
        }
        for (const int busy : {0, 2}) {
            const RoundFigures figures = roundFigures[label + "/busy:" + std::to_string(busy)];
            if (ripgrep.isEmpty()) {
                std::printf(
                    "summary: %s, %d cores busy: find fresh %.1f ms, warm %.1f ms (rg not installed)\n",
                    label.c_str(), busy, figures.fresh, figures.warm);
                continue;
            }
            std::printf("summary: %s, %d cores busy: find fresh %.1f ms, warm %.1f ms | rg -n | head -n 2000 "
                        "%.1f ms | ratio (median of %d rounds) fresh %.2f, warm %.2f\n",
                label.c_str(), busy, figures.fresh, figures.warm, figures.ripgrep, rounds,
                ratio(figures.fresh, figures.ripgrep), ratio(figures.warm, figures.ripgrep));
        }
        if (ripgrep.isEmpty())
            continue;
        std::printf("summary: %s: replace count %.1f ms | rg --count-matches %.1f ms | ratio (time) %.2f\n",
            label.c_str(), count, counted, ratio(count, counted));
    }
    if (!agree)
        std::printf("summary: the matching-line counts disagree with ripgrep (see the check lines)\n");
    return 0;
}
