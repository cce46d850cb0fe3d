// The console report of a benchmark program, keeping each run's time per
// iteration (real or CPU) and one rate counter (the median of the
// repetitions when there are several), so the program can end with a
// one-line summary of its ratios to the baselines; the main() of the programs
// that need no more than that; and the printer of the summary rows that set
// our figures beside the peer's.
#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    enum class Clock { real, cpu };

    // `rateCounter`: the counter read as each run's rate ("" for none).
    explicit SummaryReporter(std::string rateCounter = {}, Clock clock = Clock::real)
        : rateCounter(std::move(rateCounter))
        , clock(clock)
    {
    }

    struct Figures {
        double time = 0; // in the run's unit
        double rate = 0;
    };

    // The benchmark's name with its argument, without the "/real_time" mark.
    static std::string nameOf(const Run& run)
    {
        const std::string& args = run.run_name.args;
        return run.run_name.function_name + (args.empty() ? "" : "/" + args);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || !(run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                continue;
            const auto rate = run.counters.find(rateCounter);
            figuresByName[nameOf(run)]
                = {clock == Clock::real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime(),
                    rate == run.counters.end() ? 0 : rate->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::optional<Figures> figures(const std::string& name) const
    {
        const auto found = figuresByName.find(name);
        return found == figuresByName.end() ? std::nullopt : std::optional(found->second);
    }

    // Time of `ours` over time of `baseline`; none when either is missing.
    std::optional<double> ratio(const std::string& ours, const std::string& baseline) const
    {
        const auto a = figures(ours);
        const auto b = figures(baseline);
        if (!a || !b || b->time <= 0)
            return std::nullopt;
        return a->time / b->time;
    }

private:
    std::string rateCounter;
    Clock clock;
    std::map<std::string, Figures> figuresByName;
};

// Runs the benchmarks named on the command line through `reporter`; false
// when the command line holds arguments Google Benchmark does not know.
inline bool runBenchmarks(int& argc, char** argv, SummaryReporter& reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

// The whole main() of a program whose benchmarks need only Qt's offscreen
// platform (unless the environment names another): `registerAll()` adds the
// benchmarks, those the command line names run through a SummaryReporter,
// and `printSummary(reporter)` ends the output. Returns main()'s status.
template <typename RegisterAll, typename PrintSummary>
int runBenchmarkProgram(int& argc, char** argv, RegisterAll registerAll, PrintSummary printSummary)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    registerAll();
    SummaryReporter reporter;
    if (!runBenchmarks(argc, argv, reporter))
        return 1;
    printSummary(std::as_const(reporter));
    return 0;
}

// The median of `values` (0 for none).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// --- Summary rows: ours beside the peer ----------------------------------------

// The editor every figure of ours is set beside.
inline constexpr const char* kPeerName = "QPlainTextEdit";

// The figures under `key` when they were measured (`ok`), else null.
template <typename Map>
const typename Map::mapped_type* measuredFigures(const Map& known, const typename Map::key_type& key)
{
    const auto found = known.find(key);
    return found != known.end() && found->second.ok ? &found->second : nullptr;
}

// One figure (a field or an accessor) of a run that may be missing.
template <typename Figures, typename Member>
std::optional<double> figureOf(const Figures* figures, Member member)
{
    return figures ? std::optional<double>(std::invoke(member, *figures)) : std::nullopt;
}

// " <label> <ratio>x": ours over the peer's.
inline void printRatio(const char* label, double ratio)
{
    std::printf(" %s %.3fx", label, ratio);
}

// How a figure prints beside the peer's.
struct BesideStyle {
    int decimals = 1;
    const char* unit = "";
    // Non-zero when the peer was stopped at this limit before it finished: its
    // figure is where it stopped, so the ratio is a bound.
    unsigned peerStoppedAfterSeconds = 0;
};

// " <label> <ours>" and, when the peer has the figure, " (QPlainTextEdit
// <theirs>, ours / QPlainTextEdit <ratio>x)".
inline void printBeside(
    const char* label, double ours, std::optional<double> theirs, const BesideStyle& style = {})
{
    std::printf(" %s %.*f%s", label, style.decimals, ours, style.unit);
    if (!theirs)
        return;
    if (style.peerStoppedAfterSeconds > 0)
        std::printf(" (%s stopped unfinished after %u s at %.*f%s, ours / %s at most %.3fx)", kPeerName,
            style.peerStoppedAfterSeconds, style.decimals, *theirs, style.unit, kPeerName, ours / *theirs);
    else
        std::printf(" (%s %.*f%s, ours / %s %.3fx)", kPeerName, style.decimals, *theirs, style.unit,
            kPeerName, ours / *theirs);
}

// Which runs of the peer a summary row is given.
enum class PeerRuns {
    measured, // finished ones only
    recorded, // also those stopped before they finished (`ok` false)
};

// One row per load, idle then every core busy, for each load with a measured
// run of ours in `known`: "summary <title>, <load>:", what
// `printFigures(ours, peer, busy)` adds (peer null when it has no run), and
// a line feed. `keyOf(isPeer, busy)` gives a run's key.
template <typename Map, typename KeyOf, typename PrintFigures>
void printLoadRows(const std::string& title, const Map& known, KeyOf keyOf, PrintFigures printFigures,
    PeerRuns peerRuns = PeerRuns::measured)
{
    for (const bool busy : {false, true}) {
        const auto* ours = measuredFigures(known, keyOf(false, busy));
        if (!ours)
            continue;
        const auto found = known.find(keyOf(true, busy));
        const auto* peer = found == known.end() || (peerRuns == PeerRuns::measured && !found->second.ok)
            ? nullptr
            : &found->second;
        std::printf("summary %s, %s:", title.c_str(), busy ? "every core busy" : "idle");
        printFigures(*ours, peer, busy);
        std::printf("\n");
    }
}
