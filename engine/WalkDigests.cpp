#include "engine/WalkDigests.h"

#include "common/Md5.h"
#include "engine/Threads.h"

#include <algorithm>

namespace {

// A bounded queue keeps memory flat however many files the walk finds (a few MiB of waiting paths);
// the walk then goes at the pace of the reads. Deep enough that on a tree of some 60,000 files the
// walk, and the reading of the rows after it, never wait for the reads: a queue of 4,096 made the
// rows wait for the whole of them.
constexpr size_t kMaxQueued = 1 << 16;

} // namespace

WalkDigests::WalkDigests(const std::atomic<bool> &stop)
    : stop(stop), pool(stop, coreThreads(), kMaxQueued, [this](Job &job) { read(job); })
{
}

WalkDigests::~WalkDigests() = default;

void WalkDigests::add(qint32 entry, QByteArray path, const fs::Status &walked)
{
    Job job;
    {
        std::lock_guard<std::mutex> locker(growLock);
        while (blocks.size() <= size_t(entry / kBlock))
            blocks.push_back(std::make_unique<Block>());
        Block &b = *blocks[size_t(entry / kBlock)];
        job.digest = &b.digests[size_t(entry % kBlock)];
        job.state = &b.states[size_t(entry % kBlock)];
    }
    job.state->store(quint8(State::Pending), std::memory_order_relaxed);
    job.path = std::move(path);
    job.walked = seen(walked);
    pool.add(std::move(job));
}

// The status change time moves with every write, the modification time and size with most; a file
// put in its place has another inode.
WalkDigests::Seen WalkDigests::seen(const fs::Status &status)
{
    return {status.size, status.modifiedNs, status.changedNs, status.dev, status.ino};
}

void WalkDigests::finish() const
{
    pool.finish();
}

void WalkDigests::waitFor(qint32 entry) const
{
    // A read's state is stored before its job counts as ended, and each end is announced.
    if (state(entry) == State::Pending)
        pool.waitUntil([&]() { return state(entry) != State::Pending; });
}

void WalkDigests::read(Job &job)
{
    Md5 hash;
    const fs::File file = fs::openSource(job.path);
    const bool complete = file.isOpen() && fs::digestFile(file, hash, &stop);
    if (!complete && stop)
        return;
    fs::Status after;
    if (complete && fs::statOf(file, after) && after.type == fs::Type::File && seen(after) == job.walked) {
        const QByteArray digest = hash.result();
        std::copy_n(digest.constData(), 16, job.digest->begin());
        job.state->store(quint8(State::Read), std::memory_order_release);
    } else {
        job.state->store(quint8(State::Unusable), std::memory_order_release);
    }
}

WalkDigests::State WalkDigests::state(qint32 entry) const
{
    if (entry < 0 || size_t(entry / kBlock) >= blocks.size())
        return State::None;
    return State(blocks[size_t(entry / kBlock)]->states[size_t(entry % kBlock)].load(std::memory_order_acquire));
}

QByteArrayView WalkDigests::digest(qint32 entry) const
{
    return QByteArrayView(blocks[size_t(entry / kBlock)]->digests[size_t(entry % kBlock)].data(), 16);
}
