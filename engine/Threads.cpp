#include "engine/Threads.h"

#include <QThread>

#include <thread>
#include <vector>

int threadsFor(int most)
{
    return qBound(1, QThread::idealThreadCount(), most);
}

void runOnThreads(int most, const std::function<void()> &work)
{
    const int count = threadsFor(most);
    std::vector<std::thread> threads;
    for (int i = 1; i < count; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
}
