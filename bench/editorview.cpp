// The editor pane against Qt's stock QPlainTextEdit showing the same 10 MB
// C++ file in the same window size: opening to the first paint, one typed
// character near the end (edit, undo record, immediate re-colour, repaint
// of the damaged area) and scrolling one page. Ends with a summary line of
// the ratios (QPlainTextEdit time / ours: above 1 means we are faster); the
// typed character is also timed beside a QPlainTextEdit with a
// QSyntaxHighlighter, which re-colours what is typed as ours does.
#include <benchmark/benchmark.h>

#include "BenchSummary.h"
#include "EventLoopTiming.h"
#include "CppSyntaxHighlighter.h"
#include "editor/pane/CodeEditorView.h"
#include "editor/view/TollveraTextView.h"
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
    TollveraTextView* view = pane->textView();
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

void typeNearEndOfPlainTextEdit(benchmark::State& state, bool highlighted)
{
    auto edit = openPlainTextEdit();
    std::optional<CppSyntaxHighlighter> highlighter;
    if (highlighted)
        highlighter.emplace(edit->document());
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

// As a user would compare: the stock editor without colours, and with a
// highlighter re-colouring what is typed as ours does.
void BM_TypeCharacterNearEnd_QPlainTextEdit(benchmark::State& state)
{
    typeNearEndOfPlainTextEdit(state, false);
}
BENCHMARK(BM_TypeCharacterNearEnd_QPlainTextEdit)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_TypeCharacterNearEnd_QPlainTextEditHighlighted(benchmark::State& state)
{
    typeNearEndOfPlainTextEdit(state, true);
}
BENCHMARK(BM_TypeCharacterNearEnd_QPlainTextEditHighlighted)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_ScrollOnePage_Tollvera(benchmark::State& state)
{
    auto pane = openPane();
    settle();
    waitUntilExposed(pane.get());
    TollveraTextView* view = pane->textView();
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

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SummaryReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("summary (QPlainTextEdit time / ours):");
    const auto print = [&](const char* label, const std::string& what, const std::string& peer) {
        if (const auto ratio = reporter.ratio("BM_" + what + "_Tollvera", "BM_" + what + "_" + peer))
            std::printf(" %s %.2fx", label, 1 / *ratio);
    };
    print("OpenToFirstPaint", "OpenToFirstPaint", "QPlainTextEdit");
    print("TypeCharacterNearEnd", "TypeCharacterNearEnd", "QPlainTextEdit");
    print("TypeCharacterNearEnd(highlighted peer)", "TypeCharacterNearEnd", "QPlainTextEditHighlighted");
    print("ScrollOnePage", "ScrollOnePage", "QPlainTextEdit");
    std::printf("\n");
    return 0;
}
