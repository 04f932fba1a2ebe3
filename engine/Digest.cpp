#include "engine/Digest.h"

#include "common/Md5.h"
#include "engine/Threads.h"
#include "platform/FileSystem.h"

namespace {

// A bounded queue keeps memory flat however many files a phase finds.
constexpr size_t kMaxQueued = 4096;

} // namespace

QByteArray fileDigest(const QByteArray &path, const std::atomic<bool> *stop, bool *stopped)
{
    Md5 hash;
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

DigestPool::DigestPool(const std::atomic<bool> &stop, Done done)
    : stop(stop), done(std::move(done)), pool(stop, coreThreads(), kMaxQueued, [this](Job &job) {
          bool stopped = false;
          const QByteArray digest = fileDigest(job.path, &this->stop, &stopped);
          if (!stopped)
              this->done(job, digest);
      })
{
}
