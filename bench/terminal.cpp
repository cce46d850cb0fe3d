// Terminal parser-and-screen throughput on an 80 x 24 screen with a
// 10,000-line scroll-back, on five generated corpora of at least 20 MB:
// plain ASCII lines, SGR-heavy 256-colour output, UTF-8 text of mixed
// scripts, CJK text and full-screen cursor-addressed redraws. Beside each
// runs a plain memchr pass over the same bytes, the memory-bound limit; the
// emulator's "vs_memchr" counter is how many times slower than that pass
// it is. Each corpus is fed idle and again with every core busy. Then a
// width change that re-wraps the full scroll-back, beside copying every
// line's cells once.
#include "BusyCores.h"

#include "terminal/TerminalEmulator.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace
{

constexpr size_t kCorpusBytes = 20u * 1000u * 1000u;
constexpr qsizetype kReadChunk = 65536; // the pane's read size

const char* const kWords[] = {"the", "build", "terminal", "warning", "src/main.cpp", "error:", "value",
    "return", "static", "include", "0x7ffe", "[100%]", "linking", "test", "passed", "const", "template", "->",
    "std::vector", "42"};

std::string word(std::mt19937& random)
{
    return kWords[random() % std::size(kWords)];
}

// Build logs, compiler output, cat of a source file.
std::string plainAsciiCorpus()
{
    std::mt19937 random(1);
    std::string text;
    while (text.size() < kCorpusBytes) {
        const int words = 2 + int(random() % 14);
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                text += ' ';
            text += word(random);
        }
        text += "\r\n";
    }
    return text;
}

// ls --color, syntax-highlighted diffs, coloured test runners.
std::string sgrCorpus()
{
    std::mt19937 random(2);
    std::string text;
    while (text.size() < kCorpusBytes) {
        const int words = 4 + int(random() % 10);
        for (int i = 0; i < words; ++i) {
            text += "\x1b[38;5;";
            text += std::to_string(random() % 256);
            text += 'm';
            if (random() % 4 == 0) {
                text += "\x1b[1;48;5;";
                text += std::to_string(random() % 256);
                text += 'm';
            }
            text += word(random);
            text += "\x1b[0m ";
        }
        text += "\r\n";
    }
    return text;
}

// Mixed scripts: accented Latin, Greek, Cyrillic, CJK, box drawing, emoji.
std::string utf8Corpus()
{
    const char* const pieces[] = {"café", "naïve", "Ωμέγα", "λόγος", "привет", "мир", "漢字", "日本語",
        "한국어", "┌──┐", "│", "😀", "→", "∑", "ß", "ğ"};
    std::mt19937 random(3);
    std::string text;
    while (text.size() < kCorpusBytes) {
        const int words = 3 + int(random() % 12);
        for (int i = 0; i < words; ++i) {
            if (i > 0)
                text += ' ';
            text += pieces[random() % std::size(pieces)];
        }
        text += "\r\n";
    }
    return text;
}

// Chinese and Japanese prose: three-byte characters, each two cells wide,
// with a few ASCII digits and punctuation.
std::string cjkCorpus()
{
    const char* const pieces[] = {"漢字", "日本語", "東京都", "中文字幕", "ありがとう", "カタカナ", "簡体字",
        "繁體字", "编译器", "終了しました", "。", "、", "2024年", "第3章"};
    std::mt19937 random(5);
    std::string text;
    while (text.size() < kCorpusBytes) {
        const int words = 3 + int(random() % 10);
        for (int i = 0; i < words; ++i)
            text += pieces[random() % std::size(pieces)];
        text += "\r\n";
    }
    return text;
}

// A full-screen program repainting every row of an 80 x 24 screen at
// absolute positions, with colours and erase to end of line.
std::string redrawCorpus()
{
    std::mt19937 random(4);
    std::string text;
    while (text.size() < kCorpusBytes) {
        text += random() % 8 == 0 ? "\x1b[H\x1b[2J" : "\x1b[H";
        for (int row = 1; row <= 24; ++row) {
            text += "\x1b[";
            text += std::to_string(row);
            text += ";1H\x1b[3";
            text += std::to_string(random() % 8);
            text += 'm';
            std::string line;
            while (line.size() < 80) {
                line += word(random);
                line += ' ';
            }
            text.append(line, 0, 70 + random() % 10);
            text += "\x1b[0m\x1b[K";
        }
        text += "\x1b[24;1H";
    }
    return text;
}

struct Corpus {
    const char* name;
    std::string bytes;
};

std::map<std::string, double> memchrBytesPerSecond;

// Rates are taken over this thread's CPU time, so other load on the machine
// skews the emulator and the memchr pass alike as little as possible.
double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void memchrPass(benchmark::State& state, const Corpus* corpus)
{
    const double start = threadSeconds();
    for (auto _ : state) {
        // A byte the corpora never hold, so one pass reads every byte.
        const void* found = std::memchr(corpus->bytes.data(), '\0', corpus->bytes.size());
        benchmark::DoNotOptimize(found);
    }
    const double rate = double(state.iterations()) * double(corpus->bytes.size()) / (threadSeconds() - start);
    memchrBytesPerSecond[corpus->name] = rate;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus->bytes.size()));
    state.counters["MB/s"] = rate / 1e6;
}

void emulatorFeed(benchmark::State& state, const Corpus* corpus, bool busy)
{
    const QByteArrayView bytes(corpus->bytes.data(), qsizetype(corpus->bytes.size()));
    std::optional<BusyCores> load;
    if (busy)
        load.emplace();
    const double start = threadSeconds();
    for (auto _ : state) {
        TerminalEmulator terminal(80, 24);
        terminal.setScrollbackLimit(10000);
        for (qsizetype offset = 0; offset < bytes.size(); offset += kReadChunk)
            terminal.feed(bytes.sliced(offset, std::min(kReadChunk, bytes.size() - offset)));
        benchmark::DoNotOptimize(terminal.cursorX());
    }
    const double rate = double(state.iterations()) * double(corpus->bytes.size()) / (threadSeconds() - start);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus->bytes.size()));
    state.counters["MB/s"] = rate / 1e6;
    if (const auto limit = memchrBytesPerSecond.find(corpus->name); limit != memchrBytesPerSecond.end())
        state.counters["vs_memchr"] = limit->second / rate;
}

// A terminal after the corpus: a full 10,000-line scroll-back.
TerminalEmulator* filledTerminal(const Corpus* corpus)
{
    static std::map<std::string, std::unique_ptr<TerminalEmulator>> terminals;
    std::unique_ptr<TerminalEmulator>& terminal = terminals[corpus->name];
    if (!terminal) {
        terminal = std::make_unique<TerminalEmulator>(80, 24);
        terminal->setScrollbackLimit(10000);
        const QByteArrayView bytes(corpus->bytes.data(), qsizetype(corpus->bytes.size()));
        for (qsizetype offset = 0; offset < bytes.size(); offset += kReadChunk)
            terminal->feed(bytes.sliced(offset, std::min(kReadChunk, bytes.size() - offset)));
    }
    return terminal.get();
}

std::map<std::string, double> copySeconds;

// Copying every line's cells once: the memory-bound limit of any pass that
// lays the lines out again.
void copyLines(benchmark::State& state, const Corpus* corpus)
{
    const TerminalEmulator& terminal = *filledTerminal(corpus);
    std::vector<TerminalRow> copies(size_t(terminal.lineCount()));
    const double start = threadSeconds();
    for (auto _ : state) {
        for (int line = 0; line < terminal.lineCount(); ++line)
            copies[size_t(line)] = terminal.lineCells(line);
        benchmark::DoNotOptimize(copies.data());
    }
    copySeconds[corpus->name] = (threadSeconds() - start) / double(state.iterations());
    state.counters["lines"] = double(terminal.lineCount());
}

// A width change that re-wraps the scroll-back and the screen (80 to 93
// columns and back: two per iteration), as dragging the window's edge does.
void rewrap(benchmark::State& state, const Corpus* corpus)
{
    TerminalEmulator& terminal = *filledTerminal(corpus);
    const double start = threadSeconds();
    for (auto _ : state) {
        terminal.resize(93, 24);
        terminal.resize(80, 24);
        benchmark::DoNotOptimize(terminal.cursorX());
    }
    const double seconds = (threadSeconds() - start) / double(state.iterations()) / 2;
    state.counters["ms_per_rewrap"] = seconds * 1e3;
    if (const auto copy = copySeconds.find(corpus->name); copy != copySeconds.end())
        state.counters["vs_copy"] = seconds / copy->second;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    static const std::vector<Corpus> corpora = {
        {"plain_ascii", plainAsciiCorpus()},
        {"sgr_256_colour", sgrCorpus()},
        {"utf8_text", utf8Corpus()},
        {"cjk_text", cjkCorpus()},
        {"cursor_redraw", redrawCorpus()},
    };
    for (const Corpus& corpus : corpora) {
        benchmark::RegisterBenchmark((std::string("memchr/") + corpus.name).c_str(), memchrPass, &corpus)
            ->Unit(benchmark::kMillisecond);
        for (const bool busy : {false, true}) {
            benchmark::RegisterBenchmark(
                (std::string(busy ? "emulator_busy/" : "emulator/") + corpus.name).c_str(),
                [&corpus, busy](benchmark::State& state) { emulatorFeed(state, &corpus, busy); })
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Corpus& corpus : corpora) {
        if (std::string(corpus.name) == "cursor_redraw")
            continue; // leaves nothing in the scroll-back
        benchmark::RegisterBenchmark((std::string("copy_lines/") + corpus.name).c_str(), copyLines, &corpus)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("rewrap/") + corpus.name).c_str(), rewrap, &corpus)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
