// The console report of a benchmark program, keeping each run's time per
// iteration (real or CPU) and one rate counter (the median of the
// repetitions when there are several), so the program can end with a
// one-line summary of its ratios to the baselines.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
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

// The median of `values` (0 for none).
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}
