// Project file enumeration over a generated tree of about 20,000 files in
// a temporary folder: a repository with .gitignore files at the root and in
// every top-level folder, ignored files and folders, hidden files, and the
// usual skipped folders (build, node_modules, .git). Beside it, in the same
// run, a plain QDirIterator walk of the same tree (no ignore rules: it lists
// every non-hidden file). Ends with a summary line of both rates and the
// ratio (enumeration time / walk time).
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include "workspace/ProjectFileEnumeration.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace
{

constexpr int kTopFolders = 20;
constexpr int kSubfolders = 10;
constexpr int kFilesPerSubfolder = 100;

void writeFile(const QString& path, const QByteArray& bytes = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path))
        std::abort();
}

struct Tree {
    QTemporaryDir folder;
    QString root;
    qsizetype projectFiles = 0; // what the enumeration should list
};

// 20 x 10 x 100 files, three in ten of them ".o" and ".log" files the root
// .gitignore excludes or ".tmp" files their top folder's excludes; each top
// folder's "generated" folder, which its .gitignore excludes; and build,
// node_modules and dist folders with files.
const Tree& tree()
{
    static Tree* const made = [] {
        auto* t = new Tree;
        t->root = QDir(t->folder.path()).filePath(QStringLiteral("project"));
        makeFolder(t->root + QStringLiteral("/.git"));
        writeFile(t->root + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n");
        writeFile(
            t->root + QStringLiteral("/.gitignore"), "# build output\n*.o\n*.log\n/dist/\ntmp/\n!keep.log\n");
        writeFile(t->root + QStringLiteral("/.editorconfig"));
        for (const char* skipped : {"build", "node_modules", "dist"}) {
            const QString folder = t->root + QLatin1Char('/') + QLatin1String(skipped);
            makeFolder(folder);
            for (int i = 0; i < 200; ++i)
                writeFile(folder + QStringLiteral("/file%1.js").arg(i));
        }
        for (int top = 0; top < kTopFolders; ++top) {
            const QString topFolder = t->root + QStringLiteral("/module%1").arg(top);
            makeFolder(topFolder + QStringLiteral("/generated"));
            writeFile(topFolder + QStringLiteral("/.gitignore"), "generated/\n*.tmp\n");
            for (int i = 0; i < 20; ++i)
                writeFile(topFolder + QStringLiteral("/generated/out%1.cpp").arg(i));
            for (int sub = 0; sub < kSubfolders; ++sub) {
                const QString folder = topFolder + QStringLiteral("/part%1").arg(sub);
                makeFolder(folder);
                for (int i = 0; i < kFilesPerSubfolder; ++i) {
                    const char* suffix = i % 10 == 1 ? ".o"
                        : i % 10 == 2                ? ".log"
                        : i % 10 == 3                ? ".tmp"
                                                     : ".cpp";
                    writeFile(folder + QStringLiteral("/source%1").arg(i) + QLatin1String(suffix));
                    if (i % 10 == 0 || i % 10 > 3)
                        ++t->projectFiles;
                }
                writeFile(folder + QStringLiteral("/.hidden"));
            }
        }
        return t;
    }();
    return *made;
}

void BM_EnumerateProjectFiles(benchmark::State& state)
{
    const QList<QUrl> roots {QUrl::fromLocalFile(tree().root)};
    qsizetype found = 0;
    for (auto _ : state) {
        const QList<QUrl> files = enumerateProjectFiles(roots);
        found = files.size();
        benchmark::DoNotOptimize(files.constData());
    }
    if (found != tree().projectFiles)
        state.SkipWithError("the enumeration did not list the expected files");
    state.counters["files"] = double(found);
    state.counters["files/s"]
        = benchmark::Counter(double(state.iterations()) * double(found), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnumerateProjectFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QDirIteratorWalk(benchmark::State& state)
{
    qsizetype found = 0;
    for (auto _ : state) {
        QStringList files;
        QDirIterator it(tree().root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        found = files.size();
        benchmark::DoNotOptimize(files.constData());
    }
    state.counters["files"] = double(found);
    state.counters["files/s"]
        = benchmark::Counter(double(state.iterations()) * double(found), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QDirIteratorWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    tree();
    SummaryReporter reporter("files/s");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto ours = reporter.figures("BM_EnumerateProjectFiles");
    const auto walk = reporter.figures("BM_QDirIteratorWalk");
    if (ours && walk && walk->time > 0) {
        std::printf(
            "summary: enumerateProjectFiles %.0f files/s | QDirIterator %.0f files/s | ratio (time) %.2f\n",
            ours->rate, walk->rate, ours->time / walk->time);
    }
    return 0;
}
