#pragma once
#include "engine/JobPool.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The MD5 digests of a walk's files, each read on all cores as soon as the walk lists it, so that an
// MD5 pass reads the contents while it is still walking and the comparison only takes them. A digest
// is kept only when the file, after its read, has the status the walk took: one changed meanwhile
// (or that could not be read to its end) has none, and counts as changed. 17 bytes a walk entry.
class WalkDigests
{
public:
    enum class State : quint8 {
        None,     // never queued (a folder, a file the walk could not read)
        Pending,  // queued, not read yet
        Read,     // the digest of the content the walk's status stands for
        Unusable, // changed while read, gone, or unreadable: no digest
    };

    // A raised stop ends every read within a piece of at most 1 MiB; reads cut off stay Pending.
    explicit WalkDigests(const std::atomic<bool> &stop);
    // Waits for what is queued.
    ~WalkDigests();
    WalkDigests(const WalkDigests &) = delete;
    WalkDigests &operator=(const WalkDigests &) = delete;

    // Queues file entry at path (the file system's bytes) with the status the walk took of it; blocks
    // while many are waiting already. From the walk's threads, while it runs.
    void add(qint32 entry, QByteArray path, const fs::Status &walked);
    // Returns once every queued read has ended (or was dropped after a stop).
    void finish() const;
    // Once the walk has ended: returns once the read of entry has ended (or every read did).
    void waitFor(qint32 entry) const;

    // Once the walk has ended: the state of entry and, when Read, its 16 bytes.
    State state(qint32 entry) const;
    QByteArrayView digest(qint32 entry) const;

private:
    static constexpr qint32 kBlock = 1 << 14;
    struct Block {
        std::array<std::array<char, 16>, kBlock> digests;
        std::array<std::atomic<quint8>, kBlock> states{};
    };
    // What of the walk's status tells a file changed since: kept small, as many jobs wait at once.
    struct Seen {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        quint64 dev = 0;
        quint64 ino = 0;
        bool operator==(const Seen &o) const
        {
            return size == o.size && modifiedNs == o.modifiedNs && changedNs == o.changedNs && dev == o.dev
                && ino == o.ino;
        }
    };
    static Seen seen(const fs::Status &status);
    struct Job {
        QByteArray path;
        Seen walked;
        std::array<char, 16> *digest = nullptr;
        std::atomic<quint8> *state = nullptr;
    };
    // Reads the jobs taken together: files small enough are read whole and hashed side by side in
    // vector lanes; larger ones are read in pieces, one by one.
    void readTaken(std::vector<Job> &jobs);
    // Reads and hashes one file in pieces.
    void read(Job &job);
    // Reads count small files whole, each as a lane comes free into that lane's buffer, and hashes
    // them side by side.
    void readWhole(Job *const *jobs, int count);

    const std::atomic<bool> &stop;
    std::mutex growLock; // guards blocks while the walk adds
    std::vector<std::unique_ptr<Block>> blocks;
    mutable JobPool<Job> pool; // last: its threads end before the blocks go
};
