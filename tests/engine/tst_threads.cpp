// How many threads the pass's work runs on, and that they all work while there is work: the counts
// follow the cores the process may use, a pool runs a job on each of its threads at once while jobs
// wait, many producers filling a small queue lose no job and run none twice, and a walk's stack
// brings in a helper for every item waiting, up to a thread a core.
#include "engine/JobPool.h"
#include "engine/Threads.h"

#include <QTest>

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Lets the callers of arrive through once count of them are inside at once; false when that did not
// happen within a minute (a bound for a failure, never a measured time).
class Gathering
{
public:
    explicit Gathering(int count) : count(count) {}

    bool arrive()
    {
        std::unique_lock<std::mutex> locker(mutex);
        ++inside;
        most = std::max(most, inside);
        all.notify_all();
        const bool met = all.wait_for(locker, std::chrono::minutes(1), [this]() { return most >= count; });
        --inside;
        return met;
    }
    int mostAtOnce()
    {
        std::lock_guard<std::mutex> locker(mutex);
        return most;
    }

private:
    const int count;
    std::mutex mutex;
    std::condition_variable all;
    int inside = 0;
    int most = 0;
};

// The first n cores of those this process may use, or an empty set when it has fewer.
bool firstCores(const cpu_set_t &allowed, int n, cpu_set_t &out)
{
    CPU_ZERO(&out);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < n; ++c) {
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &out);
            ++taken;
        }
    }
    return taken == n;
}

} // namespace

class TestThreads : public QObject
{
    Q_OBJECT

private slots:
    // On n cores: work that keeps a processor busy runs on n threads, copies on 2n, and a limit
    // below n holds.
    void countsFollowTheCores_data()
    {
        QTest::addColumn<int>("cores");
        for (const int n : {1, 2, 3, 4})
            QTest::addRow("%d cores", n) << n;
    }
    void countsFollowTheCores()
    {
        QFETCH(int, cores);
        cpu_set_t allowed;
        QCOMPARE(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        cpu_set_t some;
        if (!firstCores(allowed, cores, some))
            QSKIP("fewer cores than that here");
        QCOMPARE(sched_setaffinity(0, sizeof some, &some), 0);
        const int busy = coreThreads();
        const int waiting = threadsWaitingOften();
        const int upToTwo = threadsFor(2);
        const int upToMany = threadsFor(1000);
        QCOMPARE(sched_setaffinity(0, sizeof allowed, &allowed), 0);
        QCOMPARE(busy, cores);
        QCOMPARE(waiting, 2 * cores);
        QCOMPARE(upToTwo, qMin(2, cores));
        QCOMPARE(upToMany, cores);
    }

    // While jobs wait, every thread the pool may have works on one: as many jobs run at once as it
    // has threads, never more.
    void poolWorksOnEveryThread()
    {
        const std::atomic<bool> stop{false};
        constexpr int kThreads = 6;
        Gathering gathering(kThreads);
        std::atomic<int> met{0};
        {
            JobPool<int> pool(stop, kThreads, 2, [&](int &) {
                if (gathering.arrive())
                    ++met;
            });
            for (int i = 0; i < 3 * kThreads; ++i)
                pool.add(i);
            pool.finish();
        }
        QCOMPARE(gathering.mostAtOnce(), kThreads);
        QCOMPARE(met.load(), 3 * kThreads);
    }

    // Producers on several threads filling a queue far smaller than the work: each job runs once,
    // and finish returns once all have.
    void manyProducersLoseNothing()
    {
        const std::atomic<bool> stop{false};
        constexpr int kProducers = 4;
        constexpr int kJobs = 20000;
        std::vector<int> runs(kProducers * kJobs, 0); // each job touches its own
        {
            JobPool<int> pool(stop, 3, 8, [&](int &job) { ++runs[size_t(job)]; });
            std::vector<std::thread> producers;
            for (int p = 0; p < kProducers; ++p) {
                producers.emplace_back([&pool, p]() {
                    for (int i = 0; i < kJobs; ++i)
                        pool.add(p * kJobs + i);
                });
            }
            for (std::thread &t : producers)
                t.join();
            pool.finish();
            for (size_t i = 0; i < runs.size(); ++i)
                QCOMPARE(runs[i], 1);
        }
    }

    // Items waiting on the stack bring in helpers until a thread a core works on them: every child
    // of the root is worked on at once.
    void stackBringsInAHelperForEachWaitingItem()
    {
        const int limit = threadsFor(coreThreads());
        Gathering gathering(limit);
        std::atomic<int> met{0};
        workThroughStack(std::vector<int>{-1}, coreThreads(), [&](int &item, std::vector<int> &found) {
            if (item < 0) {
                for (int i = 0; i < limit; ++i)
                    found.push_back(i);
            } else if (gathering.arrive()) {
                ++met;
            }
        });
        QCOMPARE(gathering.mostAtOnce(), limit);
        QCOMPARE(met.load(), limit);
    }
};

QTEST_GUILESS_MAIN(TestThreads)
#include "tst_threads.moc"
