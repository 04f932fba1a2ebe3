#pragma once
#include "engine/Copying.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// Copies src, entry of the pass's walk (-1 for none), to dst, telling the log when it watches the
// entry (with guard held, when given).
bool copyLogged(qint32 entry, const QString &src, const QString &dst, const std::atomic<bool> &stop, CopyLog *log,
                std::mutex *guard = nullptr);

// Copies files on a few threads at once: most of a copy's time is spent waiting on the file
// system for one small file after another, and different files do not wait on each other.
// The caller makes every destination folder before it queues a file for it.
class CopyingPool
{
public:
    // Which files are copied when their turn comes.
    enum class Take {
        All,
        // Files still as a walk found them: one that is gone or born anew since (still being
        // written, perhaps) is left to the next pass. The test runs on the copying threads.
        Settled,
    };

    CopyingPool(const std::atomic<bool> &stop, CopyLog *log, Take take = Take::All);
    // Waits for what is queued.
    ~CopyingPool();
    CopyingPool(const CopyingPool &) = delete;
    CopyingPool &operator=(const CopyingPool &) = delete;

    // Queues the copy of src (entry of the pass's walk, -1 for none) to dst; blocks while many copies
    // are waiting already.
    void add(const QString &src, const QString &dst, qint32 entry = -1);
    // Returns once every queued copy has ended (or was dropped after a stop).
    void finish();

private:
    struct Job {
        QString src;
        QString dst;
        qint32 entry = -1;
    };
    void serve();
    void copyOne(const Job &job);

    const std::atomic<bool> &stop;
    CopyLog *log;
    const Take take;
    std::mutex mutex;
    std::condition_variable wake;    // a job was queued, or the pool is ending
    std::condition_variable drained; // a job was taken or ended
    std::deque<Job> jobs;
    int busy = 0;
    bool ending = false;
    std::vector<std::thread> threads;
};
