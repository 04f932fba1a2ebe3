#pragma once
#include <QByteArray>
#include <QString>

#include "engine/JobPool.h"

#include <atomic>
#include <functional>

// MD5 of the file's content as 32 lower-case hex digits, read in pieces; that of empty content when
// the file cannot be read.
QString fileMd5(const QString &path);
// The same digest as its 16 bytes, of the file at path given in the file system's bytes. With stop,
// a raised flag ends the read between pieces of at most 1 MiB: stopped is then set and the digest is
// of no file's content.
QByteArray fileDigest(const QByteArray &path, const std::atomic<bool> *stop = nullptr, bool *stopped = nullptr);

// Digests files on all cores, each as soon as it is queued, so that a phase goes on finding the
// next files while the first are read. A raised stop ends every read within a piece.
class DigestPool
{
public:
    struct Job {
        QByteArray path;     // the file system's bytes
        qint32 entry = -1;   // the rest is the caller's, handed back with the digest
        qint64 rowId = 0;
        int part = 0;
        qint64 order = 0;
        QByteArray expected; // a digest to compare with
    };
    // done runs on a pool thread for each job read to its end (not for one cut off by a stop), with
    // the 16 bytes of its digest; calls may come at once from several threads.
    using Done = std::function<void(const Job &job, const QByteArray &digest)>;

    // Waits for what is queued when it goes.
    DigestPool(const std::atomic<bool> &stop, Done done);

    // Queues job; blocks while many are waiting already.
    void add(Job job) { pool.add(std::move(job)); }
    // Returns once every queued job has ended (or was dropped after a stop).
    void finish() { pool.finish(); }

private:
    const std::atomic<bool> &stop;
    const Done done;
    JobPool<Job> pool; // last: its threads end before what they use goes
};
