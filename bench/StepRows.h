// The steps one editor took in one row of a stepped benchmark (the first
// one fresh, the rest warm), and how such a row is reported: the time a
// benchmark row shows is what the user waited for a step of that row,
// never a figure of steps that were not taken.
#pragma once

#include "BenchSummary.h"
#include "SettledSteps.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <vector>

constexpr int kMaxSteps = 20;

struct RowFigures {
    std::array<Step, kMaxSteps> steps {};
    int count = 0;

    void add(const Step& step)
    {
        if (count < kMaxSteps)
            steps[size_t(count++)] = step;
    }
    const Step* fresh() const { return count > 0 ? &steps[0] : nullptr; }
    int warmCount() const { return std::max(0, count - 1); }
    // Of the warm steps (all but the first).
    std::vector<double> warm(double Step::*field) const
    {
        std::vector<double> values;
        for (int i = 1; i < count; ++i)
            values.push_back(steps[size_t(i)].*field);
        return values;
    }
    double warmMedian(double Step::*field) const { return median(warm(field)); }
    double warmMax(double Step::*field) const
    {
        const std::vector<double> values = warm(field);
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
    // The slowest warm step.
    Step slowestWarm() const
    {
        int slowest = -1;
        for (int i = 1; i < count; ++i) {
            if (slowest < 0 || steps[size_t(i)].seconds > steps[size_t(slowest)].seconds)
                slowest = i;
        }
        return slowest < 0 ? Step {} : steps[size_t(slowest)];
    }
    int most(int Step::*frames) const
    {
        int most = 0;
        for (int i = 0; i < count; ++i)
            most = std::max(most, steps[size_t(i)].*frames);
        return most;
    }

    // What the row's time stands for: the median of the warm steps, or the
    // fresh step where the editor took no warm one (a peer stopped after
    // its first step, or a row of one step); the same for the slowest step.
    double shownMedian(double Step::*field) const
    {
        return warmCount() > 0 ? warmMedian(field) : count > 0 ? steps[0].*field : 0;
    }
    double shownMax(double Step::*field) const
    {
        return warmCount() > 0 ? warmMax(field) : count > 0 ? steps[0].*field : 0;
    }
};

// A row's benchmark, run for one iteration with manual time: its time is
// shownMedian() of the steps' wall times; the fresh step, the slowest, the
// GUI thread's CPU time and how many warm steps stand behind the time are
// counters ("warm_steps" 0 says the time is the fresh step's).
inline void reportRow(benchmark::State& state, const RowFigures& figures)
{
    for (auto _ : state)
        state.SetIterationTime(figures.shownMedian(&Step::seconds));
    state.counters["fresh_ms"] = figures.fresh() ? figures.fresh()->seconds * 1e3 : 0;
    state.counters["max_ms"] = figures.shownMax(&Step::seconds) * 1e3;
    state.counters["gui_cpu_max_ms"] = figures.shownMax(&Step::guiCpuSeconds) * 1e3;
    state.counters["warm_steps"] = figures.warmCount();
}
