#pragma once

// Threads that keep cores busy for as long as the object lives, as a build
// does: the load under which the benchmarks time what a user waits for.

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

class BusyCores
{
public:
    static int everyCore() { return int(std::max(1u, std::thread::hardware_concurrency())); }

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
