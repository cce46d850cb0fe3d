// A child that floods the terminal with huge scroll counts (CSI 65535 S,
// 8,192 times: 64 KB; mixed with colours or text; CSI 65535 T; CSI 5000 S,
// below the scroll-back's limit, mixed with text) or with line feeds,
// against the same amount of plain text, each fed as one 64 KB read (the
// pane's read size, on the GUI thread) into an 80 x 24 terminal whose
// 10,000-line scroll-back is already full. The summary prints how many
// times the plain text's time each hostile stream takes: below 1 it goes at
// least as fast as plain text.
#include "BenchSummary.h"
#include "terminal/TerminalEmulator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{

constexpr size_t kStreamBytes = 65536;

std::string repeatedTo(const std::string& piece)
{
    std::string text;
    while (text.size() + piece.size() <= kStreamBytes)
        text += piece;
    return text;
}

std::string plainText()
{
    std::string text;
    for (int line = 0; text.size() < kStreamBytes; ++line) {
        text += "line " + std::to_string(line)
            + ": the quick brown fox jumps over the lazy dog, twice over\r\n";
    }
    text.resize(kStreamBytes);
    return text;
}

std::string coloursAndScrolls()
{
    std::string text;
    for (int i = 0; text.size() < kStreamBytes - 16; ++i)
        text += "\x1b[4" + std::to_string(i % 8) + "m\x1b[65535S";
    return text;
}

void feedStream(benchmark::State& state, const std::string* stream)
{
    // A terminal that has been in use: its scroll-back is full.
    TerminalEmulator terminal(80, 24);
    terminal.setScrollbackLimit(10000);
    for (int i = 0; i < 10100; ++i)
        terminal.feed(QByteArrayView("earlier output of a long session\r\n"));
    const QByteArrayView bytes(stream->data(), qsizetype(stream->size()));
    for (auto _ : state) {
        terminal.feed(bytes);
        benchmark::DoNotOptimize(terminal.scrollbackCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream->size()));
}

} // namespace

int main(int argc, char** argv)
{
    static const std::string plain = plainText();
    static const std::string scrolls = repeatedTo("\x1b[65535S");
    static const std::string scrollsAndText = repeatedTo("\x1b[65535Sx");
    static const std::string colours = coloursAndScrolls();
    static const std::string scrollsDown = repeatedTo("\x1b[65535T");
    static const std::string smallerScrollsAndText = repeatedTo("\x1b[5000Sx");
    static const std::string lineFeeds(kStreamBytes, '\n');
    static const std::string lineEnds = repeatedTo("\r\n");
    benchmark::RegisterBenchmark("BM_PlainText", feedStream, &plain)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HugeScrollCounts", feedStream, &scrolls)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HugeScrollCountsWithColours", feedStream, &colours)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HugeScrollCountsWithText", feedStream, &scrollsAndText)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_HugeScrollDownCounts", feedStream, &scrollsDown)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_ScrollCountsBelowTheLimitWithText", feedStream, &smallerScrollsAndText)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_LineFeedFlood", feedStream, &lineFeeds)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_LineEndFlood", feedStream, &lineEnds)->Unit(benchmark::kMicrosecond);

    SummaryReporter reporter({}, SummaryReporter::Clock::cpu);
    if (!runBenchmarks(argc, argv, reporter))
        return 1;

    std::printf("summary (stream time / plain text time, 64 KB each):");
    for (const char* ours : {"BM_HugeScrollCounts", "BM_HugeScrollCountsWithColours",
             "BM_HugeScrollCountsWithText", "BM_HugeScrollDownCounts", "BM_ScrollCountsBelowTheLimitWithText",
             "BM_LineFeedFlood", "BM_LineEndFlood"}) {
        if (const auto ratio = reporter.ratio(ours, "BM_PlainText"))
            std::printf(" %s %.2fx", ours, *ratio);
    }
    std::printf("\n");
    return 0;
}
