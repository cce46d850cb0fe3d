// The time a stepped benchmark's row reports, read back from Google
// Benchmark's own run as its console prints it: the wait of a step that
// was taken, whether the row has warm steps, only a fresh one, or slow ones.
#include "StepRows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

class RunsKept : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            kept[run.run_name.function_name] = run;
    }
    std::map<std::string, Run> kept;
};

RowFigures rowOf(const std::vector<double>& milliseconds)
{
    RowFigures row;
    for (const double ms : milliseconds) {
        Step step;
        step.seconds = ms / 1e3;
        step.guiCpuSeconds = ms / 2e3;
        row.add(step);
    }
    return row;
}

TEST(StepRows, TheReportedTimeIsAWaitOfATakenStep)
{
    struct Case {
        const char* name;
        std::vector<double> steps; // ms, the fresh one first
        double time, max; // ms, as reported
        int warm;
    };
    const std::vector<Case> cases {
        {"Warm", {50, 10, 14, 12}, 12, 14, 3},
        // A peer that stopped after its fresh step: its one wait, not 0.
        {"FreshOnly", {10043}, 10043, 10043, 0},
        // Steps of ten seconds each, as a peer takes Ctrl+Home busy.
        {"SlowWarm", {10043, 9674, 9800}, 9737, 9800, 2},
    };
    std::vector<RowFigures> rows;
    for (const Case& row : cases)
        rows.push_back(rowOf(row.steps));
    for (size_t i = 0; i < cases.size(); ++i) {
        benchmark::RegisterBenchmark((std::string("BM_Row") + cases[i].name).c_str(),
            [&rows, i](benchmark::State& state) { reportRow(state, rows[i]); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    RunsKept reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter, std::string("BM_Row"));
    benchmark::ClearRegisteredBenchmarks();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const auto found = reporter.kept.find(std::string("BM_Row") + row.name);
        ASSERT_NE(found, reporter.kept.end());
        const benchmark::BenchmarkReporter::Run& run = found->second;
        EXPECT_FALSE(run.error_occurred);
        EXPECT_NEAR(run.GetAdjustedRealTime(), row.time, 0.01);
        EXPECT_NEAR(run.counters.at("max_ms").value, row.max, 0.01);
        EXPECT_NEAR(run.counters.at("gui_cpu_max_ms").value, row.max / 2, 0.01);
        EXPECT_NEAR(run.counters.at("fresh_ms").value, row.steps.front(), 0.01);
        EXPECT_EQ(run.counters.at("warm_steps").value, row.warm);
    }
}

} // namespace
