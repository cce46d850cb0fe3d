#include "text/Workers.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include <pthread.h>

namespace workers
{

SerialQueue::SerialQueue(const QString& name, QThread::Priority priority, QObject* parent)
    : QThreadPool(parent)
{
    setObjectName(name);
    setMaxThreadCount(1);
    setThreadPriority(priority);
}

SerialQueue::~SerialQueue()
{
    waitForDone();
}

int coreCount()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

void runOnThreads(int threads, const std::function<void(int index)>& work)
{
    std::vector<std::thread> helpers;
    helpers.reserve(std::max(0, threads - 1));
    for (int index = 1; index < threads; ++index)
        helpers.emplace_back(work, index);
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
}

void runOnNamedThreads(const char* name, int threads, const std::function<void(int index)>& work)
{
    runOnThreads(threads, [&](int index) {
        if (index > 0) {
            char shortName[16] = {}; // Linux keeps 15 bytes of a thread's name
            std::strncpy(shortName, name, sizeof shortName - 1);
            pthread_setname_np(pthread_self(), shortName);
        }
        work(index);
    });
}

} // namespace workers
