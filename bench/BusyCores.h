#pragma once

// Threads that keep cores busy for as long as the object lives, as a build
// does: the load under which the benchmarks time what a user waits for.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include <sched.h>

class BusyCores
{
public:
    // The cores this process may run on (under taskset, those it names):
    // one spinner each. hardware_concurrency() counts every core of the
    // machine, which would put more spinners than cores under taskset.
    static int everyCore()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
            return CPU_COUNT(&allowed);
        return int(std::max(1u, std::thread::hardware_concurrency()));
    }

    explicit BusyCores(int count = everyCore())
    {
        for (int i = 0; i < count; ++i) {
            spinners.emplace_back([this] {
                while (!stop.load(std::memory_order_relaxed)) { }
            });
        }
    }
    ~BusyCores()
    {
        stop = true;
        for (std::thread& spinner : spinners)
            spinner.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop {false};
    std::vector<std::thread> spinners;
};
