// Reading a file's bytes into the editor's text: the lenient decoder (which
// also finds the line starts and keeps the bytes of ill-formed sequences)
// beside QString::fromUtf8, on the same 10 MiB of valid UTF-8 in one run.
// Two inputs: real source from the system's headers (mostly ASCII) and real
// text that is mostly CJK (the code tables of a JavaScript package, cycled to
// 10 MiB). The summary prints the decoder's time over fromUtf8's.
#include "BenchSummary.h"
#include "text/Utf8.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace
{

constexpr qsizetype kInputBytes = 10 * 1024 * 1024;

struct Input {
    const char* name;
    const char* root;
    const char* nameFilter;
};

const Input kInputs[] = {
    {"source", "/usr/include", "*.h"},
    {"cjk", "/usr/lib/node_modules/npm/node_modules/iconv-lite/encodings/tables", "*.json"},
};

// The files under the input's root, in path order, until 10 MiB (rounding the
// list again when there is less); only files that are valid UTF-8.
const QByteArray& bytesOf(const Input& input)
{
    static std::map<std::string, QByteArray> cache;
    auto found = cache.find(input.name);
    if (found != cache.end())
        return found->second;
    QStringList paths;
    QDirIterator files(QString::fromLatin1(input.root), {QString::fromLatin1(input.nameFilter)}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext())
        paths.append(files.next());
    paths.sort();
    QByteArray bytes;
    bytes.reserve(kInputBytes + 1024 * 1024);
    for (qsizetype i = 0; !paths.isEmpty() && bytes.size() < kInputBytes; ++i) {
        QFile file(paths[i % paths.size()]);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray contents = file.readAll();
        if (QByteArrayView(contents).isValidUtf8())
            bytes += contents;
        if (i > 100000)
            break;
    }
    bytes.truncate(kInputBytes);
    // Cut back to a whole character.
    while (!bytes.isEmpty() && (uchar(bytes.back()) & 0xC0) == 0x80)
        bytes.chop(1);
    if (!bytes.isEmpty() && uchar(bytes.back()) >= 0xC0)
        bytes.chop(1);
    return cache.emplace(input.name, bytes).first->second;
}

void decodeBenchmark(benchmark::State& state, const Input& input)
{
    const QByteArray& bytes = bytesOf(input);
    for (auto _ : state) {
        Utf8DecodedText decoded = decodeUtf8Leniently(bytes);
        const void* firstBlock = decoded.text.blockData(0);
        benchmark::DoNotOptimize(firstBlock);
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void fromUtf8Benchmark(benchmark::State& state, const Input& input)
{
    const QByteArray& bytes = bytesOf(input);
    for (auto _ : state) {
        QString text = QString::fromUtf8(bytes);
        benchmark::DoNotOptimize(text.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    for (const Input& input : kInputs) {
        benchmark::RegisterBenchmark(
            (std::string("decodeUtf8Leniently/") + input.name).c_str(), decodeBenchmark, input)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(
            (std::string("QString::fromUtf8/") + input.name).c_str(), fromUtf8Benchmark, input)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nOn 10 MiB of valid UTF-8 (median of 5; ratio = decoder time / QString::fromUtf8 time)\n");
    for (const Input& input : kInputs) {
        const std::string ours = std::string("decodeUtf8Leniently/") + input.name;
        const std::string peer = std::string("QString::fromUtf8/") + input.name;
        const auto a = reporter.figures(ours);
        const auto b = reporter.figures(peer);
        const auto ratio = reporter.ratio(ours, peer);
        if (a && b && ratio)
            std::printf("%-8s decoder %7.2f ms   fromUtf8 %7.2f ms   ratio %.2f\n", input.name, a->time,
                b->time, *ratio);
    }
    benchmark::Shutdown();
    return 0;
}
