#include "engine/WalkDigests.h"

#include "common/Md5.h"
#include "common/Md5Lanes.h"
#include "common/PauseGate.h"
#include "engine/Threads.h"

#include <algorithm>

namespace {

// A bounded queue keeps memory flat however many files the walk finds (a few MiB of waiting paths);
// the walk then goes at the pace of the reads. Deep enough that on a tree of some 60,000 files the
// walk, and the reading of the rows after it, never wait for the reads: a queue of 4,096 made the
// rows wait for the whole of them.
constexpr size_t kMaxQueued = 1 << 16;

// Files up to this size are read whole and hashed side by side in vector lanes; larger ones are
// read in pieces. Bounds each reading thread's buffers at kMaxLanes times this (128 KiB), which stays
// in the core's own cache: with 256 KiB (2 MiB of buffers a thread) the lanes read from memory, and
// on 15 cores the MD5 pass over a tenth of tree a took 0.13 s against 0.10 s without lanes (16 KiB:
// 0.09 s; beside a busy loop a core 0.19 s against 0.21 s; on 4 cores 0.15 s, as with 256 KiB).
constexpr qint64 kWholeUpTo = 16 << 10;

// A thread takes up to this many files at once (fewer when that would leave other threads idle) and
// hashes them longest first, each lane taking the next file as its own ends: taken by the few, the
// lanes ran for most blocks over one large file alone (4 cores, tree d of 20,000 files: 32 at a time
// saved no processor time, 256 saved a quarter of it; 1,024 no more).
constexpr size_t kTaken = 256;

} // namespace

WalkDigests::WalkDigests(const std::atomic<bool> &stop)
    : stop(stop),
      pool(stop, coreThreads(), kMaxQueued, kTaken, [this](std::vector<Job> &jobs) { readTaken(jobs); })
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

void WalkDigests::readTaken(std::vector<Job> &jobs)
{
    thread_local std::vector<Job *> small;
    small.clear();
    for (Job &job : jobs) {
        if (job.walked.size <= kWholeUpTo)
            small.push_back(&job);
        else
            read(job);
    }
    // The longest first: the lanes then run dry only over the shortest files.
    std::sort(small.begin(), small.end(), [](const Job *x, const Job *y) { return x->walked.size > y->walked.size; });
    readWhole(small.data(), int(small.size()));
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

void WalkDigests::readWhole(Job *const *jobs, int count)
{
    // One buffer a lane for all the files a thread reads; each grows to the largest file it held.
    thread_local std::array<QByteArray, md5lanes::kMaxLanes> buffers;
    std::array<bool, md5lanes::kMaxLanes> usable{};
    pausegate::holdWhilePaused(stop);
    md5lanes::digestsOf(
        count,
        [&](int i, int lane) {
            Job &job = *jobs[i];
            usable[size_t(lane)] = false;
            if (stop)
                return QByteArrayView(); // the reads cut off stay Pending
            const qint64 size = job.walked.size;
            QByteArray &buffer = buffers[size_t(lane)];
            if (buffer.size() < size + 1)
                buffer.resize(qsizetype(size) + 1);
            // One byte more than the walk saw, so that one read of a regular file reaches its end: a
            // short count is the end, and a file grown since reads past the size the walk took. The
            // status after the read tells whether those bytes are the ones the walk's status stands for.
            const fs::File file = fs::openSource(job.path);
            qint64 got = 0;
            bool failed = !file.isOpen();
            while (!failed && got < size) {
                const qint64 n = fs::readSome(file, buffer.data() + got, size + 1 - got);
                failed = n < 0;
                if (n <= 0)
                    break;
                got += n;
            }
            fs::Status after;
            const bool same = !failed && got == size && fs::statOf(file, after) && after.type == fs::Type::File
                && seen(after) == job.walked;
            usable[size_t(lane)] = same;
            if (!same)
                job.state->store(quint8(State::Unusable), std::memory_order_release);
            return same ? QByteArrayView(buffer.constData(), qsizetype(got)) : QByteArrayView();
        },
        [&](int i, int lane, QByteArrayView digest) {
            if (!usable[size_t(lane)])
                return;
            std::copy_n(digest.data(), 16, jobs[i]->digest->begin());
            jobs[i]->state->store(quint8(State::Read), std::memory_order_release);
        });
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
