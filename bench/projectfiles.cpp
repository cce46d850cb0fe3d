// The project's file list for quick open and the index, over a real folder
// beside `rg --files` in the same run:
//
//   bench_projectfiles [benchmark flags] [FOLDER]
//
// Both list the folder's files with its .gitignore rules, hidden entries
// left out. In rounds that interleave them, ours runs as the first listing
// of a fresh process (bench_projectfiles_list, which links what a listing
// needs, timed from its start to its exit as rg is, and ends at once, its
// list kept as a window keeps it), up to the moment quick
// open can show the list: the listing with quick open's reading of its
// files, as the file index makes it (enumerateProjectFilesForQuickOpen);
// beside it the time to that moment inside the process, and the process's
// start and exit on an empty folder. Then `rg --files`, then the same warm
// in this process (and the plain listing alone); the medians of the rounds,
// idle, with two cores kept busy and with every core busy. Each round also
// starts and ends a process with the window's libraries (this program
// on an empty folder): what a window pays at its start, before any list,
// shown apart. Before timing, the two lists are compared: files only one
// side lists are counted and the first few named (the project also leaves
// out its skipped folders: build, node_modules, DerivedData, ...). Ends with
// a summary line per load: the times and the ratios.
//
// Then the key to the file listed: in rounds interleaved with `rg --files`,
// a fresh window (this program as a child: offscreen, private home and XDG
// folders, the folder its project) takes Ctrl+P as soon as it is active,
// and the name of a file of the folder typed into quick open's field; the
// figure is the time from the key until that file is among the rows, idle,
// with two cores kept busy and with every core busy.
//
// Then the window's side: a workspace (offscreen, in private home and XDG
// folders) with the folder and a scratch folder of 500 files as its roots,
// the folder, its largest top folder and the scratch folder open in the
// tree. Each round creates 500 files in the scratch folder from another
// thread, as a shell would, then renames them, then deletes them, each
// once idle and once with every core busy; the window follows through its
// watcher, the tree's refresh, the index's new list for quick open and the
// word count. The figure is the longest wait of an event from outside the
// GUI thread (ExternalEventProbe) until all that is done, with the GUI
// thread's time on a CPU within it: the stall a user sees. Without a folder, the tree
// scripts/install-deps.sh makes for "bench" (TOLLVERA_BENCH_TREE, else
// /var/tmp/tollvera-bench-tree) is listed when it is there, else a generated
// repository of about 20,000 files.
#include "BenchSummary.h"
#include "BusyCores.h"
#include "EventLoopTiming.h"
#include "ExternalEventProbe.h"
#include "PeerProcess.h"
#include "PrivateFolders.h"

#include <benchmark/benchmark.h>

#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
#include "project/ProjectTreeOutlineView.h"
#include "project/ProjectTreeViewController.h"
#include "settings/PreferencesStore.h"
#include "text/Workers.h"
#include "workspace/ProjectFileEnumeration.h"
#include "workspace/QuickOpenFiles.h"
#include "workspace/QuickOpenView.h"
#include "workspace/WorkspaceProjectSearch.h"
#include "workspace/WorkspaceViewController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{

QString folder;
QString ripgrep;
QString self; // this program: a process with the window's libraries
QString lister; // bench_projectfiles_list, for the fresh listings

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

// The medians of the interleaved rounds, by busy cores.
struct RoundFigures {
    double fresh = 0, ripgrep = 0, warm = 0;
    double freshReady = 0; // the fresh process's own time until quick open can show the list
    double warmListing = 0; // the plain listing warm, without quick open's reading
    double start = 0; // a fresh process listing an empty folder: the lister's start and exit
    double windowStart = 0; // the same with the window's libraries: this program's start and exit
};
std::map<int, RoundFigures> roundFigures;
int rounds = 9; // interleaved rounds (TOLLVERA_BENCH_ROUNDS)

// One round after another: our listing and quick open's files in a fresh
// process (timed from the child's start to its exit, as rg is), `rg
// --files`, the same warm in this process. Each iteration is one round,
// timed by the fresh process.
void BM_ListingRounds(benchmark::State& state, int busy)
{
    const BusyCores load(busy);
    const QList<QUrl> roots {QUrl::fromLocalFile(folder)};
    std::vector<double> fresh, peer, warm, freshReady, listing, start, windowStart;
    qsizetype found = 0;
    QTemporaryDir empty;
    for (auto _ : state) {
        windowStart.push_back(millisecondsOf([&] {
            runPeer(self, {QStringLiteral("--list-once"), empty.path()});
        }));
        start.push_back(millisecondsOf([&] { runPeer(lister, {empty.path()}); }));
        std::optional<QByteArray> output;
        fresh.push_back(millisecondsOf([&] { output = runPeer(lister, {folder}); }));
        const QList<QByteArray> figures = output ? output->trimmed().split(' ') : QList<QByteArray>();
        if (figures.size() != 2) {
            state.SkipWithError("the child listing failed");
            return;
        }
        found = figures[1].toLongLong();
        freshReady.push_back(figures[0].toDouble());
        state.SetIterationTime(fresh.back() / 1000.0);
        if (!ripgrep.isEmpty()) {
            peer.push_back(millisecondsOf([&] {
                if (!runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), folder}))
                    state.SkipWithError("ripgrep failed");
            }));
        }
        warm.push_back(millisecondsOf([&] {
            const ProjectFileList list = enumerateProjectFilesForQuickOpen(roots);
            benchmark::DoNotOptimize(list.quickOpen.get());
        }));
        // The plain listing alone, for the share quick open's reading adds.
        listing.push_back(millisecondsOf([&] {
            const QList<QUrl> urls = enumerateProjectFiles(roots);
            benchmark::DoNotOptimize(urls.constData());
        }));
    }
    const RoundFigures figures {median(fresh), median(peer), median(warm), median(freshReady),
        median(listing), median(start), median(windowStart)};
    state.counters["files"] = double(found);
    state.counters["fresh_ms"] = figures.fresh;
    state.counters["rg_ms"] = figures.ripgrep;
    state.counters["warm_ms"] = figures.warm;
    state.counters["ready_ms"] = figures.freshReady;
    state.counters["listing_ms"] = figures.warmListing;
    state.counters["start_ms"] = figures.start;
    state.counters["window_start_ms"] = figures.windowStart;
    roundFigures[busy] = figures;
}

// ---- The window while a large tree changes outside ----

WorkspaceViewController* workspace = nullptr;
QString scratch; // the second root, where each round's files change
constexpr int kChangedFiles = 500;

// `none` is the floor: the window as long as a change takes, with nothing
// changing, where a busy machine's preemptions alone show.
enum class Change { none, create, rename, remove };
const char* nameOf(Change change)
{
    return change == Change::none  ? "change none of"
        : change == Change::create ? "create"
        : change == Change::rename ? "rename"
                                   : "delete";
}

// One change of the scratch folder's files, made on a thread of its own as
// a shell beside the window would make it: 500 new files, the 500 renamed
// (a... <-> b...), or the new ones deleted.
void changeScratchFiles(Change change, int renames)
{
    const QByteArray folder = QFile::encodeName(scratch) + '/';
    for (int i = 0; i < kChangedFiles; ++i) {
        const QByteArray name = "file" + QByteArray::number(i) + ".c";
        bool done = true;
        if (change == Change::create) {
            QFile file(QFile::decodeName(folder + "new" + name));
            done = file.open(QIODevice::WriteOnly) && file.write("int y;\n") == 7;
        } else if (change == Change::remove) {
            done = ::unlink(folder + "new" + name) == 0;
        } else {
            const QByteArray from = renames % 2 == 0 ? "a" : "b";
            const QByteArray to = renames % 2 == 0 ? "b" : "a";
            done = ::rename(folder + from + name, folder + to + name) == 0;
        }
        if (!done)
            std::abort();
    }
}

// Runs the event loop as a window's runs, asleep until an event comes, until
// `condition` holds (true) or `limitMs` have passed (false). waitUntil()
// spins through processEvents(), which keeps the GUI thread on a core the
// whole time: the scheduler then counts it as a busy thread and makes it
// wait behind the others where a window's thread would run at once.
template <typename Condition> bool waitAsleepEvery(int intervalMs, Condition&& condition, int limitMs)
{
    QEventLoop loop;
    QTimer check;
    QElapsedTimer clock;
    clock.start();
    bool held = condition();
    QObject::connect(&check, &QTimer::timeout, [&] {
        held = condition();
        if (held || clock.elapsed() >= limitMs)
            loop.quit();
    });
    if (!held) {
        check.start(intervalMs);
        loop.exec();
    }
    return held;
}
template <typename Condition> bool waitAsleep(Condition&& condition, int limitMs)
{
    return waitAsleepEvery(5, std::forward<Condition>(condition), limitMs);
}

// ---- From Ctrl+P in a fresh window to the typed file listed ----

// The child's side: a window opens `folder` as its project and shows; as
// soon as it is active Ctrl+P goes to where its keys are and the name of
// `file` is typed into quick open's field. Prints the milliseconds from the key until `file` is among
// the rows.
int keyToListed(const QString& folder, const QString& file)
{
    QTemporaryDir privateRoot;
    usePrivateFolders(privateRoot.path());
    PreferencesStore& preferences = PreferencesStore::shared();
    preferences.loadAtLaunch();
    preferences.maxEditors = 1;
    WorkspaceViewController window(preferences, false);
    window.resize(1200, 800);
    window.setRootFolders({QUrl::fromLocalFile(folder)});
    // Ctrl+P reaches quick open as the application's menu shortcut takes it.
    const QShortcut quickOpenKey(
        QKeySequence(Qt::CTRL | Qt::Key_P), &window, [&] { window.showQuickOpen(); });
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fprintf(stderr, "the window never became active\n");
        return 1;
    }
    QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QuickOpenView& quickOpen = *window.quickOpenView();
    const QUrl wanted = QUrl::fromLocalFile(file);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(keys, Qt::Key_P, Qt::ControlModifier);
    if (!quickOpen.isVisible()) {
        std::fprintf(stderr, "Ctrl+P did not show quick open\n");
        return 1;
    }
    QTest::keyClicks(quickOpen.queryEditor->textView(), QFileInfo(file).fileName());
    const bool listed = waitAsleepEvery(
        1, [&] { return quickOpen.filtered().contains(wanted); }, 120000);
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!listed) {
        std::fprintf(stderr, "the file was never listed\n");
        return 1;
    }
    std::printf("%.3f\n", elapsed);
    return 0;
}

struct KeyFigures {
    double window = 0, ripgrep = 0;
};
std::map<int, KeyFigures> keyFigures;

// Rounds of a fresh window's key to the file listed, then a fresh `rg
// --files`, idle, with two cores and with every core kept busy.
void runKeyToListedRounds(const QString& file)
{
    for (const int busy : {0, 2, BusyCores::everyCore()}) {
        const BusyCores load(busy);
        std::vector<double> window, peer;
        for (int round = 0; round < rounds; ++round) {
            const std::optional<QByteArray> output
                = runPeer(self, {QStringLiteral("--key-to-listed"), folder, file});
            bool ok = false;
            const double figure = output ? output->trimmed().toDouble(&ok) : 0;
            if (!ok) {
                std::fprintf(stderr, "the fresh window's round failed\n");
                std::abort();
            }
            window.push_back(figure);
            if (!ripgrep.isEmpty())
                peer.push_back(millisecondsOf([&] {
                    runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), folder});
                }));
            std::printf("key to listed round %d, %d cores busy: fresh window %.1f ms | rg --files %.1f ms\n",
                round + 1, busy, window.back(), peer.empty() ? 0.0 : peer.back());
            std::fflush(stdout);
        }
        keyFigures[busy] = {median(window), median(peer)};
    }
}

// Lets the index's runs (the list and its words) finish and publish.
void settleIndex()
{
    for (int round = 0; round < 3; ++round) {
        workspace->projectSearch().waitForFileIndex();
        QCoreApplication::processEvents();
    }
}

struct StallFigures {
    double stall = 0; // the longest wait of an outside event, ms
    double cpu = 0; // the GUI thread's time on a CPU within it, ms
};
// By change, then by busy cores: one entry per round.
std::map<Change, std::map<int, std::vector<StallFigures>>> stallRounds;
int renames = 0;
qsizetype indexedCount = 0;

// Two folders open in the tree, as a user keeps them: the scratch root,
// whose rows change, and the project's largest top folder, re-read at each
// refresh.
void expandTwoFolders()
{
    ProjectTreeViewController& tree = *workspace->projectTree();
    QString largest;
    qsizetype most = -1;
    for (const QFileInfo& top : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qsizetype count = QDir(top.filePath()).count();
        if (count > most) {
            most = count;
            largest = top.filePath();
        }
    }
    for (const QString& path : {folder, largest, scratch}) {
        if (const FileNode* node = tree.nodeForURL(QUrl::fromLocalFile(path)))
            tree.outlineView()->expand(tree.indexForNode(node));
    }
    QCoreApplication::processEvents();
}

// The whole path a user waits through: the files change, the watcher
// reports, the tree re-reads its expanded folders, the index lists the
// roots again, quick open gets the new list and the words are counted.
// The figure is the longest wait of an event from outside the GUI thread
// from the change until all that is done.
StallFigures outsideChangeStall(Change change, int busy)
{
    const BusyCores load(busy);
    settleIndex();
    const QList<QUrl> before = workspace->projectSearch().indexedProjectFiles();
    ExternalEventProbe probe;
    probe.start();
    if (change == Change::none) {
        waitAsleep([] { return false; }, 1000);
        probe.stop();
        return {probe.longestDelay() * 1e3, probe.longestDelayCpu() * 1e3};
    }
    std::thread shell(changeScratchFiles, change, renames);
    if (change == Change::rename)
        ++renames;
    const bool published
        = waitAsleep([&] { return workspace->projectSearch().indexedProjectFiles() != before; }, 120000);
    shell.join();
    if (!published) {
        std::fprintf(stderr,
            "the index was never published again (%lld files, %lld before; %lld listed now)\n",
            static_cast<long long>(workspace->projectSearch().indexedProjectFiles().size()),
            static_cast<long long>(before.size()),
            static_cast<long long>(enumerateProjectFiles(workspace->rootFolderURLs()).size()));
        std::abort();
    }
    waitAsleep([] { return false; }, 400); // the words' turn and what follows
    probe.stop();
    // The window freed its old list on a worker; this copy is the last.
    workers::releaseOnWorker(before, workers::FreedPages::kept);
    return {probe.longestDelay() * 1e3, probe.longestDelayCpu() * 1e3};
}

// Rounds of create, rename and delete, idle then with every core busy, so
// that both loads meet the machine as it is at that time.
void runOutsideChangeRounds()
{
    indexedCount = workspace->projectSearch().indexedProjectFiles().size();
    const Change changes[] {Change::none, Change::create, Change::rename, Change::remove};
    for (int round = 0; round < rounds; ++round) {
        std::map<Change, std::map<int, StallFigures>> figures;
        for (const int busy : {0, BusyCores::everyCore()}) {
            for (const Change change : changes) {
                figures[change][busy] = outsideChangeStall(change, busy);
                stallRounds[change][busy].push_back(figures[change][busy]);
            }
        }
        for (const Change change : changes) {
            std::printf("outside change round %d, %s %d files:", round + 1, nameOf(change), kChangedFiles);
            for (const auto& [busy, figure] : figures[change])
                std::printf(" | %s: stall %.1f ms (GUI thread on a CPU %.1f ms)", busy ? "busy" : "idle",
                    figure.stall, figure.cpu);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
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
    if (argc == 3 && std::strcmp(argv[1], "--list-once") == 0) {
        // A listing in a process with the window's libraries: on an empty
        // folder, their start and exit.
        QCoreApplication app(argc, argv);
        QElapsedTimer clock;
        clock.start();
        const QList<QUrl> files
            = enumerateProjectFiles({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2]))});
        std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e6, static_cast<long long>(files.size()));
        return 0;
    }
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    if (argc == 4 && std::strcmp(argv[1], "--key-to-listed") == 0) {
        QApplication app(argc, argv);
        return keyToListed(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QTemporaryDir privateRoot;
    usePrivateFolders(privateRoot.path());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    self = QCoreApplication::applicationFilePath();
    lister = QCoreApplication::applicationDirPath() + QStringLiteral("/listing/bench_projectfiles_list");
    folder = argc > 1 ? QDir::cleanPath(QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath())
                      : defaultFolder();
    ripgrep = peerProgram(QStringLiteral("rg"));
    std::printf("folder %s\n", qPrintable(folder));
    if (!ripgrep.isEmpty())
        compareWithRipgrep();
    std::fflush(stdout);
    if (const int asked = qEnvironmentVariableIntValue("TOLLVERA_BENCH_ROUNDS"); asked > 0)
        rounds = asked;
    for (const int busy : {0, 2, BusyCores::everyCore()}) {
        benchmark::RegisterBenchmark(
            ("BM_ListingRounds/busy:" + std::to_string(busy)).c_str(), BM_ListingRounds, busy)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(rounds)
            ->UseManualTime();
    }

    QTemporaryDir scratchRoot;
    scratch = scratchRoot.path();
    for (int i = 0; i < kChangedFiles; ++i)
        writeFile(scratch + QStringLiteral("/afile%1.c").arg(i), "int x;\n");
    PreferencesStore& preferences = PreferencesStore::shared();
    preferences.loadAtLaunch();
    preferences.maxEditors = 1;
    WorkspaceViewController window(preferences, false);
    workspace = &window;
    window.resize(1200, 800);
    window.show();
    QCoreApplication::processEvents();
    window.setRootFolders({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(scratch)});
    expandTwoFolders();
    settleIndex();

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A file the user might look for: the middle one of the list, by name.
    const QList<QUrl> listed = window.projectSearch().indexedProjectFiles();
    if (!listed.isEmpty())
        runKeyToListedRounds(listed[listed.size() / 2].toLocalFile());
    runOutsideChangeRounds();
    workspace = nullptr;
    for (const auto& [busy, figures] : roundFigures) {
        if (ripgrep.isEmpty()) {
            std::printf("summary: enumerateProjectFiles, %d cores busy: fresh %.1f ms, warm %.1f ms (rg not "
                        "installed)\n",
                busy, figures.fresh, figures.warm);
            continue;
        }
        std::printf(
            "summary: listing and quick open's files, %d cores busy: fresh process %.1f ms (in it, %.1f ms "
            "until quick open can show the list; the process's start and exit alone %.1f ms), warm %.1f ms "
            "(the plain listing alone %.1f ms) | rg --files %.1f ms | ratio (median of %d rounds) fresh "
            "%.2f, warm %.2f (target: fresh 1.2) | a process with the window's libraries starts and ends "
            "in %.1f ms\n",
            busy, figures.fresh, figures.freshReady, figures.start, figures.warm, figures.warmListing,
            figures.ripgrep, rounds, figures.fresh / figures.ripgrep, figures.warm / figures.ripgrep,
            figures.windowStart);
    }
    for (const auto& [busy, figures] : keyFigures) {
        std::printf("summary: Ctrl+P in a fresh window to the typed file listed, %d cores busy: %.1f ms | rg "
                    "--files %.1f ms | ratio (median of %d rounds) %.2f (target 1.5)\n",
            busy, figures.window, figures.ripgrep, rounds,
            figures.ripgrep > 0 ? figures.window / figures.ripgrep : 0.0);
    }
    for (const auto& [change, byLoad] : stallRounds) {
        std::printf("summary: %s %d files outside, tree of %lld files:", nameOf(change), kChangedFiles,
            static_cast<long long>(indexedCount));
        for (const auto& [busy, figures] : byLoad) {
            std::vector<double> stalls, cpus;
            for (const StallFigures& figure : figures) {
                stalls.push_back(figure.stall);
                cpus.push_back(figure.cpu);
            }
            std::printf(" | %d cores busy: longest stall median %.1f ms, worst %.1f ms (GUI thread on a CPU "
                        "%.1f ms at the median)",
                busy, median(stalls), *std::max_element(stalls.begin(), stalls.end()), median(cpus));
        }
        std::printf(" | target 16 ms\n");
    }
    return 0;
}
