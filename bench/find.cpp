// findNext on a 50 MB text, literal and regular expression, each beside
// `grep -c` of the same pattern over the same text written to a file, timed in
// the same run. The one match sits near the end, so findNext reads almost the
// whole text, as grep does. Counters: grep_ms (grep's wall time) and ratio
// (findNext time / grep time).
#include "editor/find/FindOperations.h"

#include "../tests/support/EndWithParent.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{

constexpr qsizetype kTextBytes = 50 * 1024 * 1024;

struct Corpus {
    QTemporaryDir dir;
    QString path;
    QString text;
};

const Corpus& corpus()
{
    static Corpus* const shared = [] {
        auto* c = new Corpus;
        const char* lines[] = {
            "    for (int index = 0; index < count; ++index) {\n",
            "        total += values[index] * weight; // running sum\n",
            "    }\n",
            "static const char* name = \"example_value\";\n",
            "\n",
            "int compute(const std::vector<int>& values, int weight)\n",
        };
        QByteArray bytes;
        bytes.reserve(kTextBytes + 256);
        for (size_t i = 0; bytes.size() < kTextBytes - 4096; ++i)
            bytes.append(lines[i % std::size(lines)]);
        bytes.append("    needle_value_2024 = 7;\n");
        while (bytes.size() < kTextBytes)
            bytes.append(lines[0]);
        c->path = c->dir.filePath("corpus.txt");
        QFile file(c->path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        c->text = QString::fromLatin1(bytes);
        return c;
    }();
    return *shared;
}

// The best of three runs of grep -c, in milliseconds.
double grepMilliseconds(const QStringList& arguments)
{
    double best = 1e12;
    for (int run = 0; run < 3; ++run) {
        QProcess grep;
        testsupport::endWithParent(grep);
        QElapsedTimer timer;
        timer.start();
        grep.start(QStringLiteral("grep"), arguments + QStringList {corpus().path});
        grep.waitForFinished(-1);
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

void runFind(benchmark::State& state, const FindQuery& query, const QStringList& grepArguments)
{
    const QString& text = corpus().text;
    const double grepMs = grepMilliseconds(grepArguments);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const findreplace::FindOutcome outcome = findreplace::findNext(text, {0, 0}, query);
        totalMs += timer.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(outcome);
        if (outcome.result != FindResult::found)
            state.SkipWithError("no match");
    }
    const double ourMs = totalMs / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["grep_ms"] = grepMs;
    state.counters["ratio"] = ourMs / grepMs;
    state.SetBytesProcessed(state.iterations() * kTextBytes);
}

void BM_FindNextLiteral(benchmark::State& state)
{
    runFind(state, {QStringLiteral("needle_value_2024"), false, true},
        {QStringLiteral("-c"), QStringLiteral("-F"), QStringLiteral("needle_value_2024")});
}

void BM_FindNextRegex(benchmark::State& state)
{
    runFind(state, {QStringLiteral("ne+dle_[a-z]+_[0-9]{4}"), true, true},
        {QStringLiteral("-c"), QStringLiteral("-E"), QStringLiteral("ne+dle_[a-z]+_[0-9]{4}")});
}

} // namespace

BENCHMARK(BM_FindNextLiteral)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNextRegex)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
