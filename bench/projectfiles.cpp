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
// First quick open as a user meets it, in the application's real window
// on a virtual X server (Xvfb, started here), over the kernel tree that
// scripts/install-deps.sh makes for "bench" and over ten hard-linked copies
// of it (the index keeps 50,000 files). The application runs in a process
// of its own, launched as main() launches it with the folder on its command
// line; a keyboard driver (python3-xlib) types through XTest as a user's
// keyboard does. Per key: Ctrl+P and "phy_device" a key at a time, each
// key timed from the moment it was sent to the frame the window put on the
// X server with that key's rows (the rows checked against the view's own
// ranking), with the GUI thread's time on a CPU for it; rounds idle and
// with every core busy in turn. Then launch: a fresh process, timed from
// its start to the frame that shows the folder in the tree, and (Ctrl+P and
// "phy_device.c" typed as soon as that frame is there) to the frame whose
// first row is that file; beside each a fresh `rg --files` of the tree.
// Without the tree, Xvfb or python3-xlib this part is skipped with a line
// that says so. TOLLVERA_BENCH_QUICK_OPEN_ONLY=1 stops after it.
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
#include "VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include "app/AppDelegate.h"
#include "app/MainWindowController.h"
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
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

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

#include <ctime>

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

// The kernel tree scripts/install-deps.sh makes for "bench"
// (TOLLVERA_BENCH_TREE, else /var/tmp/tollvera-bench-tree); empty when it
// has not been made.
QString kernelTree()
{
    const QByteArray configured = qgetenv("TOLLVERA_BENCH_TREE");
    const QString tree = configured.isEmpty() ? QStringLiteral("/var/tmp/tollvera-bench-tree")
                                              : QString::fromLocal8Bit(configured);
    return QFileInfo::exists(tree + QStringLiteral("/.complete")) ? tree : QString();
}

// ---- Quick open and the launch in the application's real window ----

// The file quick open looks for, and the query typed a key at a time.
constexpr const char* kWantedFile = "drivers/net/phy/phy_device.c";
constexpr const char* kKeyQuery = "phy_device";
// A pause before each key, as between a user's keys: the window's answer to
// the last one has long been painted.
constexpr int kKeyPauseMs = 60;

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

// The rows each prefix of `query` settles on, as the view's own scoring
// ranks them, to tell that a frame is the one of that key.
std::vector<ShownRows> expectedRows(const QList<QUrl>& files, const QString& query)
{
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
    return expected;
}

// Calls `onFrame` each time the window has put a frame on the X server:
// after its first exposure (painted and flushed as it is handled) and after
// each update request.
class FramesOnScreen : public QObject
{
public:
    FramesOnScreen(QWidget* window, std::function<void()> onFrame)
        : window(window)
        , onFrame(std::move(onFrame))
    {
        qApp->installEventFilter(this);
    }
    ~FramesOnScreen() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool frame = (watched == window && event->type() == QEvent::UpdateRequest)
            || (watched == window->windowHandle() && event->type() == QEvent::Expose);
        if (!frame || inFrame)
            return false;
        // Delivered here, through the filters of the window itself (the
        // application's own watch for its first frame among them), so
        // that the frame is stamped once it has been handled.
        inFrame = true;
        QCoreApplication::sendEvent(watched, event);
        inFrame = false;
        onFrame();
        return true;
    }

private:
    QWidget* window;
    std::function<void()> onFrame;
    bool inFrame = false;
};

// The child: the application launches as main() launches it, on the X
// server, with `tree` handed over as the command line hands a folder, and
// prints (CLOCK_MONOTONIC, ms):
//   shown TIME WINDOW_ID  the first frame that shows the folder in the tree
//   listed TIME           the first frame whose query is the file name of
//                         `wanted` and whose first row is that file
//   ready FILES           once the index has given quick open its files
//                         (with a `query` only)
//   step K TIME CPU       the frame that shows the K-th step of a round of
//                         `query`: 0 the panel open and empty, 1.. each
//                         prefix's rows, "closed" the panel gone; CPU is the
//                         GUI thread's time on a CPU since the last step
int launchedWindow(const QString& tree, const QString& wanted, const QString& query)
{
    QTemporaryDir folders;
    usePrivateFolders(folders.path());
    QApplication::setApplicationName(QStringLiteral("Tollvera Code"));
    QApplication::setOrganizationName(QStringLiteral("TollveraCode"));
    AppDelegate delegate;
    delegate.confirmQuit = [] { return true; };
    delegate.quitApplication = [] {};
    delegate.runOpenPanel = [](AppDelegate::PanelKind) { return QList<QUrl>(); };
    delegate.openExternalURL = [](const QUrl&) {};
    delegate.showLaunchAlert = [](const QString&, const QString&) {};
    delegate.confirmCloseWindow = [] { return AppDelegate::CloseWindowAnswer::cancel; };
    delegate.applicationDidFinishLaunching();
    delegate.openURLs({QUrl::fromLocalFile(tree)});
    MainWindowController* controller = delegate.currentWindowController();
    if (!controller) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }
    QMainWindow* window = controller->window();
    QuickOpenView& quickOpen = *window->findChild<QuickOpenView*>();
    const ProjectTreeOutlineView& treeView = *window->findChild<ProjectTreeOutlineView*>();
    const QString wantedRow = QLatin1Char('/') + wanted;
    const QString wantedName = QFileInfo(wanted).fileName();
    std::vector<ShownRows> expected;
    bool shown = false, listed = false;
    int step = -1; // the last step shown: -1 closed, 0 open and empty, K the K-th key's rows
    qint64 cpuAtStep = threadCpuNanoseconds();
    FramesOnScreen frames(window, [&] {
        const double at = monotonicMilliseconds();
        const qint64 cpu = threadCpuNanoseconds();
        if (!shown && window->windowHandle()->isExposed() && treeView.model()->rowCount() > 0) {
            shown = true;
            std::printf("shown %.3f %llu\n", at, static_cast<unsigned long long>(window->winId()));
        }
        const bool open = quickOpen.isVisible();
        const QString typed = open ? quickOpen.queryEditor->textView()->string() : QString();
        if (!listed && open && typed == wantedName && shownRows(quickOpen).first.endsWith(wantedRow)) {
            listed = true;
            std::printf("listed %.3f\n", at);
        }
        if (!expected.empty()) {
            const auto stepShown = [&](const char* name) {
                std::printf("step %s %.3f %.3f\n", name, at, double(cpu - cpuAtStep) / 1e6);
                cpuAtStep = cpu;
            };
            if (step < 0 && open && typed.isEmpty()) {
                step = 0;
                stepShown("0");
            } else if (step >= 0 && !open) {
                step = -1;
                stepShown("closed");
            } else if (step >= 0 && step < int(expected.size()) && open && typed == query.left(step + 1)) {
                const ShownRows rows = shownRows(quickOpen);
                if (rows.count == expected[size_t(step)].count
                    && rows.first == expected[size_t(step)].first) {
                    ++step;
                    stepShown(QByteArray::number(step).constData());
                }
            }
        }
        std::fflush(stdout);
    });
    // Quick open's files, looked for between frames until they come.
    QTimer indexed;
    QObject::connect(&indexed, &QTimer::timeout, [&] {
        if (quickOpen.files().isEmpty())
            return;
        indexed.stop();
        expected = expectedRows(quickOpen.files(), query);
        std::printf("ready %lld\n", static_cast<long long>(quickOpen.files().size()));
        std::fflush(stdout);
    });
    // The rows of each prefix are ranked here, on the GUI thread (a second
    // for 27,000 files): only for rounds of keys, never in a launch timed.
    if (!query.isEmpty())
        indexed.start(5);
    return QApplication::exec();
}

// A launched window, seen from this process.
class LaunchedWindow
{
public:
    LaunchedWindow(const QString& tree, const QString& query)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        testsupport::endWithParent(process);
        startedAt = monotonicMilliseconds();
        process.start(
            self, {QStringLiteral("--launched-window"), tree, QString::fromLatin1(kWantedFile), query});
        process.waitForStarted(-1);
    }
    ~LaunchedWindow()
    {
        process.kill();
        process.waitForFinished();
    }
    // The fields of the first line not taken yet that begins with `word`
    // (lines of other words stay for their turn); empty when none came
    // within `timeoutMs`.
    QList<QByteArray> next(const QByteArray& word, int timeoutMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            while (process.canReadLine())
                lines.append(process.readLine().trimmed().split(' '));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (lines[i].value(0) == word)
                    return lines.takeAt(i);
            }
            if (clock.elapsed() >= timeoutMs || process.state() == QProcess::NotRunning)
                return {};
            process.waitForReadyRead(50);
        }
    }

    double startedAt = 0;

private:
    QProcess process;
    QList<QList<QByteArray>> lines;
};

VirtualKeyboard* keyboard = nullptr;

struct KeyRow {
    std::vector<double> ms, cpu;
};
struct QuickOpenFigures {
    qsizetype listed = 0;
    std::map<int, std::map<int, KeyRow>> keys; // by busy cores, then key (1..)
    std::map<int, std::vector<double>> shown, launch, ripgrep; // by busy cores
};
std::map<QString, QuickOpenFigures> quickOpenFigures; // by tree name

double ripgrepMilliseconds(const QString& tree)
{
    return millisecondsOf([&] {
        if (!runPeer(ripgrep, {QStringLiteral("--no-config"), QStringLiteral("--files"), tree}))
            std::abort();
    });
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_projectfiles: %s\n", what);
    std::exit(1);
}

// Rounds of Ctrl+P, the query a key at a time and Escape, idle and with
// every core busy in turn, in one launched window whose index is ready:
// each key timed from the moment the keyboard sent it to the frame that
// shows its rows on the X server.
void runQuickOpenKeys(QuickOpenFigures& figures, const QString& tree)
{
    const QString query = QString::fromLatin1(kKeyQuery);
    LaunchedWindow launched(tree, query);
    const QList<QByteArray> shown = launched.next("shown");
    if (shown.size() != 3)
        fail("the window did not show");
    if (keyboard->ask("focus " + shown[2]) != "focused")
        fail("the keyboard driver did not answer");
    const QList<QByteArray> ready = launched.next("ready");
    if (ready.size() != 2)
        fail("the index was never published");
    figures.listed = ready[1].toLongLong();
    const auto stepOf = [&](const QByteArray& keys, const QByteArray& name) {
        QThread::msleep(kKeyPauseMs);
        const double sent = keyboard->type(keys);
        const QList<QByteArray> step = launched.next("step", 30000);
        if (sent == 0 || step.size() != 4 || step[1] != name) {
            std::fprintf(stderr, "key %s: no frame showed step %s\n", keys.constData(), name.constData());
            std::exit(1);
        }
        return std::pair(step[2].toDouble() - sent, step[3].toDouble());
    };
    for (int round = 0; round < rounds; ++round) {
        for (const int busy : {0, BusyCores::everyCore()}) {
            const BusyCores load(busy);
            stepOf("ctrl+p", "0");
            for (qsizetype i = 0; i < query.size(); ++i) {
                const auto [ms, cpu] = stepOf(QByteArray(1, query[i].toLatin1()), QByteArray::number(i + 1));
                figures.keys[busy][int(i + 1)].ms.push_back(ms);
                figures.keys[busy][int(i + 1)].cpu.push_back(cpu);
            }
            stepOf("Escape", "closed");
        }
        std::printf("quick open keys, round %d of %d done\n", round + 1, rounds);
        std::fflush(stdout);
    }
}

// Launch to listed: a fresh process launches the application with the tree
// as its folder; as soon as its window shows the folder, Ctrl+P and the
// file's name are typed. Timed from the process's start to the frame that
// shows the folder, and to the frame whose first row is the file; beside
// each a fresh `rg --files` of the tree.
void runLaunchRounds(QuickOpenFigures& figures, const QString& tree)
{
    QByteArray keys = "ctrl+p";
    for (const QChar c : QFileInfo(QString::fromLatin1(kWantedFile)).fileName())
        keys += ' ' + QByteArray(1, c.toLatin1());
    for (const int busy : {0, BusyCores::everyCore()}) {
        const BusyCores load(busy);
        for (int round = 0; round < rounds; ++round) {
            double shownAt = 0, listedAt = 0;
            {
                LaunchedWindow launched(tree, QString());
                const QList<QByteArray> shown = launched.next("shown");
                if (shown.size() != 3)
                    fail("the launched window did not show");
                if (keyboard->ask("focus " + shown[2]) != "focused" || keyboard->type(keys) == 0)
                    fail("the keyboard driver did not answer");
                const QList<QByteArray> listed = launched.next("listed");
                if (listed.size() != 2)
                    fail("the file was never listed");
                shownAt = shown[1].toDouble() - launched.startedAt;
                listedAt = listed[1].toDouble() - launched.startedAt;
            }
            figures.shown[busy].push_back(shownAt);
            figures.launch[busy].push_back(listedAt);
            figures.ripgrep[busy].push_back(ripgrep.isEmpty() ? 0 : ripgrepMilliseconds(tree));
            std::printf("launch round %d, %d cores busy: window shown with the folder %.1f ms, \"%s\" listed "
                        "%.1f ms | rg --files %.1f ms\n",
                round + 1, busy, shownAt, kWantedFile, listedAt, figures.ripgrep[busy].back());
            std::fflush(stdout);
        }
    }
}

void printQuickOpenSummary()
{
    double load[3] = {};
    getloadavg(load, 3);
    for (const auto& [name, figures] : quickOpenFigures) {
        for (const auto& [busy, keys] : figures.keys) {
            std::printf(
                "summary: quick open in the app window on an X server, %s (%lld files listed), %d cores "
                "busy, key sent to its rows painted (median / worst of %d rounds, GUI CPU median / "
                "worst):",
                qPrintable(name), static_cast<long long>(figures.listed), busy, rounds);
            std::vector<double> all, allCpu;
            for (const auto& [key, row] : keys) {
                std::printf(" | key %d: %.1f / %.1f ms (%.1f / %.1f ms CPU)", key, median(row.ms),
                    *std::max_element(row.ms.begin(), row.ms.end()), median(row.cpu),
                    *std::max_element(row.cpu.begin(), row.cpu.end()));
                all.insert(all.end(), row.ms.begin(), row.ms.end());
                allCpu.insert(allCpu.end(), row.cpu.begin(), row.cpu.end());
            }
            std::printf(" | every key: %.1f / %.1f ms (%.1f ms CPU at the median) | target 16 ms idle\n",
                median(all), *std::max_element(all.begin(), all.end()), median(allCpu));
        }
        for (const auto& [busy, launch] : figures.launch) {
            const double peer = median(figures.ripgrep.at(busy));
            const std::vector<double>& shown = figures.shown.at(busy);
            std::printf(
                "summary: launch in the app window on an X server, %s, %d cores busy (median / worst of "
                "%d rounds): window shown with the folder %.1f / %.1f ms, \"%s\" listed %.1f / %.1f "
                "ms | rg --files %.1f ms | listed / rg %.2f\n",
                qPrintable(name), busy, rounds, median(shown), *std::max_element(shown.begin(), shown.end()),
                QFileInfo(QString::fromLatin1(kWantedFile)).fileName().toUtf8().constData(), median(launch),
                *std::max_element(launch.begin(), launch.end()), peer,
                peer > 0 ? median(launch) / peer : 0.0);
        }
    }
    std::printf("summary: load average %.2f %.2f %.2f at the end\n", load[0], load[1], load[2]);
}

// Ten hard-linked copies of the tree, for the index's limit of 50,000
// files (made once, beside it).
QString tenfoldTree(const QString& tree)
{
    const QString tenfold = tree + QStringLiteral("-x10");
    if (QFileInfo::exists(tenfold + QStringLiteral("/.complete")))
        return tenfold;
    std::printf("making %s (ten hard-linked copies of %s)\n", qPrintable(tenfold), qPrintable(tree));
    std::fflush(stdout);
    QDir(tenfold).removeRecursively();
    QDir().mkpath(tenfold + QStringLiteral("/.git"));
    for (int copy = 0; copy < 10; ++copy) {
        const QString into = tenfold + QStringLiteral("/copy%1").arg(copy);
        QDir().mkpath(into);
        for (const QString& top : QDir(tree).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QProcess::execute(
                    QStringLiteral("cp"), {QStringLiteral("-al"), tree + QLatin1Char('/') + top, into})
                != 0)
                fail("could not copy the tree");
        }
    }
    writeFile(tenfold + QStringLiteral("/.complete"));
    return tenfold;
}

// Both trees in the real window: the kernel tree and its tenfold copy.
void runQuickOpenRows()
{
    const QString tree = kernelTree();
    if (tree.isEmpty()) {
        std::printf("quick open in the app window: skipped, no kernel tree (scripts/install-deps.sh bench "
                    "makes it)\n");
        return;
    }
    const std::unique_ptr<QProcess> server = startVirtualServer(QStringLiteral("1600x1000x24"));
    VirtualKeyboard driver;
    if (!server || !driver.start()) {
        std::printf("quick open in the app window: skipped, no Xvfb or python3-xlib (scripts/install-deps.sh "
                    "bench installs them)\n");
        return;
    }
    keyboard = &driver;
    for (const auto& [name, path] : {std::pair(QStringLiteral("kernel tree"), tree),
             std::pair(QStringLiteral("tenfold kernel tree"), tenfoldTree(tree))}) {
        QuickOpenFigures& figures = quickOpenFigures[name];
        runQuickOpenKeys(figures, path);
        runLaunchRounds(figures, path);
    }
    keyboard = nullptr;
    server->kill();
    server->waitForFinished();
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
    const QString tree = kernelTree();
    return tree.isEmpty() ? generatedFolder() : tree;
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
    if (argc == 5 && std::strcmp(argv[1], "--launched-window") == 0) {
        QApplication app(argc, argv);
        return launchedWindow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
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
    runQuickOpenRows();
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
