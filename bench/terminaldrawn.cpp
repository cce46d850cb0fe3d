// The terminal as the user sees it, beside VTE and xterm: three real windows
// on a virtual X server (Xvfb, started here), each a fresh process running
// the same shell in the same folder, with the same font, the same 93 x 10
// cell grid and the same 10,000-line scroll-back. A driver process of its
// own (Python with python3-xlib) does for each terminal exactly what it
// does for the others: it gives the window the focus, types through XTest
// as a user's keyboard does, and looks at the screen until the pixels show
// the answer, so every figure ends when the frame is on screen.
//
// - Key echo: 'x' and BackSpace in turn, each after a pause, timed from the
//   key event until the server has drawn the answer's pixels at the start of
//   the first row (the driver wakes to the server's damage reports, then
//   looks); the terminals take turns of a few keys each round, in an order
//   that rotates, so a change of the machine's load falls on all of them,
//   idle and again with every core busy. Three cases: keys in a shell that
//   has been waiting, the first key a fresh terminal gets (a new window for
//   every key), and keys answered by a program that keeps streaming text
//   into the rows below its answer.
// - Drawn streams: "sh <script>" typed, timed from Return until the block of
//   colour the script prints after cat'ing its stream shows on the screen.
//
//   bench_terminaldrawn [--benchmark_filter=...]
//
// TOLLVERA_DRAWN_MB sets the size of the text streams (50 by default; the
// number stream is always `seq 1 5000000`), TOLLVERA_ECHO_ROUNDS the rounds
// of keys (12 by default; a turn of 10 keys per terminal each, or one fresh
// window per terminal for the first key). Run it pinned to the cores it may
// use (taskset); the summary names them.
#include "terminal/TerminalViewController.h"

#include "../tests/support/EndWithParent.h"
#include "BenchSummary.h"
#include "BusyCores.h"
#include "VirtualDisplay.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <sched.h>
#include <xcb/xcb.h>

namespace
{

constexpr int kColumns = 93;
constexpr int kRows = 10;
constexpr int kScrollback = 10000;
constexpr int kFontPixels = 16;
const char kFontFamily[] = "DejaVu Sans Mono";
constexpr int kKeysPerTurn = 10;
constexpr int kDefaultEchoRounds = 12;
constexpr int kStreamTimeoutSeconds = 600;

// The block of colour that ends every stream; no stream shows it.
const char kMarkerColour[] = "48;2;18;52;86";

// ---------------------------------------------------------------------------
// Our terminal's window, run as a process of its own:
//   bench_terminaldrawn --our-window TITLE SHELL X Y

class ScriptPane : public TerminalViewController
{
public:
    explicit ScriptPane(QString shell)
        : shell(std::move(shell))
    {
    }

protected:
    QString resolveShellURL() const override { return shell; }

private:
    QString shell;
};

// With TOLLVERA_ECHO_TRACE set, our window writes to stderr when (on the
// monotonic clock the driver reads too) the GUI thread took each X key
// event from Qt's event thread, each key reached the grid, each chunk of
// output was parsed, each paint of the grid began and the event loop next
// went idle after it (the frame handed to the X server); the driver writes
// when it sent each key and saw its echo.
class EchoTrace : public QObject, public QAbstractNativeEventFilter
{
public:
    static qint64 now()
    {
        timespec time {};
        clock_gettime(CLOCK_MONOTONIC, &time);
        return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
    }
    bool nativeEventFilter(const QByteArray&, void* message, qintptr*) override
    {
        if ((static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_KEY_PRESS)
            std::fprintf(stderr, "trace native %lld\n", now());
        return false;
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            std::fprintf(stderr, "trace key %lld\n", now());
        else if (event->type() == QEvent::Paint) {
            std::fprintf(stderr, "trace paint %lld\n", now());
            painted = true;
        }
        return false;
    }
    void aboutToBlock()
    {
        if (std::exchange(painted, false))
            std::fprintf(stderr, "trace flushed %lld\n", now());
    }

private:
    bool painted = false;
};

int runOurWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 6)
        return 2;
    ScriptPane pane(arguments[3]);
    QWidget* view = pane.view();
    view->setWindowTitle(arguments[2]);
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(kFontPixels);
    TerminalGridView* grid = pane.gridView();
    grid->setTerminalFont(font);
    view->move(arguments[4].toInt(), arguments[5].toInt());
    view->resize(int(kColumns * grid->cellWidth()) + 40, int(kRows * grid->cellHeight()) + 10);
    view->show();
    // Keys go to the grid once the window has the focus, as in the editor.
    grid->setFocus();
    TerminalSession& session = *pane.sessions().at(0);
    session.emulator.setScrollbackLimit(kScrollback);
    EchoTrace trace;
    if (qEnvironmentVariableIsSet("TOLLVERA_ECHO_TRACE")) {
        grid->installEventFilter(&trace);
        app.installNativeEventFilter(&trace);
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
            &trace, [&trace] { trace.aboutToBlock(); });
        session.emulator.onUpdate = [update = session.emulator.onUpdate] {
            std::fprintf(stderr, "trace output %lld\n", EchoTrace::now());
            update();
        };
    }
    // The grid to exactly kColumns x kRows cells, once the window shows.
    auto fit = std::make_shared<QTimer>();
    int attempts = 0;
    QObject::connect(fit.get(), &QTimer::timeout, [&, fit] {
        const QSize extra(int(std::ceil((kColumns - session.emulator.columns()) * grid->cellWidth())),
            int(std::ceil((kRows - session.emulator.rows()) * grid->cellHeight())));
        if (extra.isNull() || ++attempts > 20) {
            fit->stop();
            std::printf("grid %dx%d\n", session.emulator.columns(), session.emulator.rows());
            std::fflush(stdout);
            return;
        }
        view->resize(view->size() + extra);
    });
    fit->start(50);
    return app.exec();
}

// ---------------------------------------------------------------------------
// The peers' windows.

const char kVteScript[] = R"(
import sys, gi
gi.require_version('Gtk', '3.0')
gi.require_version('Vte', '2.91')
from gi.repository import Gtk, Vte, GLib, Pango
title, shell, folder, font, columns, rows, scrollback, x, y = sys.argv[1:10]
window = Gtk.Window(title=title)
terminal = Vte.Terminal()
terminal.set_font(Pango.FontDescription(font))
terminal.set_scrollback_lines(int(scrollback))
terminal.set_cursor_blink_mode(Vte.CursorBlinkMode.OFF)
terminal.set_size(int(columns), int(rows))
window.add(terminal)
window.move(int(x), int(y))
window.show_all()
window.connect('destroy', Gtk.main_quit)
terminal.connect('child-exited', lambda *a: Gtk.main_quit())
terminal.spawn_async(Vte.PtyFlags.DEFAULT, folder, [shell], None, GLib.SpawnFlags.DEFAULT,
    None, None, -1, None, None, None)
Gtk.main()
)";

// The program that answers keys while its output streams: it scrolls lines
// of text through rows 5 to 10 as fast as the terminal takes them and, for
// every key, shows or clears a block of colour in the first row (where the
// driver looks), written between two pieces of the stream. The tty is raw,
// so the answer is this program's, as a shell's echo is.
const char kStreamingAnswerScript[] = R"(
import os, select, tty
tty.setraw(0)
os.set_blocking(1, False)
stream = b'streaming 0123456789 the build warning src/main.cpp:42:7 error: value unsigned done\r\n' * 64
offset = 0
answer = b'\x1b[2J\x1b[5;10r\x1b[10;1H'
shown = False
while True:
    readable, writable, _ = select.select([0], [1], [])
    if readable:
        if b'\x03' in os.read(0, 64):
            break
        shown = not shown
        block = b'\x1b[48;2;18;52;86m' + b' ' * 24 + b'\x1b[0m' if shown else b'\x1b[K'
        answer += b'\x1b7\x1b[1;1H' + block + b'\x1b8'
        continue
    try:
        if answer:
            answer = answer[os.write(1, answer):]
        else:
            offset = (offset + os.write(1, stream[offset:])) % len(stream)
    except BlockingIOError:
        pass
)";

// The driver: reads one command a line, answers one line.
//   focus TITLE            -> "x y width height" of the window, once it shows
//   echo TITLE KEYS SEED   -> KEYS times in seconds (-1: no change seen)
//   stream TITLE COMMAND   -> seconds from Return to the marker on screen
//   type TITLE COMMAND     -> "typed" once COMMAND and Return are typed
const char kDriverScript[] = R"(
import os, select, sys, time, random, re
from Xlib import X, XK, display
from Xlib.ext import damage, xtest
d = display.Display()
root = d.screen().root
d.damage_query_version()
DAMAGE_NOTIFY = d.extension_event.DamageNotify
NET_WM_NAME = d.intern_atom('_NET_WM_NAME')
TRACE = 'TOLLVERA_ECHO_TRACE' in os.environ
MARKER = re.compile(rb'(?:\x56\x34\x12.){24}', re.S)

def name_of(window):
    try:
        prop = window.get_full_property(NET_WM_NAME, 0)
        if prop is not None:
            value = prop.value
            return value.decode() if isinstance(value, bytes) else str(value)
        value = window.get_wm_name()
        return value.decode() if isinstance(value, bytes) else value
    except Exception:
        return None

def find(title):
    end = time.monotonic() + 30
    while time.monotonic() < end:
        for window in root.query_tree().children:
            if name_of(window) == title:
                try:
                    if window.get_attributes().map_state == X.IsViewable:
                        return window
                except Exception:
                    pass
        time.sleep(0.05)
    return None

def area(window):
    geometry = window.get_geometry()
    origin = root.translate_coords(window, 0, 0)
    return origin.x, origin.y, geometry.width, geometry.height

def grab(rect):
    x, y, width, height = rect
    return root.get_image(x, y, width, height, X.ZPixmap, 0xffffffff).data

def keycode(name):
    return d.keysym_to_keycode(XK.string_to_keysym(name))

def press(name):
    code = keycode(name)
    xtest.fake_input(d, X.KeyPress, code)
    xtest.fake_input(d, X.KeyRelease, code)
    d.flush()

def type_command(window, words):
    focus(window)
    time.sleep(0.2)
    for character in ' '.join(words):
        press(KEY_NAMES.get(character, character))
        time.sleep(0.01)

def focus(window):
    window.set_input_focus(X.RevertToParent, X.CurrentTime)
    d.sync()

def stable(rect):
    # The area as it stays: two grabs 30 ms apart that agree.
    last = grab(rect)
    while True:
        time.sleep(0.03)
        now = grab(rect)
        if now == last:
            return now
        last = now

def windows_under(window):
    found = [window]
    for child in window.query_tree().children:
        found += windows_under(child)
    return found

def watch(window):
    # Damage on the window and every window inside it: the server tells
    # when something is drawn there, once until the driver takes the
    # damage away, so it looks at the screen only after a drawing, and a
    # terminal that draws in many small requests sends no more reports.
    watched = {}
    for each in windows_under(window):
        if each.get_attributes().win_class == X.InputOutput:
            watched[each.id] = each.damage_create(damage.DamageReportNonEmpty)
    d.sync()
    return watched

def unwatch(watched):
    for damage_id in watched.values():
        d.damage_destroy(damage_id)
    d.sync()
    drain()

def drain():
    while d.pending_events():
        d.next_event()

def repaired(watched):
    # The damage so far taken away: the next drawing is reported again.
    for damage_id in watched.values():
        d.damage_subtract(damage_id)
    d.sync()
    drain()

def wait_drawn(rect, watched, start, done):
    # Seconds from `start` until the server drew what `done` accepts in the
    # area: the time the driver woke to the drawing, -1 after two seconds.
    while True:
        left = start + 2 - time.monotonic()
        if left <= 0:
            return -1.0
        if not d.pending_events():
            select.select([d], [], [], left)
        woke = time.monotonic()
        drawn = False
        while d.pending_events():
            event = d.next_event()
            if event.type & 0x7f == DAMAGE_NOTIFY:
                d.damage_subtract(event.damage)
                drawn = True
        if drawn and done(grab(rect)):
            return woke - start

KEY_NAMES = {' ': 'space', '.': 'period', '/': 'slash', '-': 'minus'}

for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    window = find(words[1])
    if window is None:
        print('missing', flush=True)
        continue
    if words[0] == 'focus':
        focus(window)
        print(' '.join(str(v) for v in area(window)), flush=True)
    elif words[0] == 'echo':
        keys, seed = int(words[2]), int(words[3])
        rng = random.Random(seed)
        focus(window)
        x, y, width, height = area(window)
        # The start of the first row, where the prompt waits and the keys
        # echo: small, so a look costs the server little.
        rect = (x, y, min(width, 200), min(height, 24))
        watched = watch(window)
        time.sleep(0.3)
        # 'x' and BackSpace in turn leave the row as it was two keys before,
        # so from the second key on the driver knows the answer's pixels and
        # waits for exactly them; a terminal that draws an answer in several
        # requests is seen when the last one lands. With more than one key,
        # a pair that is not timed comes first.
        warm = 2 if keys > 1 else 0
        times = []
        previous = None
        for key in range(keys + warm):
            base = stable(rect)
            answer = previous
            previous = base
            repaired(watched)
            start = time.monotonic()
            press('x' if key % 2 == 0 else 'BackSpace')
            seen = wait_drawn(rect, watched, start, lambda image: image == answer if answer else image != base)
            if key < warm:
                continue
            times.append(seen)
            if TRACE:
                print(f'trace sent {int(start * 1e9)} seen {int((start + seen) * 1e9)}', file=sys.stderr, flush=True)
            time.sleep(rng.uniform(0.05, 0.15))
        unwatch(watched)
        print(' '.join(f'{t:.6f}' for t in times), flush=True)
    elif words[0] == 'type':
        type_command(window, words[2:])
        press('Return')
        print('typed', flush=True)
    elif words[0] == 'stream':
        type_command(window, words[2:])
        rect = area(window)
        stable(rect)
        start = time.monotonic()
        press('Return')
        seen = -1.0
        while time.monotonic() - start < float(sys.argv[1]):
            if MARKER.search(grab(rect)):
                seen = time.monotonic() - start
                break
            time.sleep(0.002)
        print(f'{seen:.6f}', flush=True)
)";

struct Stream {
    const char* name;
    QString path;
    QString script; // a one-letter file name in the folder
};

QTemporaryDir* folder = nullptr;
std::vector<Stream> streams;
QString shellScript;
QString streamingAnswerScript; // a one-letter file name in the folder
QString python;

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", folder->path());
    environment.insert("LANG", "C.UTF-8");
    environment.remove("LC_ALL");
    environment.insert("GDK_BACKEND", "x11");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("PS1", "$ ");
    return environment;
}

void writeStreams(qint64 megabytes)
{
    const qint64 size = megabytes * 1024 * 1024;
    const char* const words[] = {"the", "build", "terminal", "warning:", "src/main.cpp:42:7",
        "error:", "value", "unsigned", "return", "std::vector<int>", "0x7ffd", "done"};
    const char* const wide[] = {"漢字", "東京都", "résumé", "naïve", "中文字幕", "Ελληνικά", "café", "日本語",
        "한국어", "Zürich", "ñandú", "ありがとう"};
    auto addStream = [&](const char* name, const char* script, const QString& path) {
        QFile file(folder->filePath(script));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("cat '" + path.toLocal8Bit() + "'\nprintf '\\033[" + kMarkerColour
            + "m                              \\033[0m\\n'\n");
        streams.push_back({name, path, script});
    };
    auto write = [&](const char* name, const char* script, auto&& line) {
        const QString path = folder->filePath(QString(name) + ".txt");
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
        addStream(name, script, path);
    };
    write("plain", "p", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 9; ++w)
            line += QByteArray(words[(n * 7 + w * 3) % 12]) + ' ';
        return line + "\n";
    });
    write("sgr", "g", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 9; ++w) {
            line += "\x1b[" + QByteArray::number(31 + (n + w) % 7) + (w % 3 == 0 ? ";1m" : "m")
                + words[(n * 5 + w) % 12] + "\x1b[0m ";
        }
        return line + "\n";
    });
    write("utf8", "u", [&](qint64 n) {
        QByteArray line;
        for (int w = 0; w < 8; ++w)
            line += QByteArray(wide[(n * 5 + w * 7) % 12]) + ' ';
        return line + "\n";
    });
    const QString seqPath = folder->filePath("seq.txt");
    QProcess seq;
    testsupport::endWithParent(seq);
    seq.setStandardOutputFile(seqPath);
    seq.start("seq", {"1", "5000000"});
    if (seq.waitForFinished(-1) && seq.exitCode() == 0)
        addStream("seq", "s", seqPath);
}

// The shell every terminal runs, whatever arguments it is given: bash
// without start-up files (readline echoes the keys, as in a user's shell),
// else sh.
void writeShellScript()
{
    shellScript = folder->filePath("shell");
    QFile file(shellScript);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (!QStandardPaths::findExecutable("bash").isEmpty())
        file.write("#!/bin/sh\nPS1='$ ' exec bash --norc --noprofile -i\n");
    else
        file.write("#!/bin/sh\nPS1='$ ' exec sh -i\n");
    file.close();
    file.setPermissions(file.permissions() | QFile::ExeOwner);
}

void writeStreamingAnswerScript()
{
    QFile file(folder->filePath("k"));
    if (file.open(QIODevice::WriteOnly) && file.write(kStreamingAnswerScript) > 0)
        streamingAnswerScript = "k";
}

// The driver process, one for the whole run.
class Driver
{
public:
    bool start()
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setProcessEnvironment(childEnvironment());
        testsupport::endWithParent(process);
        process.start(python, {"-c", kDriverScript, QString::number(kStreamTimeoutSeconds)});
        return process.waitForStarted();
    }
    QByteArray ask(const QByteArray& command, int timeoutMilliseconds)
    {
        process.write(command + "\n");
        process.waitForBytesWritten();
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(timeoutMilliseconds) && clock.elapsed() > timeoutMilliseconds)
                return {};
        }
        return process.readLine().trimmed();
    }

private:
    QProcess process;
};

Driver* driver = nullptr;

enum class Kind { Ours, Vte, Xterm };
const char* const kKindNames[] = {"ours", "VTE", "xterm"};

// One terminal window in a process of its own, closed with the object.
class TerminalWindow
{
public:
    TerminalWindow(Kind kind, int slot)
        : title(QString("terminal-%1-%2").arg(kKindNames[int(kind)]).arg(slot))
    {
        const int x = 0;
        const int y = slot * 260;
        process.setProcessEnvironment(childEnvironment());
        process.setWorkingDirectory(folder->path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        testsupport::endWithParent(process);
        switch (kind) {
        case Kind::Ours:
            process.start(QCoreApplication::applicationFilePath(),
                {"--our-window", title, shellScript, QString::number(x), QString::number(y)});
            break;
        case Kind::Vte:
            process.start(python,
                {"-c", kVteScript, title, shellScript, folder->path(),
                    QString("%1 %2px").arg(kFontFamily).arg(kFontPixels), QString::number(kColumns),
                    QString::number(kRows), QString::number(kScrollback), QString::number(x),
                    QString::number(y)});
            break;
        case Kind::Xterm:
            process.start("xterm",
                {"-T", title, "-geometry", QString("%1x%2+%3+%4").arg(kColumns).arg(kRows).arg(x).arg(y),
                    "-fa", QString("%1:pixelsize=%2").arg(kFontFamily).arg(kFontPixels), "-sl",
                    QString::number(kScrollback), "-e", shellScript});
            break;
        }
        started = process.waitForStarted();
    }
    ~TerminalWindow()
    {
        process.kill();
        process.waitForFinished();
    }
    // Waits for the window and its shell's prompt; false when it never shows.
    bool ready()
    {
        if (!started || driver->ask("focus " + title.toLatin1(), 40000).split(' ').size() != 4)
            return false;
        QThread::msleep(1500); // the shell's start and first prompt
        return true;
    }

    QString title;

private:
    QProcess process;
    bool started = false;
};

// The cores this process (and every window it starts) may run on, as
// taskset writes them.
QString allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return QStringLiteral("?");
    QStringList ranges;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        ranges << (last == cpu ? QString::number(cpu) : QStringLiteral("%1-%2").arg(cpu).arg(last));
        cpu = last;
    }
    return ranges.join(QLatin1Char(','));
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

struct EchoFigures {
    double median = 0;
    double p90 = 0;
    size_t keys = 0;
    int rounds = 0;
};
std::map<std::string, EchoFigures> echoFigures; // by "<case> <idle or busy>/<kind>"

enum class EchoCase { WaitingShell, FirstKey, WhileStreaming };
const char* const kEchoCaseNames[] = {"shell", "first_key", "streaming"};

// The key times the driver answered, in seconds; keys it never saw echo
// are left out.
void addEchoTimes(const QByteArray& answer, std::vector<double>& times)
{
    for (const QByteArray& field : answer.split(' ')) {
        const double seconds = field.toDouble();
        if (seconds > 0)
            times.push_back(seconds);
    }
}

QByteArray echoCommand(const TerminalWindow& window, int keys, int seed)
{
    return "echo " + window.title.toLatin1() + " " + QByteArray::number(keys) + " "
        + QByteArray::number(seed);
}

void echoBenchmark(benchmark::State& state, EchoCase echoCase, bool busy)
{
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("TOLLVERA_ECHO_ROUNDS", &ok);
    const int rounds = ok && asked > 0 ? asked : kDefaultEchoRounds;
    std::vector<double> times[3];
    for (auto _ : state) {
        std::optional<BusyCores> load;
        if (echoCase == EchoCase::FirstKey) {
            // A fresh window per key, in an order that rotates; the load
            // runs while each starts, as it would on a busy machine.
            if (busy)
                load.emplace();
            for (int round = 0; round < rounds; ++round) {
                for (int turn = 0; turn < 3; ++turn) {
                    const int kind = (round + turn) % 3;
                    TerminalWindow window(Kind(kind), 0);
                    if (!window.ready()) {
                        state.SkipWithError(("no window: " + window.title).toStdString().c_str());
                        return;
                    }
                    addEchoTimes(driver->ask(echoCommand(window, 1, round * 3 + turn), 30000), times[kind]);
                }
            }
            state.SetIterationTime(percentile(times[0], 0.5));
            continue;
        }
        std::vector<std::unique_ptr<TerminalWindow>> windows;
        for (Kind kind : {Kind::Ours, Kind::Vte, Kind::Xterm})
            windows.push_back(std::make_unique<TerminalWindow>(kind, int(kind)));
        for (const auto& window : windows) {
            if (!window->ready()) {
                state.SkipWithError(("no window: " + window->title).toStdString().c_str());
                return;
            }
            if (echoCase == EchoCase::WhileStreaming
                && driver->ask(
                       "type " + window->title.toLatin1() + " python3 " + streamingAnswerScript.toLatin1(),
                       30000)
                    != "typed") {
                state.SkipWithError(("the stream did not start in " + window->title).toStdString().c_str());
                return;
            }
        }
        if (echoCase == EchoCase::WhileStreaming)
            QThread::msleep(1000); // every stream under way
        if (busy)
            load.emplace();
        for (int round = 0; round < rounds; ++round) {
            for (int turn = 0; turn < 3; ++turn) {
                const int kind = (round + turn) % 3;
                addEchoTimes(
                    driver->ask(echoCommand(*windows[size_t(kind)], kKeysPerTurn, round * 3 + turn), 120000),
                    times[kind]);
            }
        }
        state.SetIterationTime(percentile(times[0], 0.5));
    }
    const std::string condition = std::string(kEchoCaseNames[int(echoCase)]) + (busy ? " busy" : " idle");
    for (int kind = 0; kind < 3; ++kind) {
        const EchoFigures figures {
            percentile(times[kind], 0.5), percentile(times[kind], 0.9), times[kind].size(), rounds};
        echoFigures[condition + "/" + kKindNames[kind]] = figures;
        state.counters[std::string(kKindNames[kind]) + "_ms"] = figures.median * 1e3;
        state.counters[std::string(kKindNames[kind]) + "_p90_ms"] = figures.p90 * 1e3;
        state.counters[std::string(kKindNames[kind]) + "_keys"] = double(times[kind].size());
    }
    state.counters["rounds"] = rounds;
}

std::map<std::string, double> drawnSeconds; // by "<stream>/<kind>"

void drawnBenchmark(benchmark::State& state, const Stream* stream)
{
    double total[3] = {};
    int runs = 0;
    for (auto _ : state) {
        // Each a fresh process, one after another, in an order that rotates.
        for (int turn = 0; turn < 3; ++turn) {
            const int kind = (runs + turn) % 3;
            TerminalWindow window(Kind(kind), 0);
            if (!window.ready()) {
                state.SkipWithError(("no window: " + window.title).toStdString().c_str());
                return;
            }
            const double seconds
                = driver
                      ->ask("stream " + window.title.toLatin1() + " sh " + stream->script.toLatin1(),
                          (kStreamTimeoutSeconds + 30) * 1000)
                      .toDouble();
            if (seconds <= 0) {
                state.SkipWithError(("the marker never showed in " + window.title).toStdString().c_str());
                return;
            }
            total[kind] += seconds;
        }
        ++runs;
        state.SetIterationTime(total[0] / runs);
    }
    const qint64 bytes = QFileInfo(stream->path).size();
    for (int kind = 0; kind < 3; ++kind) {
        const double seconds = total[kind] / std::max(runs, 1);
        drawnSeconds[std::string(stream->name) + "/" + kKindNames[kind]] = seconds;
        state.counters[std::string(kKindNames[kind]) + "_MB/s"] = double(bytes) / 1e6 / seconds;
    }
    state.counters["VTE/ours"] = total[1] / total[0];
    state.counters["xterm/ours"] = total[2] / total[0];
}

void registerBenchmarks()
{
    const std::pair<EchoCase, const char*> echoCases[] = {{EchoCase::WaitingShell, "BM_Echo"},
        {EchoCase::FirstKey, "BM_EchoFirstKey"}, {EchoCase::WhileStreaming, "BM_EchoWhileStreaming"}};
    for (const auto& [echoCase, name] : echoCases) {
        for (bool busy : {false, true}) {
            benchmark::RegisterBenchmark((std::string(name) + (busy ? "/busy" : "/idle")).c_str(),
                [echoCase, busy](benchmark::State& state) { echoBenchmark(state, echoCase, busy); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Stream& stream : streams) {
        benchmark::RegisterBenchmark((std::string("BM_Drawn/") + stream.name).c_str(),
            [&stream](benchmark::State& state) { drawnBenchmark(state, &stream); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--our-window")
        return runOurWindow(argc, argv);

    QCoreApplication app(argc, argv);
    std::unique_ptr<QProcess> server = startVirtualServer();
    if (!server) {
        std::fprintf(stderr, "bench_terminaldrawn: could not start Xvfb\n");
        return 1;
    }
    // Debian's own Python, which has the GObject and Xlib bindings.
    python = QFileInfo::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    QTemporaryDir temporary;
    folder = &temporary;
    bool ok = false;
    const qint64 megabytes = qEnvironmentVariableIntValue("TOLLVERA_DRAWN_MB", &ok);
    writeStreams(ok && megabytes > 0 ? megabytes : 50);
    writeShellScript();
    writeStreamingAnswerScript();
    Driver theDriver;
    if (!theDriver.start()) {
        std::fprintf(stderr, "bench_terminaldrawn: the driver did not start (python3-xlib)\n");
        return 1;
    }
    driver = &theDriver;
    registerBenchmarks();

    SummaryReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("summary: on cores %s;", qPrintable(allowedCores()));
    for (const char* condition : {"shell idle", "shell busy", "first_key idle", "first_key busy",
             "streaming idle", "streaming busy"}) {
        if (!echoFigures.count(std::string(condition) + "/ours"))
            continue;
        std::printf(" key echo %s, %d rounds (median / p90 ms, keys):", condition,
            echoFigures[std::string(condition) + "/ours"].rounds);
        for (const char* kind : kKindNames) {
            const EchoFigures& figures = echoFigures[std::string(condition) + "/" + kind];
            std::printf(" %s %.1f / %.1f, %zu", kind, figures.median * 1e3, figures.p90 * 1e3, figures.keys);
        }
        std::printf(";");
    }
    std::printf(" drawn (peer's time / ours):");
    for (const Stream& stream : streams) {
        const std::string key = std::string(stream.name) + "/";
        if (!drawnSeconds.count(key + "ours"))
            continue;
        std::printf(" %s VTE %.2fx xterm %.2fx", stream.name,
            drawnSeconds[key + "VTE"] / drawnSeconds[key + "ours"],
            drawnSeconds[key + "xterm"] / drawnSeconds[key + "ours"]);
    }
    std::printf("\n");
    driver = nullptr;
    server->terminate();
    server->waitForFinished();
    return 0;
}
