// Project-wide search over about 50 MB of generated source files (500 files
// of 100 KB in a temporary folder) for a literal that occurs a few hundred
// times, as the find bar asks for it (compiled by compileQuery), beside a
// plain pass in the same run that reads the same files and counts the same
// word with QByteArray::indexOf. Ends with a summary line of both rates in
// MB/s and the ratio (search time / plain pass time).
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include "editor/FindOperations.h"
#include "workspace/ProjectSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{

constexpr int kFiles = 500;
constexpr qsizetype kFileBytes = 100 * 1000;
constexpr char kNeedle[] = "needleCounter";

struct Corpus {
    QTemporaryDir folder;
    QList<QUrl> files;
    qsizetype bytes = 0;
    int occurrences = 0;
};

// Code-like files; one line in 3,000 holds the needle (about 400 in all),
// so the search reports matches with their context lines but spends its
// time reading.
const Corpus& corpus()
{
    static Corpus* const made = [] {
        auto* c = new Corpus;
        const char* const lines[] = {
            "    for (int index = 0; index < count; ++index) {\n",
            "        total += values[index] * weight; // running sum\n",
            "    }\n",
            "static const char* name = \"example_value\";\n",
            "\n",
            "int compute(const std::vector<int>& values, int weight)\n",
            "    return std::accumulate(values.begin(), values.end(), 0);\n",
        };
        int line = 0;
        for (int f = 0; f < kFiles; ++f) {
            QByteArray text;
            text.reserve(kFileBytes + 100);
            while (text.size() < kFileBytes) {
                if (++line % 3000 == 0) {
                    text += QByteArray("    ++") + kNeedle + "; // counted\n";
                    ++c->occurrences;
                } else {
                    text += lines[line % 7];
                }
            }
            const QString path = QDir(c->folder.path()).filePath(QStringLiteral("file%1.cpp").arg(f));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                std::abort();
            c->files.append(QUrl::fromLocalFile(path));
            c->bytes += text.size();
        }
        return c;
    }();
    return *made;
}

void setThroughput(benchmark::State& state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus().bytes));
    state.counters["MB/s"] = benchmark::Counter(
        double(state.iterations()) * double(corpus().bytes) / 1e6, benchmark::Counter::kIsRate);
}

void BM_SearchProjectFiles(benchmark::State& state)
{
    const findreplace::CompiledQuery query
        = findreplace::compileQuery({QString::fromLatin1(kNeedle), false, true});
    if (query.status != FindResult::found) {
        state.SkipWithError("the query does not compile");
        return;
    }
    size_t matches = 0;
    for (auto _ : state) {
        const projectsearch::ProjectSearchOutcome outcome
            = projectsearch::searchProjectFiles(corpus().files, query.expression);
        matches = outcome.matches.size();
        benchmark::DoNotOptimize(outcome.matches.data());
    }
    if (matches != size_t(corpus().occurrences))
        state.SkipWithError("the search did not find every occurrence");
    state.counters["matches"] = double(matches);
    setThroughput(state);
}
BENCHMARK(BM_SearchProjectFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadAndIndexOf(benchmark::State& state)
{
    const QByteArray needle(kNeedle);
    int matches = 0;
    for (auto _ : state) {
        matches = 0;
        for (const QUrl& url : corpus().files) {
            QFile file(url.toLocalFile());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            for (qsizetype at = bytes.indexOf(needle); at >= 0;
                 at = bytes.indexOf(needle, at + needle.size()))
                ++matches;
        }
        benchmark::DoNotOptimize(matches);
    }
    if (matches != corpus().occurrences)
        state.SkipWithError("the plain pass did not find every occurrence");
    state.counters["matches"] = double(matches);
    setThroughput(state);
}
BENCHMARK(BM_ReadAndIndexOf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    corpus();
    SummaryReporter reporter("MB/s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto search = reporter.figures("BM_SearchProjectFiles");
    const auto plain = reporter.figures("BM_ReadAndIndexOf");
    if (search && plain && plain->time > 0) {
        std::printf(
            "summary: searchProjectFiles %.1f MB/s | read + indexOf %.1f MB/s (%.1f MB in %d files) | "
            "ratio (time) %.2f\n",
            search->rate, plain->rate, double(corpus().bytes) / 1e6, kFiles,
            search->time / plain->time);
    }
    return 0;
}
