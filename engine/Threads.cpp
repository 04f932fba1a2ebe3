/*
 * Parks helper threads for reuse and works out how many threads a job may take. Each calling
 * thread has its own set of helpers, which take jobs from one queue under one mutex; runOnThreads
 * starts plain threads instead and joins them before it returns.
 */
#include "engine/Threads.h"

#include <QThread>

#include <deque>
#include <thread>
#include <vector>

class HelperThreads
{
public:
    // Jobs still queued are run before the joins return, since serve leaves only on an empty
    // queue.
    ~HelperThreads()
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            quitting = true;
        }
        wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }

    bool run(std::function<void()> job, int most)
    {
        std::lock_guard<std::mutex> hold(mutex);
        // A free helper is reserved here, before it wakes. With two busy helpers and most 3, a
        // third starts, free goes to 1 and back to 0; a further call then returns false.
        if (free == 0) {
            if (int(threads.size()) >= most)
                return false;
            threads.emplace_back([this]() { serve(); });
            ++free;
        }
        --free;
        jobs.push_back(std::move(job));
        wake.notify_one();
        return true;
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [this]() { return quitting || !jobs.empty(); });
            if (jobs.empty())
                return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            // Unlocked while the job runs, so the job itself may call run.
            hold.unlock();
            job();
            // What the job holds is let go before the helper counts as free.
            job = nullptr;
            hold.lock();
            ++free;
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::vector<std::thread> threads;
    int free = 0; // helpers waiting with no job given to them
    bool quitting = false;
};

HelperThreads &helperThreads()
{
    thread_local HelperThreads helpers;
    return helpers;
}

bool runOnHelper(HelperThreads &helpers, std::function<void()> job, int most)
{
    return helpers.run(std::move(job), most);
}

int threadsFor(int most)
{
    // With 8 cores, most 4 gives 4 and most 20 gives 8.
    return qBound(1, coreThreads(), most);
}

int coreThreads()
{
    return qMax(1, QThread::idealThreadCount());
}

int threadsWaitingOften()
{
    return 2 * coreThreads();
}

void runOnThreads(int most, const std::function<void()> &work)
{
    const int count = threadsFor(most);
    std::vector<std::thread> threads;
    // From 1, as the calling thread does its share below.
    for (int i = 1; i < count; ++i)
        threads.emplace_back(work);
    work();
    for (std::thread &t : threads)
        t.join();
}
