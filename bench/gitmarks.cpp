// Git line marks for a committed 20,000-line file holding 100 unsaved changed
// lines: from the request (computeInBackground) to the marks delivered on the
// GUI thread, through the real git and the serial git thread.
#include "editor/git/GitLineDiff.h"

#include "../tests/support/EndWithParent.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace
{

constexpr int kLines = 20000;
constexpr int kChangedLines = 100;

// Runs git in `root` and waits up to a minute. It returns true only if git finished within that
// time and exited with 0. endWithParent is applied before start.
bool git(const QString& root, const QStringList& arguments)
{
    QProcess process;
    testsupport::endWithParent(process);
    process.setWorkingDirectory(root);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

void BM_GitMarks(benchmark::State& state)
{
    QTemporaryDir dir;
    // Canonical, so the file path built from it holds no symbolic link from the temporary
    // directory's path.
    const QString root = QDir(dir.path()).canonicalPath();
    const QString path = root + QStringLiteral("/big.cpp");
    QStringList lines;
    for (int i = 0; i < kLines; ++i)
        lines.append(QStringLiteral("    int value%1 = compute(%1, weight); // line %1").arg(i));
    const QString committed = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(committed.toUtf8()) < 0) {
        state.SkipWithError("cannot write the file");
        return;
    }
    file.close();
    // The || chain stops at the first step that fails. user.name and user.email are set in the new
    // repository, so the commit does not depend on the machine's git configuration.
    if (!git(root, {"init", "-q"}) || !git(root, {"config", "user.name", "Bench"})
        || !git(root, {"config", "user.email", "bench@example.com"}) || !git(root, {"add", "big.cpp"})
        || !git(root, {"commit", "-q", "-m", "base"})) {
        state.SkipWithError("git set-up failed");
        return;
    }
    for (int i = 0; i < kChangedLines; ++i)
        lines[i * (kLines / kChangedLines) + 7] += QStringLiteral(" // edited");
    const QString edited = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    QObject context;
    size_t marked = 0;
    for (auto _ : state) {
        // A new loop per iteration; the callback quits it, so exec returns only once the marks
        // have reached this thread.
        QEventLoop loop;
        GitLineDiff::computeInBackground(path, edited, &context, [&](GitLineDiffResult result) {
            marked = result.marks ? result.marks->changedLines.size() : 0;
            loop.quit();
        });
        loop.exec();
    }
    // Only the count from the last iteration is checked.
    if (marked != size_t(kChangedLines))
        state.SkipWithError("unexpected marks");
    state.counters["marked_lines"] = double(marked);
}

} // namespace

// Real time, because the work runs on another thread and in git processes.
BENCHMARK(BM_GitMarks)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The application object gives the event loops in BM_GitMarks something to deliver the
    // background result through.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
