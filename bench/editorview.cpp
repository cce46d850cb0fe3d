// The editor pane against Qt's stock QPlainTextEdit showing the same 10 MB
// C++ file in the same window size: opening to the first paint, one typed
// character near the end (edit, undo record, immediate re-colour, repaint
// of the damaged area) and scrolling one page. Ends with a summary line of
// the three ratios (QPlainTextEdit time / ours: above 1 means we are faster).
#include <benchmark/benchmark.h>

#include "editor/CodeEditorView.h"
#include "editor/TollveraTextView.h"
#include "settings/FontSizes.h"
#include "settings/PreferencesStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QWindow>

#include <cstdio>
#include <map>
#include <optional>

namespace
{

constexpr qsizetype kTargetBytes = 10'000'000;
constexpr QSize kWindowSize(1000, 800);

// A C++ file of about 10 MB: the same handful of functions, renamed.
const QString& cppFilePath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString file = QDir(folder.path()).filePath(QStringLiteral("large.cpp"));
        QByteArray text = "#include <vector>\n#include <string>\n\n";
        for (int i = 0; text.size() < kTargetBytes; ++i) {
            const QByteArray n = QByteArray::number(i);
            text += "// Sums the even values of a list " + n
                + " times over.\n"
                  "static int sumEven"
                + n
                + "(const std::vector<int>& values)\n{\n"
                  "    int total = 0; /* running sum */\n"
                  "    for (int value : values) {\n"
                  "        if (value % 2 == 0)\n"
                  "            total += value * "
                + n
                + ";\n"
                  "    }\n"
                  "    const std::string label = \"sum "
                + n
                + "\";\n"
                  "    return total + int(label.size());\n}\n\n";
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            std::abort();
        return file;
    }();
    return path;
}

PreferencesStore& preferences()
{
    static PreferencesStore store = [] {
        PreferencesStore loaded;
        loaded.loadAtLaunch();
        return loaded;
    }();
    return store;
}

void flushPaints(QWidget* window)
{
    QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
}

// Lets the background colouring of an opened file finish and be applied,
// so that the timed loop sees the steady state and no pass competes with it.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void waitUntilExposed(QWidget* window)
{
    for (int i = 0; i < 200 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the paint events a viewport receives, so a figure is known to
// include the painting it claims.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

void typeKey(QWidget* target, Qt::Key key, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

std::unique_ptr<CodeEditorView> openPane()
{
    auto pane = std::make_unique<CodeEditorView>(preferences(), false);
    pane->resize(kWindowSize);
    pane->show();
    pane->openFile(QUrl::fromLocalFile(cppFilePath()));
    benchmark::DoNotOptimize(pane->grab());
    return pane;
}

std::unique_ptr<QPlainTextEdit> openPlainTextEdit()
{
    auto edit = std::make_unique<QPlainTextEdit>();
    // The pane's own font (family and pixel size from the settings), so both
    // show as much.
    edit->setFont(monospacedFontNamed(preferences().editorFontName, preferences().editorFontSize));
    edit->resize(kWindowSize);
    edit->show();
    QFile file(cppFilePath());
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    edit->setPlainText(QString::fromUtf8(file.readAll()));
    benchmark::DoNotOptimize(edit->grab());
    return edit;
}

void BM_OpenToFirstPaint_Tollvera(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(openPane());
}
BENCHMARK(BM_OpenToFirstPaint_Tollvera)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenToFirstPaint_QPlainTextEdit(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(openPlainTextEdit());
}
BENCHMARK(BM_OpenToFirstPaint_QPlainTextEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TypeCharacterNearEnd_Tollvera(benchmark::State& state)
{
    auto pane = openPane();
    settle();
    waitUntilExposed(pane.get());
    TollveraTextView* view = pane->textView;
    PaintCounter counter(view->viewport());
    view->setFocus();
    view->setSelectedRange({view->length() - 40, 0});
    view->scrollRangeToVisible(view->selectedRange());
    flushPaints(pane.get());
    for (auto _ : state) {
        typeKey(view, Qt::Key_X, QStringLiteral("x"));
        flushPaints(pane.get());
    }
    state.counters["paints"] = counter.paints;
}
BENCHMARK(BM_TypeCharacterNearEnd_Tollvera)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_TypeCharacterNearEnd_QPlainTextEdit(benchmark::State& state)
{
    auto edit = openPlainTextEdit();
    waitUntilExposed(edit.get());
    PaintCounter counter(edit->viewport());
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(edit->document()->characterCount() - 41);
    edit->setTextCursor(cursor);
    edit->ensureCursorVisible();
    flushPaints(edit.get());
    for (auto _ : state) {
        typeKey(edit.get(), Qt::Key_X, QStringLiteral("x"));
        flushPaints(edit.get());
    }
    state.counters["paints"] = counter.paints;
}
BENCHMARK(BM_TypeCharacterNearEnd_QPlainTextEdit)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_ScrollOnePage_Tollvera(benchmark::State& state)
{
    auto pane = openPane();
    settle();
    waitUntilExposed(pane.get());
    TollveraTextView* view = pane->textView;
    PaintCounter counter(view->viewport());
    view->setScrollY(view->contentHeight() / 2);
    flushPaints(pane.get());
    const qreal page = view->viewport()->height();
    qreal direction = 1;
    int step = 0;
    for (auto _ : state) {
        // Down twenty pages, back up twenty: new text on every step.
        if (++step % 20 == 0)
            direction = -direction;
        view->setScrollY(view->scrollY() + direction * page);
        flushPaints(pane.get());
    }
    state.counters["paints"] = counter.paints;
}
BENCHMARK(BM_ScrollOnePage_Tollvera)->Unit(benchmark::kMicrosecond)->Iterations(400);

void BM_ScrollOnePage_QPlainTextEdit(benchmark::State& state)
{
    auto edit = openPlainTextEdit();
    waitUntilExposed(edit.get());
    PaintCounter counter(edit->viewport());
    QScrollBar* bar = edit->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    flushPaints(edit.get());
    int direction = 1;
    int step = 0;
    for (auto _ : state) {
        if (++step % 20 == 0)
            direction = -direction;
        bar->setValue(bar->value() + direction * bar->pageStep());
        flushPaints(edit.get());
    }
    state.counters["paints"] = counter.paints;
}
BENCHMARK(BM_ScrollOnePage_QPlainTextEdit)->Unit(benchmark::kMicrosecond)->Iterations(400);

// Console output as usual, keeping each benchmark's real time per iteration.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<double> ratio(const std::string& what) const
    {
        const auto ours = times.find("BM_" + what + "_Tollvera");
        const auto stock = times.find("BM_" + what + "_QPlainTextEdit");
        if (ours == times.end() || stock == times.end() || ours->second <= 0)
            return std::nullopt;
        return stock->second / ours->second;
    }

    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("summary (QPlainTextEdit time / ours):");
    for (const char* what : {"OpenToFirstPaint", "TypeCharacterNearEnd", "ScrollOnePage"}) {
        if (const auto ratio = reporter.ratio(what))
            std::printf(" %s %.2fx", what, *ratio);
    }
    std::printf("\n");
    return 0;
}
