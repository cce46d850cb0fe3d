// The project's file list for quick open and the index, over a real folder
// beside `rg --files` in the same run:
//
//   bench_projectfiles [benchmark flags] [FOLDER]
//
// Both list the folder's files with its .gitignore rules, hidden entries
// left out. Before timing, the two lists are compared: files only one side
// lists are counted and the first few named (the project also leaves out
// its skipped folders: build, node_modules, DerivedData, ...). Ends with a
// summary line: both times and the ratio. Without a folder, a generated
// repository of about 20,000 files is listed.
#include "BenchSummary.h"
#include "PeerProcess.h"

#include <benchmark/benchmark.h>

#include "workspace/ProjectFileEnumeration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace
{

QString folder;
QString ripgrep;

void writeFile(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// 20 x 10 x 100 files in a repository with .gitignore files at the root and
// in every top folder, ignored files and folders, and hidden files.
QString generatedFolder()
{
    static QTemporaryDir* const made = [] {
        auto* dir = new QTemporaryDir;
        const QString root = dir->path();
        QDir().mkpath(root + QStringLiteral("/.git"));
        writeFile(root + QStringLiteral("/.gitignore"), "*.o\n*.log\n/dist/\ntmp/\n!keep.log\n");
        for (int top = 0; top < 20; ++top) {
            const QString topFolder = root + QStringLiteral("/module%1").arg(top);
            QDir().mkpath(topFolder + QStringLiteral("/generated"));
            writeFile(topFolder + QStringLiteral("/.gitignore"), "generated/\n*.tmp\n");
            for (int i = 0; i < 20; ++i)
                writeFile(topFolder + QStringLiteral("/generated/out%1.cpp").arg(i));
            for (int sub = 0; sub < 10; ++sub) {
                const QString part = topFolder + QStringLiteral("/part%1").arg(sub);
                QDir().mkpath(part);
                for (int i = 0; i < 100; ++i) {
                    const char* suffix = i % 10 == 1 ? ".o"
                        : i % 10 == 2                ? ".log"
                        : i % 10 == 3                ? ".tmp"
                                                     : ".cpp";
                    writeFile(part + QStringLiteral("/Source%1").arg(i) + QLatin1String(suffix));
                }
                writeFile(part + QStringLiteral("/.hidden"));
            }
        }
        return dir;
    }();
    return made->path();
}

QStringList ripgrepFiles()
{
    const std::optional<QByteArray> output
        = runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), folder});
    QStringList paths;
    if (!output)
        return paths;
    for (const QByteArray& line : output->split('\n')) {
        if (!line.isEmpty())
            paths.append(QDir::cleanPath(QFile::decodeName(line)));
    }
    return paths;
}

void BM_EnumerateProjectFiles(benchmark::State& state)
{
    const QList<QUrl> roots {QUrl::fromLocalFile(folder)};
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<QUrl> files = enumerateProjectFiles(roots);
        found = files.size();
        benchmark::DoNotOptimize(files.constData());
    }
    state.counters["files"] = double(found);
}

void BM_RipgrepFiles(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        const std::optional<QByteArray> output
            = runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), folder});
        if (!output) {
            state.SkipWithError("ripgrep failed");
            return;
        }
        found = output->count('\n');
    }
    state.counters["files"] = double(found);
}

void printSome(const char* title, const QStringList& paths)
{
    std::printf("  %s: %lld", title, static_cast<long long>(paths.size()));
    for (qsizetype i = 0; i < std::min<qsizetype>(paths.size(), 5); ++i)
        std::printf("%s %s", i == 0 ? " (" : ",", qPrintable(QDir(folder).relativeFilePath(paths[i])));
    std::printf("%s\n", paths.size() > 5 ? ", ...)" : paths.isEmpty() ? "" : ")");
}

void compareWithRipgrep()
{
    QStringList ours;
    for (const QUrl& url : enumerateProjectFiles({QUrl::fromLocalFile(folder)}))
        ours.append(url.toLocalFile());
    const QStringList theirs = ripgrepFiles();
    const QSet<QString> ourSet(ours.begin(), ours.end());
    const QSet<QString> theirSet(theirs.begin(), theirs.end());
    QStringList onlyOurs, onlyTheirs;
    for (const QString& path : ours)
        if (!theirSet.contains(path))
            onlyOurs.append(path);
    for (const QString& path : theirs)
        if (!ourSet.contains(path))
            onlyTheirs.append(path);
    std::printf("check: the project lists %lld files, rg --files %lld\n", static_cast<long long>(ours.size()),
        static_cast<long long>(theirs.size()));
    printSome("only in the project's list", onlyOurs);
    printSome("only in rg's list (skipped folders)", onlyTheirs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder = argc > 1 ? QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath())
                      : generatedFolder();
    ripgrep = peerProgram(QStringLiteral("rg"));
    std::printf("folder %s\n", qPrintable(folder));
    if (!ripgrep.isEmpty())
        compareWithRipgrep();
    std::fflush(stdout);
    benchmark::RegisterBenchmark("BM_EnumerateProjectFiles", BM_EnumerateProjectFiles)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    if (!ripgrep.isEmpty())
        benchmark::RegisterBenchmark("BM_RipgrepFiles", BM_RipgrepFiles)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.figures("BM_EnumerateProjectFiles");
    const auto theirs = reporter.figures("BM_RipgrepFiles");
    if (ours && theirs && theirs->time > 0)
        std::printf("summary: enumerateProjectFiles %.1f ms | rg --files %.1f ms | ratio (time) %.2f\n",
            ours->time, theirs->time, ours->time / theirs->time);
    else if (ours)
        std::printf("summary: enumerateProjectFiles %.1f ms (rg not installed)\n", ours->time);
    return 0;
}
