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
// First quick open as a user meets it, in the application's own window
// (the application delegate's launch, menus, editor columns and terminal
// row) on a generated kernel-like tree of about 27,000 files and on ten
// copies of it: Ctrl+P and "phy_de" typed a key at a time, each key sent
// as the window system sends it and timed to the frame that shows its list
// (the window's pixels settled; the list checked against the view's own
// ranking), with the GUI thread's CPU time; idle and with every core busy
// in turn. Then launch to listed: a fresh process launches the
// application, opens the tree as its project, takes Ctrl+P and
// "phy_device.c" as soon as its window is there, and is timed from its
// start to the frame whose first row is that file; beside each a fresh
// `rg --files` of the tree. TOLLVERA_BENCH_QUICK_OPEN_ONLY=1 stops there.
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
#include "AppWindowUnderTest.h"
#include "BenchSummary.h"
#include "BusyCores.h"
#include "EventLoopTiming.h"
#include "ExternalEventProbe.h"
#include "FrameWatch.h"
#include "PeerProcess.h"
#include "PrivateFolders.h"
#include "SettledSteps.h"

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

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QMainWindow>
#include <QSet>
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
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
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

// ---- Quick open in the application's own window ----

// A tree shaped like the kernel's drivers/, kernel/ and lib/: about 27,000
// files in folders four or five deep, named from the words such trees use
// (phy_device.c, mlx5_core.h, ...), each folder with its Makefile and
// Kconfig, object files a .gitignore leaves out, and one .git at the top.
// The same ten times over (copies of it, hard links to its files) for the
// tenfold tree. Made once in /var/tmp (no network: the words are here).
constexpr const char* kKernelLikeFile = "drivers/net/phy/phy_device.c";
constexpr const char* kKernelLikeQuery = "phy_de"; // typed a key at a time

QStringList kernelLikePaths()
{
    static const char* const words[] = {"acpi", "usb", "net", "phy", "core", "dma", "irq", "pci", "hid",
        "i2c", "spi", "gpio", "clk", "mmc", "sata", "scsi", "eth", "wlan", "mac", "sched", "mem", "page",
        "fault", "trace", "bpf", "tty", "serial", "sound", "video", "drm", "power", "thermal", "reg", "ctrl",
        "dev", "bus", "hw", "fw", "main", "init", "ops", "debug", "util", "rx", "tx", "queue", "ring", "link",
        "port", "mdio", "pinctrl", "regmap", "sysfs", "of", "platform", "quirks", "table", "ioctl", "ethtool",
        "mlx5", "ath9k", "rtl8192", "e1000e", "iwlwifi", "bnxt", "ixgbe", "amdgpu", "nouveau", "btrfs"};
    constexpr int kWords = int(std::size(words));
    constexpr int kFiles = 27000;
    std::mt19937 random(70);
    const auto pick = [&](int count) { return int(random() % uint32_t(count)); };
    QStringList paths;
    paths.append(QString::fromLatin1(kKernelLikeFile));
    // Breadth first, so that every top folder gets its share.
    QStringList folders {QStringLiteral("drivers"), QStringLiteral("kernel"), QStringLiteral("lib")};
    for (qsizetype next = 0; next < folders.size() && paths.size() < kFiles; ++next) {
        const QString folder = folders[next];
        const int depth = int(folder.count(QLatin1Char('/')));
        const QString own = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
        QSet<QString> names {QStringLiteral("Makefile"), QStringLiteral("Kconfig")};
        paths.append(folder + QStringLiteral("/Makefile"));
        paths.append(folder + QStringLiteral("/Kconfig"));
        const int files = 3 + pick(depth == 0 ? 30 : 18);
        for (int i = 0; i < files; ++i) {
            QString name = pick(3) == 0 ? own + QLatin1Char('_') : QString();
            name += QLatin1String(words[pick(kWords)]);
            if (pick(2) == 0)
                name += QLatin1Char(pick(4) == 0 ? '-' : '_') + QLatin1String(words[pick(kWords)]);
            const int kind = pick(20);
            name += kind < 11 ? QStringLiteral(".c")
                : kind < 18   ? QStringLiteral(".h")
                : kind < 19   ? QStringLiteral(".S")
                              : QStringLiteral(".rst");
            if (!names.contains(name)) {
                names.insert(name);
                paths.append(folder + QLatin1Char('/') + name);
            }
        }
        if (pick(8) == 0)
            paths.append(folder + QStringLiteral("/built-in.o")); // ignored
        const int subfolders = depth == 0 ? 40 : depth < 3 ? pick(9) : depth < 5 ? pick(3) : 0;
        QSet<QString> taken;
        for (int i = 0; i < subfolders; ++i) {
            QString name = QLatin1String(words[pick(kWords)]);
            if (pick(3) == 0)
                name += QLatin1Char('_') + QLatin1String(words[pick(kWords)]);
            if (!taken.contains(name) && !names.contains(name)) {
                taken.insert(name);
                folders.append(folder + QLatin1Char('/') + name);
            }
        }
    }
    return paths;
}

void writeTreeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        std::abort();
    ::close(fd);
}

struct KernelLikeTrees {
    QString one, tenfold;
};

KernelLikeTrees kernelLikeTrees()
{
    const QString base = QStringLiteral("/var/tmp/tollvera-bench-kernel-like-1");
    const KernelLikeTrees trees {base + QStringLiteral("/x1"), base + QStringLiteral("/x10")};
    if (QFileInfo::exists(base + QStringLiteral("/.complete")))
        return trees;
    std::printf("making the kernel-like trees in %s\n", qPrintable(base));
    std::fflush(stdout);
    QDir(base).removeRecursively();
    const QStringList paths = kernelLikePaths();
    const QByteArray ignore = "*.o\n*.ko\n";
    for (const QString& root : {trees.one, trees.tenfold}) {
        QDir().mkpath(root + QStringLiteral("/.git"));
        writeTreeFile(QFile::encodeName(root + QStringLiteral("/.gitignore")), ignore);
    }
    for (const QString& path : paths) {
        const QString file = trees.one + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(file).path());
        writeTreeFile(QFile::encodeName(file), "/* " + QFileInfo(path).fileName().toUtf8() + " */\n");
    }
    for (int copy = 0; copy < 10; ++copy) {
        const QString into = trees.tenfold + QStringLiteral("/copy%1/").arg(copy);
        for (const QString& path : paths) {
            const QString file = into + path;
            QDir().mkpath(QFileInfo(file).path());
            if (::link(QFile::encodeName(trees.one + QLatin1Char('/') + path).constData(),
                    QFile::encodeName(file).constData())
                != 0)
                std::abort();
        }
    }
    writeTreeFile(QFile::encodeName(base + QStringLiteral("/.complete")), {});
    return trees;
}

constexpr QSize kAppWindowSize(1280, 820);

double monotonicMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What quick open shows: its rows as the list's model gives them.
struct ShownRows {
    int count = 0;
    QString first;
};
ShownRows shownRows(QuickOpenView& quickOpen)
{
    const QAbstractItemModel* model = quickOpen.listView->model();
    const int count = model->rowCount();
    return {count, count > 0 ? model->index(0, 0).data().toString() : QString()};
}

// The child's side of the per-key rows: the application's window (menus,
// columns, terminal row) with `folder` as its project, the index
// published; then rounds, idle and with every core busy in turn, of Ctrl+P
// and the query typed a key at a time, each key timed to the frame that
// shows its list (the window's pixels settled), then Escape. Prints a line
// per key: "key INDEX BUSY MS GUI_CPU_MS".
int quickOpenKeys(const QString& folder, int rounds)
{
    AppWindowUnderTest app(kAppWindowSize);
    app.open(folder);
    QMainWindow* window = app.window();
    QuickOpenView& quickOpen = *window->findChild<QuickOpenView*>();
    if (!waitAsleep([&] { return !quickOpen.files().isEmpty(); }, 120000)) {
        std::fprintf(stderr, "the index was never published\n");
        return 1;
    }
    showActive(window);
    // The list each prefix settles on, as the view's own scoring ranks it,
    // to tell that the frame timed is the query's.
    const QList<QUrl> files = quickOpen.files();
    const QString query = QString::fromLatin1(kKernelLikeQuery);
    std::vector<ShownRows> expected;
    for (qsizetype length = 1; length <= query.size(); ++length) {
        const QStringList tokens {query.left(length)};
        std::optional<std::pair<QUrl, int>> best;
        int count = 0;
        for (const QUrl& url : files) {
            const std::optional<int> score = QuickOpenView::matchScore(url, tokens);
            if (!score)
                continue;
            ++count;
            if (!best || QuickOpenView::ranksBefore(url, *score, best->first, best->second))
                best = std::pair(url, *score);
        }
        expected.push_back({count, best ? QuickOpenFiles::shownPath(best->first) : QString()});
    }
    std::printf("files %lld\n", static_cast<long long>(files.size()));
    for (int round = 0; round < rounds; ++round) {
        for (const int busy : {0, BusyCores::everyCore()}) {
            const BusyCores load(busy);
            timeKey(window, {}, Qt::Key_P, Qt::ControlModifier);
            if (!quickOpen.isVisible()) {
                std::fprintf(stderr, "Ctrl+P did not show quick open\n");
                return 1;
            }
            for (qsizetype i = 0; i < query.size(); ++i) {
                const Step step = untilSettled(
                    window, {}, [&] { QTest::keyClick(window->windowHandle(), query[i].toLatin1()); });
                const ShownRows shown = shownRows(quickOpen);
                if (shown.count != expected[size_t(i)].count || shown.first != expected[size_t(i)].first) {
                    std::fprintf(stderr, "key %lld: %d rows, first %s; expected %d, first %s\n",
                        static_cast<long long>(i + 1), shown.count, qPrintable(shown.first),
                        expected[size_t(i)].count, qPrintable(expected[size_t(i)].first));
                    return 1;
                }
                std::printf("key %lld %d %.3f %.3f\n", static_cast<long long>(i + 1), busy,
                    step.seconds * 1e3, step.guiCpuSeconds * 1e3);
            }
            timeKey(window, {}, Qt::Key_Escape);
        }
        std::fflush(stdout);
    }
    return 0;
}

// The child's side of launch to listed: the application launches, opens
// `folder` as its project and, as soon as its window is there, takes
// Ctrl+P and the name of `file` typed; prints the CLOCK_MONOTONIC time in
// milliseconds of the frame whose first row is that file.
int launchToListed(const QString& folder, const QString& file)
{
    AppWindowUnderTest app(kAppWindowSize);
    app.open(folder);
    QMainWindow* window = app.window();
    QuickOpenView& quickOpen = *window->findChild<QuickOpenView*>();
    const QString wanted = QLatin1Char('/') + file;
    double listedAt = 0;
    FrameWatch watch(window, [&](bool) {
        if (listedAt == 0 && quickOpen.isVisible() && shownRows(quickOpen).first.endsWith(wanted))
            listedAt = monotonicMilliseconds();
    });
    QTest::keyClick(window->windowHandle(), Qt::Key_P, Qt::ControlModifier);
    for (const QChar c : QFileInfo(file).fileName())
        QTest::keyClick(window->windowHandle(), c.toLatin1());
    if (!waitAsleepEvery(
            1, [&] { return listedAt > 0; }, 120000)) {
        std::fprintf(stderr, "the file was never listed\n");
        return 1;
    }
    std::printf("%.3f\n", listedAt);
    return 0;
}

double ripgrepMilliseconds(const QString& tree)
{
    return millisecondsOf([&] {
        if (!runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), tree}))
            std::abort();
    });
}

struct KeyRow {
    std::vector<double> ms, cpu;
};
struct QuickOpenFigures {
    qsizetype listed = 0;
    std::map<int, std::map<int, KeyRow>> keys; // by busy cores, then key (1..6)
    std::map<int, std::vector<double>> launch, launchRipgrep, ripgrep; // by busy cores
};
std::map<QString, QuickOpenFigures> quickOpenFigures; // by tree name

void runQuickOpenRows(const QString& name, const QString& tree)
{
    QuickOpenFigures& figures = quickOpenFigures[name];
    const std::optional<QByteArray> output
        = runPeer(self, {QStringLiteral("--quick-open-keys"), tree, QString::number(rounds)});
    if (!output) {
        std::fprintf(stderr, "the quick-open window failed\n");
        std::abort();
    }
    for (const QByteArray& line : output->split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 2 && fields[0] == "files")
            figures.listed = fields[1].toLongLong();
        if (fields.size() != 5 || fields[0] != "key")
            continue;
        KeyRow& row = figures.keys[fields[2].toInt()][fields[1].toInt()];
        row.ms.push_back(fields[3].toDouble());
        row.cpu.push_back(fields[4].toDouble());
    }
    for (const int busy : {0, BusyCores::everyCore()}) {
        const BusyCores load(busy);
        for (int round = 0; round < rounds; ++round) {
            const double started = monotonicMilliseconds();
            const std::optional<QByteArray> listed = runPeer(
                self, {QStringLiteral("--launch-to-listed"), tree, QString::fromLatin1(kKernelLikeFile)});
            bool ok = false;
            const double at = listed ? listed->trimmed().toDouble(&ok) : 0;
            if (!ok) {
                std::fprintf(stderr, "launch to listed failed\n");
                std::abort();
            }
            figures.launch[busy].push_back(at - started);
            figures.launchRipgrep[busy].push_back(ripgrep.isEmpty() ? 0 : ripgrepMilliseconds(tree));
            std::printf("%s tree, launch to listed round %d, %d cores busy: %.1f ms | rg --files %.1f ms\n",
                qPrintable(name), round + 1, busy, figures.launch[busy].back(),
                figures.launchRipgrep[busy].back());
            std::fflush(stdout);
        }
    }
}

void printQuickOpenSummary()
{
    for (const auto& [name, figures] : quickOpenFigures) {
        for (const auto& [busy, keys] : figures.keys) {
            std::printf(
                "summary: quick open in the app window, %s tree (%lld files listed), %d cores busy, key "
                "to its list painted (median / max of %d rounds, GUI CPU at the median):",
                qPrintable(name), static_cast<long long>(figures.listed), busy, rounds);
            for (const auto& [key, row] : keys)
                std::printf(" | key %d: %.1f / %.1f ms (%.1f ms CPU)", key, median(row.ms),
                    *std::max_element(row.ms.begin(), row.ms.end()), median(row.cpu));
            std::printf(" | target 16 ms idle (27,000 files), 33 ms\n");
        }
        for (const auto& [busy, launch] : figures.launch) {
            const double peer = median(figures.launchRipgrep.at(busy));
            std::printf(
                "summary: launch to \"%s\" listed in the app window, %s tree, %d cores busy: %.1f ms | "
                "rg --files %.1f ms | ratio (median of %d rounds) %.2f (target 2.0 idle)\n",
                QFileInfo(QString::fromLatin1(kKernelLikeFile)).fileName().toUtf8().constData(),
                qPrintable(name), busy, median(launch), peer, rounds, peer > 0 ? median(launch) / peer : 0.0);
        }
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
    if (argc == 4 && std::strcmp(argv[1], "--quick-open-keys") == 0) {
        QApplication app(argc, argv);
        return quickOpenKeys(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "--launch-to-listed") == 0) {
        QApplication app(argc, argv);
        return launchToListed(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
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
    if (const int asked = qEnvironmentVariableIntValue("TOLLVERA_BENCH_ROUNDS"); asked > 0)
        rounds = asked;
    const KernelLikeTrees trees = kernelLikeTrees();
    runQuickOpenRows(QStringLiteral("kernel-like"), trees.one);
    runQuickOpenRows(QStringLiteral("tenfold kernel-like"), trees.tenfold);
    if (qEnvironmentVariableIsSet("TOLLVERA_BENCH_QUICK_OPEN_ONLY")) {
        printQuickOpenSummary();
        return 0;
    }
    std::printf("folder %s\n", qPrintable(folder));
    if (!ripgrep.isEmpty())
        compareWithRipgrep();
    std::fflush(stdout);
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
    printQuickOpenSummary();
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
