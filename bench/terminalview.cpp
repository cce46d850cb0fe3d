// The terminal view's drawing on a 200 x 60 screen of coloured text, each
// beside plain QPainter::drawText of the same text in the same run:
// - a full repaint of the screen into a QImage, against drawText of each
//   line in one colour (the floor) and of each colour run with its colours;
//   also of a screen whose every line holds a web address, which the view
//   marks as a link;
// - streaming output as the pane shows it (feed a batch of coloured lines,
//   size and scroll the grid in its scroll area, updateChangedLines, paint
//   the window), with 4 and with 60 new lines per batch, against drawText
//   of the same new lines into a screen-sized image.
// Times are CPU times, as all drawing runs on this thread, so that other
// load on the machine skews both sides as little as possible. Ends with one
// summary line of the ratios (view time / drawText time).
#include "BenchSummary.h"

#include <benchmark/benchmark.h>

#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalGridView.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace
{

constexpr int kColumns = 200;
constexpr int kRows = 60;
constexpr int kScrollbackLimit = 10000;

const char* const kWords[] = {"the", "build", "terminal", "warning:", "src/main.cpp:42:7", "error:", "value",
    "return", "static", "include", "0x7ffe", "[100%]", "linking", "test", "passed", "const", "template",
    "std::vector<int>", "42", "Compiling"};

// A stretch of cells in one colour: 256-colour foreground, sometimes a
// background, sometimes bold.
struct Run {
    std::string text;
    int foreground = 7;
    int background = -1; // none: the default background
    bool bold = false;
};
using Line = std::vector<Run>;

// A line of coloured words between `minimum` and kColumns cells wide.
Line generatedLine(std::mt19937& random, int minimum)
{
    const int width = minimum + int(random() % unsigned(kColumns - minimum + 1));
    Line line;
    int used = 0;
    while (true) {
        Run run;
        run.text = kWords[random() % std::size(kWords)];
        run.text += ' ';
        if (used + int(run.text.size()) > width)
            break;
        run.foreground = int(random() % 256);
        run.background = random() % 5 == 0 ? int(random() % 256) : -1;
        run.bold = random() % 4 == 0;
        used += int(run.text.size());
        line.push_back(std::move(run));
    }
    return line;
}

std::string plainText(const Line& line)
{
    std::string text;
    for (const Run& run : line)
        text += run.text;
    return text;
}

// The line as a program writes it: SGR before each run, a reset at the end.
std::string escaped(const Line& line)
{
    std::string bytes;
    for (const Run& run : line) {
        bytes += "\x1b[";
        bytes += run.bold ? "1;" : "";
        bytes += "38;5;" + std::to_string(run.foreground);
        if (run.background >= 0)
            bytes += ";48;5;" + std::to_string(run.background);
        bytes += 'm';
        bytes += run.text;
    }
    bytes += "\x1b[0m";
    return bytes;
}

// The full screen: every row written at its own place, no scroll-back.
struct Screen {
    std::vector<Line> lines;
    std::string bytes;
};

Screen makeScreen(bool withLinks)
{
    std::mt19937 random(1);
    Screen made;
    for (int row = 0; row < kRows; ++row) {
        if (withLinks) {
            Line line = generatedLine(random, kColumns - 60);
            const std::string address = "https://example.org/ci/build/" + std::to_string(row) + "/log.txt ";
            int used = 0;
            for (const Run& run : line)
                used += int(run.text.size());
            while (!line.empty() && used + int(address.size()) > kColumns) {
                used -= int(line.back().text.size());
                line.pop_back();
            }
            line.insert(line.begin() + std::ptrdiff_t(line.size() / 2), Run {address, 12, -1, false});
            made.lines.push_back(std::move(line));
        } else {
            made.lines.push_back(generatedLine(random, kColumns - 10));
        }
        made.bytes += "\x1b[" + std::to_string(row + 1) + ";1H" + escaped(made.lines.back());
    }
    made.bytes += "\x1b[1;1H";
    return made;
}

const Screen& fullScreen(bool withLinks = false)
{
    static const Screen plain = makeScreen(false);
    static const Screen linked = makeScreen(true);
    return withLinks ? linked : plain;
}

// Streamed output: lines of varying width ending in CR LF, kept both as
// bytes for the emulator and as plain text for drawText.
struct Stream {
    std::vector<std::string> plainLines;
    std::vector<std::string> escapedLines;
};

const Stream& stream()
{
    static const Stream made = [] {
        std::mt19937 random(2);
        Stream lines;
        for (int i = 0; i < 4000; ++i) {
            const Line line = generatedLine(random, 30);
            lines.plainLines.push_back(plainText(line));
            lines.escapedLines.push_back(escaped(line) + "\r\n");
        }
        return lines;
    }();
    return made;
}

std::array<QColor, 256> xtermPalette()
{
    std::array<QColor, 256> colors;
    for (int i = 0; i < 16; ++i)
        colors[size_t(i)] = QColor::fromRgb((i & 1) ? 205 : 0, (i & 2) ? 205 : 0, (i & 4) ? 205 : 0);
    for (int i = 16; i < 232; ++i) {
        const int n = i - 16;
        colors[size_t(i)] = QColor::fromRgb(n / 36 * 51, n / 6 % 6 * 51, n % 6 * 51);
    }
    for (int i = 232; i < 256; ++i)
        colors[size_t(i)] = QColor::fromRgb(8 + (i - 232) * 10, 8 + (i - 232) * 10, 8 + (i - 232) * 10);
    return colors;
}

// What the plain drawText passes share with the view: its fonts and cells.
struct PlainPainter {
    QFont regular;
    QFont bold;
    qreal cellWidth = 7;
    qreal cellHeight = 15;
    qreal ascent = 12;
    QSize size;
    std::array<QColor, 256> palette = xtermPalette();

    explicit PlainPainter(const TerminalGridView& view)
        : regular(view.terminalFont())
        , bold(view.boldFont())
        , cellWidth(view.cellWidth())
        , cellHeight(view.cellHeight())
        , ascent(view.cellHeight() - view.baselineOffset())
        , size(int(std::ceil(2 * TerminalGridView::kLeftInset + kColumns * view.cellWidth())),
              int(std::ceil(2 * TerminalGridView::kTopInset + kRows * view.cellHeight())))
    {
    }

    qreal baseline(int row) const { return TerminalGridView::kTopInset + row * cellHeight + ascent; }

    void drawLine(QPainter& painter, int row, const QString& text) const
    {
        painter.fillRect(
            QRectF(0, TerminalGridView::kTopInset + row * cellHeight, size.width(), cellHeight), Qt::black);
        painter.drawText(QPointF(TerminalGridView::kLeftInset, baseline(row)), text);
    }
};

// The view as the pane hosts it: the content widget of a scroll area whose
// viewport shows exactly the grid.
struct HostedView {
    TerminalEmulator emulator {kColumns, kRows};
    std::unique_ptr<QScrollArea> scrollArea = std::make_unique<QScrollArea>();
    TerminalGridView* view = new TerminalGridView; // owned by the scroll area

    HostedView()
    {
        emulator.setScrollbackLimit(kScrollbackLimit);
        scrollArea->setFrameShape(QFrame::NoFrame);
        scrollArea->setWidgetResizable(false);
        scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        scrollArea->setWidget(view);
        view->setDefaultBackground(Qt::black);
        view->setEmulator(&emulator);
        const PlainPainter metrics(*view);
        scrollArea->resize(metrics.size.width() + scrollArea->verticalScrollBar()->sizeHint().width(),
            metrics.size.height());
        scrollArea->show();
        QCoreApplication::processEvents();
    }

    // What the pane does once per coalesced batch of output.
    void display()
    {
        const QSize content = scrollArea->viewport()->size();
        const int height = std::max(content.height(), int(std::ceil(view->documentHeight())));
        if (view->size() != QSize(content.width(), height))
            view->resize(content.width(), height);
        QScrollBar* bar = scrollArea->verticalScrollBar();
        const int bottom = std::max(view->height() - content.height(), 0);
        if (bar->maximum() != bottom)
            bar->setRange(0, bottom);
        bar->setValue(bottom);
        view->updateChangedLines();
        QCoreApplication::sendPostedEvents(scrollArea.get(), QEvent::UpdateRequest);
    }
};

// Argument 1: every line holds a web address.
void BM_FullScreen_GridView(benchmark::State& state)
{
    TerminalGridView view;
    TerminalEmulator emulator(kColumns, kRows);
    const Screen& screen = fullScreen(state.range(0) != 0);
    emulator.feed(QByteArrayView(screen.bytes.data(), qsizetype(screen.bytes.size())));
    view.setDefaultBackground(Qt::black);
    view.setEmulator(&emulator);
    const PlainPainter metrics(view);
    view.resize(metrics.size);
    if (view.gridSize(view.width(), view.height()) != TerminalGridView::GridSize {kColumns, kRows})
        state.SkipWithError("the view does not fit the grid");
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    QImage blank(image.size(), image.format());
    blank.fill(Qt::black);
    if (image == blank)
        state.SkipWithError("the view drew nothing");
    state.counters["cells/s"]
        = benchmark::Counter(double(state.iterations()) * kColumns * kRows, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FullScreen_GridView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FullScreen_DrawTextPerLine(benchmark::State& state)
{
    const TerminalGridView view;
    const PlainPainter plain(view);
    std::vector<QString> lines;
    for (const Line& line : fullScreen().lines)
        lines.push_back(QString::fromStdString(plainText(line)));
    QImage image(plain.size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(plain.regular);
        painter.setPen(Qt::white);
        for (int row = 0; row < kRows; ++row)
            plain.drawLine(painter, row, lines[size_t(row)]);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FullScreen_DrawTextPerLine)->Unit(benchmark::kMillisecond);

void BM_FullScreen_DrawTextPerRun(benchmark::State& state)
{
    const TerminalGridView view;
    const PlainPainter plain(view);
    struct PlacedRun {
        QString text;
        QRectF cells;
        QColor foreground;
        std::optional<QColor> background;
        bool bold;
    };
    std::vector<PlacedRun> runs;
    for (int row = 0; row < kRows; ++row) {
        int column = 0;
        for (const Run& run : fullScreen().lines[size_t(row)]) {
            const QRectF cells(TerminalGridView::kLeftInset + column * plain.cellWidth,
                TerminalGridView::kTopInset + row * plain.cellHeight,
                double(run.text.size()) * plain.cellWidth, plain.cellHeight);
            runs.push_back({QString::fromStdString(run.text), cells, plain.palette[size_t(run.foreground)],
                run.background >= 0 ? std::optional(plain.palette[size_t(run.background)]) : std::nullopt,
                run.bold});
            column += int(run.text.size());
        }
    }
    QImage image(plain.size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        for (const PlacedRun& run : runs) {
            if (run.background)
                painter.fillRect(run.cells, *run.background);
            painter.setFont(run.bold ? plain.bold : plain.regular);
            painter.setPen(run.foreground);
            painter.drawText(QPointF(run.cells.left(), run.cells.top() + plain.ascent), run.text);
        }
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FullScreen_DrawTextPerRun)->Unit(benchmark::kMillisecond);

// Each iteration is one batch of `state.range(0)` new lines; the scroll-back
// is full before timing starts, so every batch drops old lines as in a long
// session.
void BM_Stream_GridView(benchmark::State& state)
{
    const int batchLines = int(state.range(0));
    const Stream& lines = stream();
    HostedView hosted;
    size_t next = 0;
    auto feedLines = [&](int count) {
        std::string batch;
        for (int i = 0; i < count; ++i, next = (next + 1) % lines.escapedLines.size())
            batch += lines.escapedLines[next];
        hosted.emulator.feed(QByteArrayView(batch.data(), qsizetype(batch.size())));
        return batch.size();
    };
    feedLines(kScrollbackLimit + kRows + 1);
    hosted.display();
    feedLines(batchLines);
    hosted.display();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes += feedLines(batchLines);
        hosted.display();
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["lines/s"]
        = benchmark::Counter(double(state.iterations()) * batchLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stream_GridView)->Arg(4)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_Stream_DrawText(benchmark::State& state)
{
    const int batchLines = int(state.range(0));
    const TerminalGridView view;
    const PlainPainter plain(view);
    std::vector<QString> lines;
    for (const std::string& line : stream().plainLines)
        lines.push_back(QString::fromStdString(line));
    QImage image(plain.size, QImage::Format_ARGB32_Premultiplied);
    size_t next = 0;
    int row = 0;
    for (auto _ : state) {
        QPainter painter(&image);
        painter.setFont(plain.regular);
        painter.setPen(Qt::white);
        for (int i = 0; i < batchLines; ++i, next = (next + 1) % lines.size(), row = (row + 1) % kRows)
            plain.drawLine(painter, row, lines[next]);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["lines/s"]
        = benchmark::Counter(double(state.iterations()) * batchLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stream_DrawText)->Arg(4)->Arg(60)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    SummaryReporter reporter({}, SummaryReporter::Clock::cpu);
    if (!runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("summary (view time / drawText time):");
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_FullScreen_GridView/0", "BM_FullScreen_DrawTextPerLine"},
        {"BM_FullScreen_GridView/0", "BM_FullScreen_DrawTextPerRun"},
        {"BM_FullScreen_GridView/1", "BM_FullScreen_DrawTextPerLine"},
        {"BM_Stream_GridView/4", "BM_Stream_DrawText/4"},
        {"BM_Stream_GridView/60", "BM_Stream_DrawText/60"},
    };
    for (const auto& [ours, baseline] : pairs) {
        if (const auto ratio = reporter.ratio(ours, baseline))
            std::printf(" %s vs %s %.2fx", ours, baseline, *ratio);
    }
    std::printf("\n");
    return 0;
}
