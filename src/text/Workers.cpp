#include "text/Workers.h"

#include <algorithm>
#include <thread>
#include <vector>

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

} // namespace workers
