#include "engine/CopyingPool.h"

#include "common/Md5.h"
#include "engine/EqualCopy.h"
#include "engine/Listing.h"
#include "engine/PassLog.h"
#include "engine/Threads.h"
#include "remote/SftpUrl.h"

#include <optional>

namespace {

// A copy to a server spends nearly all its time waiting for answers, one exchange of a few round
// trips a file, and its threads use no processor meanwhile: more files in flight keep the link full
// (a tenth of tree a over loopback on 4 cores: 4.0 s with 128, 4.1 s with 64, 5.9 s with 32).
constexpr int kServerThreads = 128;
// A bounded queue keeps memory flat on huge trees, and the open folders of the queued copies well
// below the limit of open files.
constexpr size_t kMaxQueued = 256;
// A server's copies hold no open folder of this machine; the queue carries them over the round trips
// in which the queuing thread makes a folder and no file is queued.
constexpr size_t kServerQueued = 4096;
// Small files of one folder go to one thread together, up to these: a thread handed one small file
// at a time waits on the queue's lock, and wakes the others there, about as long as it copies, and
// copies side by side in one folder wait on that folder's lock. A large file goes on its own.
constexpr size_t kFilesAJob = 32;
constexpr qint64 kBytesAJob = 1 << 20;

int threadsFor(const QString &copyRoot)
{
    return remote::isRemotePath(copyRoot) ? kServerThreads : threadsWaitingOften();
}

size_t queuedFor(const QString &copyRoot)
{
    return remote::isRemotePath(copyRoot) ? kServerQueued : kMaxQueued;
}

} // namespace

CopyingPool::CopyingPool(const std::atomic<bool> &stop, CopyLog *log, const CopyRules &rules, const QString &copyRoot,
                         Take take, Existing existing)
    : stop(stop), log(log), rules(rules), take(take), existing(existing),
      // A copy to a server waits for its answers: every file in flight at once keeps the link full.
      gather(!remote::isRemotePath(copyRoot)), pool(stop, threadsFor(copyRoot), queuedFor(copyRoot), [this](Job &job) {
          for (const File &f : job.files) {
              if (this->stop)
                  break;
              copyOne(job.folder, f);
          }
      })
{
}

CopyingPool::~CopyingPool()
{
    finish();
}

void CopyingPool::add(const QString &src, std::shared_ptr<const fs::Dir> folder, QByteArray name, qint64 bytes,
                      qint32 entry)
{
    if (gathered.folder != folder || !gather || gathered.files.size() >= kFilesAJob
        || gathered.bytes + bytes > kBytesAJob)
        send();
    gathered.folder = std::move(folder);
    gathered.files.push_back({src, std::move(name), entry});
    gathered.bytes += bytes;
}

void CopyingPool::send()
{
    if (!gathered.files.empty())
        pool.add(std::move(gathered));
    gathered = Job();
}

void CopyingPool::finish()
{
    send();
    pool.finish();
}

void CopyingPool::copyOne(const std::shared_ptr<const fs::Dir> &folder, const File &file)
{
    if (take == Take::Settled && isTransientFile(file.src)) {
        // Gone, or born anew while it is being written: the next pass takes it.
        if (log && log->pass)
            log->pass->notBackedUp(file.src, Operation::Copy, Reason::Changed);
        return;
    }
    copyLogged(file.entry, file.src, *folder, file.name, rules, stop, log, &logGuard, existing == Existing::KeepEqual);
}

namespace {

// Tells the pass of one copy, right after it: a failure's cause is that of its last call.
bool told(CopyLog *log, const QString &src, bool copied, qint64 bytes, const std::atomic<bool> &stop)
{
    if (!log || !log->pass)
        return copied;
    if (copied)
        log->pass->copied(src, bytes);
    else if (!stop) // a copy cut off by a stop is the stop's, not the file's
        log->pass->notBackedUp(src, Operation::Copy);
    return copied;
}

} // namespace

bool copyLogged(qint32 entry, const QString &src, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                const std::atomic<bool> &stop, CopyLog *log, std::mutex *guard, bool keepEqual)
{
    const QByteArray path = fs::encodePath(src);
    fs::File in = fs::openSource(path);
    qint64 bytes = in.isOpen() ? fs::openedSize(in) : 0;
    const quint8 want = log && entry >= 0 && size_t(entry) < log->want.size() ? log->want[size_t(entry)]
                                                                            : quint8(CopyLog::NotWatched);
    std::optional<Md5> hash;
    if (want == CopyLog::WithDigest)
        hash.emplace();
    Md5 *digest = hash ? &*hash : nullptr;
    bool copied = keepEqual && isEqualCopy(in, folder, name, rules, stop, digest);
    if (!copied && keepEqual && in.isOpen() && !stop) {
        // The comparison read part of it: the copy reads the file from its start, opened anew.
        in = fs::openSource(path);
        bytes = in.isOpen() ? fs::openedSize(in) : 0;
        if (digest)
            digest = &hash.emplace();
    }
    copied = copied || (in.isOpen() && !stop && copyFileInto(in, folder, name, rules, stop, digest));
    if (!told(log, src, copied, bytes, stop) || want == CopyLog::NotWatched)
        return copied;
    std::unique_lock<std::mutex> locker;
    if (guard)
        locker = std::unique_lock<std::mutex>(*guard);
    log->landed[size_t(entry)] = 1;
    if (digest)
        log->digests.insert(entry, QString::fromLatin1(digest->result().toHex()));
    return true;
}
