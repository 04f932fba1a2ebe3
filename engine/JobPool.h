#pragma once
#include "common/PauseGate.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs jobs on up to maxThreads threads, each job as soon as it is queued, so that the caller goes on
// finding work while the first jobs run. Threads are started as work comes, so a phase with nothing to
// do starts none; the bounded queue keeps memory flat however much work a phase finds. After a stop
// the queue only drains, so that finish returns within moments.
template <typename Job>
class JobPool
{
public:
    // run is called on a pool thread for each job taken while no stop is raised; calls may come at
    // once from several threads. The job is destroyed before it counts as ended, so what it holds
    // (an open folder) is let go by the time finish returns.
    using Run = std::function<void(Job &job)>;
    // The same for several jobs taken at once, in the order they were queued.
    using RunTaken = std::function<void(std::vector<Job> &jobs)>;

    JobPool(const std::atomic<bool> &stop, int maxThreads, size_t maxQueued, Run run)
        : JobPool(stop, maxThreads, maxQueued, 1, [run = std::move(run)](std::vector<Job> &jobs) {
              for (Job &job : jobs)
                  run(job);
          })
    {
    }
    // Each thread takes up to maxTaken jobs at a time, fewer when that would leave other threads
    // idle (an even share of what waits), so that run can handle similar jobs together.
    JobPool(const std::atomic<bool> &stop, int maxThreads, size_t maxQueued, size_t maxTaken, RunTaken run)
        : stop(stop), maxThreads(size_t(maxThreads < 1 ? 1 : maxThreads)), maxQueued(maxQueued),
          maxTaken(maxTaken < 1 ? 1 : maxTaken), run(std::move(run))
    {
    }
    // Waits for what is queued.
    ~JobPool()
    {
        finish();
        {
            std::lock_guard<std::mutex> locker(mutex);
            ending = true;
        }
        wake.notify_all();
        for (std::thread &t : threads)
            t.join();
    }
    JobPool(const JobPool &) = delete;
    JobPool &operator=(const JobPool &) = delete;

    // Queues job; blocks while many jobs are waiting already, until the queue is down to half.
    void add(Job job)
    {
        std::unique_lock<std::mutex> locker(mutex);
        if (jobs.size() + size_t(busy) >= threads.size() && threads.size() < maxThreads)
            threads.emplace_back([this]() { serve(); });
        if (jobs.size() >= maxQueued) {
            // Woken once half the queue is taken, not at every job: a producer woken for each job
            // taken preempts the worker that took it, and every worker then waits on this lock.
            ++adding;
            room.wait(locker, [this]() { return jobs.size() <= maxQueued / 2; });
            --adding;
        }
        jobs.push_back(std::move(job));
        locker.unlock();
        wake.notify_one();
    }

    // Returns once every queued job has ended (or was dropped after a stop).
    void finish()
    {
        std::unique_lock<std::mutex> locker(mutex);
        ++finishing;
        ended.wait(locker, [this]() { return jobs.empty() && busy == 0; });
        --finishing;
    }

    // Returns once done() holds, checked as each job ends, or every queued job has ended (or was
    // dropped after a stop). done is called under the pool's lock: it must be quick.
    template <typename Done>
    void waitUntil(Done done)
    {
        std::unique_lock<std::mutex> locker(mutex);
        ++watching;
        ended.wait(locker, [&]() { return done() || (jobs.empty() && busy == 0); });
        --watching;
    }

private:
    void serve()
    {
        std::vector<Job> taken;
        std::unique_lock<std::mutex> locker(mutex);
        for (;;) {
            wake.wait(locker, [this]() { return ending || !jobs.empty(); });
            if (jobs.empty())
                return;
            const size_t n = std::min({maxTaken, jobs.size(), std::max<size_t>(1, jobs.size() / threads.size())});
            for (size_t i = 0; i < n; ++i) {
                taken.push_back(std::move(jobs.front()));
                jobs.pop_front();
            }
            busy += int(n);
            const bool roomMade = adding > 0 && jobs.size() <= maxQueued / 2;
            locker.unlock();
            if (roomMade)
                room.notify_all();
            pausegate::holdWhilePaused(stop);
            if (!stop)
                run(taken);
            taken.clear();
            locker.lock();
            busy -= int(n);
            if (watching > 0 || (finishing > 0 && jobs.empty() && busy == 0))
                ended.notify_all();
        }
    }

    const std::atomic<bool> &stop;
    const size_t maxThreads;
    const size_t maxQueued;
    const size_t maxTaken;
    const RunTaken run;
    std::mutex mutex;
    std::condition_variable wake; // a job was queued, or the pool is ending
    std::condition_variable room; // the queue is down to half, for the adding callers waiting
    std::condition_variable ended; // a job ended: for the watching callers, and once none is queued or
                                   // running for the finishing ones
    std::deque<Job> jobs;
    int busy = 0;
    int adding = 0;    // callers of add waiting for room
    int finishing = 0; // callers of finish waiting
    int watching = 0;  // callers of waitUntil waiting
    bool ending = false;
    std::vector<std::thread> threads;
};
