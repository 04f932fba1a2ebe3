#include "engine/Digest.h"

#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QThread>

namespace {

// A bounded queue keeps memory flat however many files a phase finds.
constexpr size_t kMaxQueued = 4096;

} // namespace

QByteArray fileDigest(const QByteArray &path, const std::atomic<bool> *stop, bool *stopped)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    const fs::File file = fs::openSource(path);
    // A read error half-way gives a digest of no file's content, so the file counts as changed.
    const bool complete = !file.isOpen() || fs::digestFile(file, hash, stop);
    if (stopped)
        *stopped = !complete && stop && *stop;
    return hash.result();
}

QString fileMd5(const QString &path)
{
    return QString::fromLatin1(fileDigest(fs::encodePath(path)).toHex());
}

DigestPool::DigestPool(const std::atomic<bool> &stop, Done done) : stop(stop), done(std::move(done)) {}

DigestPool::~DigestPool()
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

void DigestPool::add(Job job)
{
    std::unique_lock<std::mutex> locker(mutex);
    // Threads are started as work comes, so a phase with nothing to digest starts none.
    if (jobs.size() + size_t(busy) >= threads.size() && threads.size() < size_t(qMax(1, QThread::idealThreadCount())))
        threads.emplace_back([this]() { serve(); });
    drained.wait(locker, [this]() { return jobs.size() < kMaxQueued; });
    jobs.push_back(std::move(job));
    locker.unlock();
    wake.notify_one();
}

void DigestPool::finish()
{
    std::unique_lock<std::mutex> locker(mutex);
    drained.wait(locker, [this]() { return jobs.empty() && busy == 0; });
}

void DigestPool::serve()
{
    std::unique_lock<std::mutex> locker(mutex);
    for (;;) {
        wake.wait(locker, [this]() { return ending || !jobs.empty(); });
        if (jobs.empty())
            return;
        const Job job = std::move(jobs.front());
        jobs.pop_front();
        ++busy;
        locker.unlock();
        drained.notify_all();
        if (!stop) {
            bool stopped = false;
            const QByteArray digest = fileDigest(job.path, &stop, &stopped);
            if (!stopped)
                done(job, digest);
        }
        locker.lock();
        --busy;
        drained.notify_all();
    }
}
