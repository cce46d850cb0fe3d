// The terminal as the user sees it: a real window on a virtual X server
// (Xvfb, started here), the terminal pane running /bin/sh, a stream cat'ed
// to it, timed from the command until the line after the stream is drawn.
// The peer is VTE in a GTK window on the same server (driven through
// Python's GObject bindings), at the same grid size, font size and
// scroll-back, on the same files, in the same run, runs alternating.
//
// It also times a key's echo: from the key sent to the shell until its echo
// is drawn (the median of 30 keys), in both.
//
//   bench_terminaldrawn [--benchmark_repetitions=N]
//
// TOLLVERA_DRAWN_MB sets the size of the text streams (50 by default); the
// number stream is always `seq 1 5000000`.
#include "settings/PreferencesStore.h"
#include "terminal/TerminalViewController.h"

#include "BenchSummary.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

#include <sys/resource.h>

namespace
{

constexpr int kColumns = 93;
constexpr int kRows = 10;
constexpr int kScrollback = 10000;
constexpr int kTimeoutMilliseconds = 600000;
const char kMarker[] = "END-OF-STREAM";
// Typed as END-OF''-STREAM, so the echo of the command is no marker.
const char kCommandTail[] = "; echo END-OF''-STREAM";

struct Stream {
    const char* name;
    QString path;
};

QTemporaryDir* streamFolder = nullptr;

// Runs the event loop until `done` holds or `milliseconds` pass.
template<typename Predicate> bool waitFor(Predicate done, int milliseconds)
{
    // Sleeps in the event loop as the application's own loop does; the
    // timer wakes it to look at the clock.
    QTimer wake;
    wake.start(20);
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pause(int milliseconds)
{
    waitFor([] { return false; }, milliseconds);
}
std::vector<Stream> streams;
QString fontDescription;

// Starts Xvfb on a free display and points this process at it; the server
// stops with the process.
std::unique_ptr<QProcess> startVirtualServer()
{
    for (int display = 91; display < 120; ++display) {
        if (QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(display))
            || QFileInfo::exists(QString("/tmp/.X%1-lock").arg(display)))
            continue;
        auto server = std::make_unique<QProcess>();
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start("Xvfb", {QString(":%1").arg(display), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (!server->waitForStarted())
            return nullptr;
        for (int i = 0; i < 100 && !QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(display)); ++i)
            QThread::msleep(50);
        qputenv("DISPLAY", QString(":%1").arg(display).toLatin1());
        return server;
    }
    return nullptr;
}

void writeStreams(qint64 megabytes)
{
    const qint64 size = megabytes * 1024 * 1024;
    const char* const words[] = {"the", "build", "terminal", "warning:", "src/main.cpp:42:7", "error:", "value",
        "unsigned", "return", "std::vector<int>", "0x7ffd", "done"};
    const char* const wide[] = {"漢字", "東京都", "résumé", "naïve", "中文字幕", "Ελληνικά", "café", "日本語",
        "한국어", "Zürich", "ñandú", "ありがとう"};
    auto write = [&](const char* name, auto&& line) {
        const QString path = streamFolder->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        QByteArray buffer;
        for (qint64 written = 0, n = 0; written < size; ++n) {
            buffer += line(n);
            if (buffer.size() > (1 << 20) || written + buffer.size() >= size) {
                written += buffer.size();
                file.write(buffer);
                buffer.clear();
            }
        }
        streams.push_back({name, path});
    };
    write("plain", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 9; ++w)
            line += QByteArray(words[(n * 7 + w * 3) % 12]) + ' ';
        return line + "\n";
    });
    write("sgr", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 9; ++w) {
            line += "\x1b[" + QByteArray::number(31 + (n + w) % 7) + (w % 3 == 0 ? ";1m" : "m")
                + words[(n * 5 + w) % 12] + "\x1b[0m ";
        }
        return line + "\n";
    });
    write("utf8", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 8; ++w)
            line += QByteArray(wide[(n * 5 + w * 7) % 12]) + ' ';
        return line + "\n";
    });
    const QString seqPath = streamFolder->filePath("seq");
    QProcess seq;
    seq.setStandardOutputFile(seqPath);
    seq.start("seq", {"1", "5000000"});
    if (seq.waitForFinished(-1) && seq.exitCode() == 0)
        streams.push_back({"seq", seqPath});
}

class ShPane : public TerminalViewController
{
protected:
    QString resolveShellURL() const override { return QStringLiteral("/bin/sh"); }
};

bool screenShowsMarker(const TerminalEmulator& emulator)
{
    for (int row = 0; row < emulator.rows(); ++row) {
        QString text;
        for (const TerminalCell& cell : emulator.screenRow(row))
            text += QChar(char16_t(cell.character < 0x10000 ? cell.character : U'?'));
        if (text.startsWith(QLatin1String(kMarker)))
            return true;
    }
    return false;
}

// Notes the first paint of the grid that draws the marker.
class MarkerWatch : public QObject
{
public:
    MarkerWatch(QWidget* grid, const TerminalEmulator& emulator)
        : emulator(emulator)
    {
        grid->installEventFilter(this);
    }
    bool drawn = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !drawn && screenShowsMarker(emulator))
            drawn = true;
        return false;
    }

private:
    const TerminalEmulator& emulator;
};

// One stream through our pane: seconds until the marker is drawn; none on
// failure.
std::optional<double> runOurs(const Stream& stream)
{
    ShPane pane;
    QWidget* view = pane.view();
    view->resize(800, 200);
    view->show();
    if (!waitFor([&] { return view->windowHandle() && view->windowHandle()->isExposed(); }, 10000))
        return std::nullopt;
    TerminalGridView* grid = pane.gridView();
    TerminalSession& session = *pane.sessions().at(0);
    session.emulator.setScrollbackLimit(kScrollback);
    // The grid to 93 x 10 cells.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QSize extra(int((kColumns - session.emulator.columns()) * grid->cellWidth()),
            int((kRows - session.emulator.rows()) * grid->cellHeight()));
        if (extra.isNull())
            break;
        view->resize(view->size() + extra);
        pause(30);
    }
    if (session.emulator.columns() != kColumns || session.emulator.rows() != kRows)
        std::fprintf(stderr, "our grid is %dx%d\n", session.emulator.columns(), session.emulator.rows());
    if (!waitFor([&] { return session.started && session.emulator.cursorX() > 0; }, 10000))
        return std::nullopt;
    pause(100);
    MarkerWatch watch(grid, session.emulator);
    QElapsedTimer clock;
    clock.start();
    session.process->write("cat '" + stream.path.toLocal8Bit() + "'" + kCommandTail + "\r");
    if (!waitFor([&] { return watch.drawn; }, kTimeoutMilliseconds))
        return std::nullopt;
    return clock.nsecsElapsed() / 1e9;
}

const char kVteScript[] = R"(
import sys, time, resource, gi
gi.require_version('Gtk', '3.0')
gi.require_version('Vte', '2.91')
from gi.repository import Gtk, Vte, GLib, Pango
path, font, columns, rows, scrollback = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
window = Gtk.Window()
terminal = Vte.Terminal()
terminal.set_font(Pango.FontDescription(font))
terminal.set_scrollback_lines(scrollback)
terminal.set_size(columns, rows)
window.add(terminal)
window.show_all()
state = {'start': None, 'seen': False, 'done': False}
def changed(*args):
    if state['start'] is None or state['seen']:
        return
    column, row = terminal.get_cursor_position()
    text = terminal.get_text_range(max(row - 2, 0), 0, row, columns, None)[0] or ''
    if 'END-OF-STREAM' in text:
        state['seen'] = True
def drawn(clock):
    if state['seen'] and not state['done']:
        state['done'] = True
        elapsed = time.monotonic() - state['start']
        rss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print(f'{elapsed} {rss}', flush=True)
        GLib.idle_add(Gtk.main_quit)
echo = {'keys': [], 'start': None, 'column': 0, 'seen': False}
def echoChanged(*args):
    if echo['start'] is not None and terminal.get_cursor_position()[0] > echo['column']:
        echo['seen'] = True
def echoDrawn(clock):
    if echo['start'] is None or not echo['seen']:
        return
    echo['keys'].append(time.monotonic() - echo['start'])
    echo['start'] = None
    if len(echo['keys']) == 30:
        keys = sorted(echo['keys'])
        print(f"{keys[len(keys) // 2]} {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}", flush=True)
        GLib.idle_add(Gtk.main_quit)
    else:
        GLib.timeout_add(30, typeKey)
def typeKey():
    echo['column'] = terminal.get_cursor_position()[0]
    echo['seen'] = False
    echo['start'] = time.monotonic()
    terminal.feed_child(b'x')
    return False
def spawned(*args):
    pass
if path == '--echo':
    terminal.connect('contents-changed', echoChanged)
    window.get_window().get_frame_clock().connect('after-paint', echoDrawn)
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, ['/bin/sh'], ['PS1=$ ', 'PATH=/usr/bin:/bin'],
        GLib.SpawnFlags.DEFAULT, None, None, -1, None, spawned, None)
    GLib.timeout_add(1500, typeKey)
    GLib.timeout_add(60000, Gtk.main_quit)
    Gtk.main()
    sys.exit(0)
terminal.connect('contents-changed', changed)
window.get_window().get_frame_clock().connect('after-paint', drawn)
def start():
    state['start'] = time.monotonic()
    terminal.spawn_async(Vte.PtyFlags.DEFAULT, None, ['/bin/sh', '-c', "cat '" + path + "'; echo END-OF''-STREAM"],
        None, GLib.SpawnFlags.DEFAULT, None, None, -1, None, spawned, None)
    return False
GLib.timeout_add(500, start)
GLib.timeout_add(600000, Gtk.main_quit)
Gtk.main()
)";

// Notes the first paint after the cursor moved right past `column`.
class EchoWatch : public QObject
{
public:
    EchoWatch(QWidget* grid, const TerminalEmulator& emulator)
        : emulator(emulator)
    {
        grid->installEventFilter(this);
    }
    int column = 0;
    bool drawn = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !drawn && emulator.cursorX() > column)
            drawn = true;
        return false;
    }

private:
    const TerminalEmulator& emulator;
};

// The median time from a key sent to the shell until its echo is drawn.
std::optional<double> ourEchoSeconds()
{
    ShPane pane;
    QWidget* view = pane.view();
    view->resize(800, 200);
    view->show();
    TerminalSession& session = *pane.sessions().at(0);
    if (!waitFor([&] { return session.started && session.emulator.cursorX() > 0; }, 10000))
        return std::nullopt;
    pause(300);
    EchoWatch watch(pane.gridView(), session.emulator);
    std::vector<double> keys;
    for (int key = 0; key < 30; ++key) {
        watch.column = session.emulator.cursorX();
        watch.drawn = false;
        QElapsedTimer clock;
        clock.start();
        session.process->write("x");
        if (!waitFor([&] { return watch.drawn; }, 5000))
            return std::nullopt;
        keys.push_back(clock.nsecsElapsed() / 1e9);
        pause(30);
    }
    std::sort(keys.begin(), keys.end());
    return keys[keys.size() / 2];
}

struct PeerFigures {
    double seconds = 0;
    long peakKilobytes = 0;
};

std::optional<PeerFigures> runVte(const QString& path)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("GDK_BACKEND", "x11");
    python.setProcessEnvironment(environment);
    // Debian's own Python, which has the GObject bindings.
    python.start(QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3",
        {"-c", kVteScript, path, fontDescription, QString::number(kColumns), QString::number(kRows),
            QString::number(kScrollback)});
    if (!python.waitForFinished(kTimeoutMilliseconds + 5000) || python.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    return PeerFigures {fields[0].toDouble(), fields[1].toLong()};
}

long ourPeakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void registerBenchmarks()
{
    benchmark::RegisterBenchmark("BM_Echo_Ours", [](benchmark::State& state) {
        for (auto _ : state) {
            const std::optional<double> seconds = ourEchoSeconds();
            if (!seconds) {
                state.SkipWithError("no echo drawn");
                break;
            }
            state.SetIterationTime(*seconds);
        }
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Echo_VTE", [](benchmark::State& state) {
        for (auto _ : state) {
            const std::optional<PeerFigures> figures = runVte("--echo");
            if (!figures) {
                state.SkipWithError("VTE did not run (python3-gi, gir1.2-vte-2.91)");
                break;
            }
            state.SetIterationTime(figures->seconds);
        }
    })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    for (const Stream& stream : streams) {
        const qint64 bytes = QFileInfo(stream.path).size();
        // Ours and VTE alternate: each iteration runs both, and each is
        // reported under its own name.
        benchmark::RegisterBenchmark((std::string("BM_Drawn_Ours/") + stream.name).c_str(),
            [stream, bytes](benchmark::State& state) {
                for (auto _ : state) {
                    const std::optional<double> seconds = runOurs(stream);
                    if (!seconds) {
                        state.SkipWithError("our pane did not draw the marker");
                        break;
                    }
                    state.SetIterationTime(*seconds);
                }
                state.SetBytesProcessed(state.iterations() * bytes);
                state.counters["peakMB"] = double(ourPeakKilobytes()) / 1024;
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("BM_Drawn_VTE/") + stream.name).c_str(),
            [stream, bytes](benchmark::State& state) {
                long peak = 0;
                for (auto _ : state) {
                    const std::optional<PeerFigures> figures = runVte(stream.path);
                    if (!figures) {
                        state.SkipWithError("VTE did not run (python3-gi, gir1.2-vte-2.91)");
                        break;
                    }
                    peak = figures->peakKilobytes;
                    state.SetIterationTime(figures->seconds);
                }
                state.SetBytesProcessed(state.iterations() * bytes);
                state.counters["peakMB"] = double(peak) / 1024;
            })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QProcess> server = startVirtualServer();
    if (!server) {
        std::fprintf(stderr, "bench_terminaldrawn: could not start Xvfb\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    streamFolder = &folder;
    bool ok = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("TOLLVERA_DRAWN_MB", &ok);
    writeStreams(ok && megabytes > 0 ? megabytes : 50);
    const QFont font = PreferencesStore::shared().terminalFont();
    fontDescription = QString("%1 %2").arg(font.family()).arg(font.pointSizeF());
    registerBenchmarks();

    SummaryReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("summary (VTE's time / ours: our drawn throughput over VTE's; target 2x):");
    for (const Stream& stream : streams) {
        const std::string ours = std::string("BM_Drawn_Ours/") + stream.name;
        const std::string peer = std::string("BM_Drawn_VTE/") + stream.name;
        if (const auto ratio = reporter.ratio(peer, ours))
            std::printf(" %s %.2fx", stream.name, *ratio);
    }
    if (const auto ratio = reporter.ratio("BM_Echo_Ours", "BM_Echo_VTE"))
        std::printf("; key echo (ours / VTE's median time) %.2fx", *ratio);
    std::printf("\n");
    server->terminate();
    server->waitForFinished();
    return 0;
}
