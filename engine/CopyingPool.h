#pragma once
#include "engine/Copying.h"
#include "engine/JobPool.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Copies the source file src, entry of the pass's walk (-1 for none), into a file name inside folder
// (copyFileInto), telling the log when it watches the entry (with guard held, when given). With
// keepEqual a file at name that already is that copy (isEqualCopy) stays as it stands, and counts and
// lands as copied.
bool copyLogged(qint32 entry, const QString &src, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                const std::atomic<bool> &stop, CopyLog *log, std::mutex *guard = nullptr, bool keepEqual = false);

// Copies files on a few threads at once: most of a copy's time is spent waiting on the file
// system for one small file after another, and different files do not wait on each other.
// The caller opens (CopyFolders) every destination folder before it queues a file for it; a queued
// copy keeps its folder open until it has ended.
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
    // What becomes of a copy that stands at a file's name already.
    enum class Existing {
        Replace, // a new copy is named over it
        // It stays when it already is the copy (isEqualCopy): a full pass whose versions share
        // with the version before them the files left untouched.
        KeepEqual,
    };

    // Waits for what is queued when it goes (finish). copyRoot, the copy folder the files go into, sets how
    // many copy at once.
    CopyingPool(const std::atomic<bool> &stop, CopyLog *log, const CopyRules &rules, const QString &copyRoot,
                Take take = Take::All, Existing existing = Existing::Replace);
    ~CopyingPool();
    CopyingPool(const CopyingPool &) = delete;
    CopyingPool &operator=(const CopyingPool &) = delete;

    // Queues the copy of the source file src of bytes bytes (entry of the pass's walk, -1 for none) into
    // a file name inside folder; blocks while many copies are waiting already. Files queued one after
    // another for the same folder may be copied one after another on one thread.
    void add(const QString &src, std::shared_ptr<const fs::Dir> folder, QByteArray name, qint64 bytes,
             qint32 entry = -1);
    // Returns once every queued copy has ended (or was dropped after a stop).
    void finish();

private:
    struct File {
        QString src;
        QByteArray name;
        qint32 entry = -1;
    };
    // Files of one folder, copied in turn on one thread.
    struct Job {
        std::shared_ptr<const fs::Dir> folder;
        std::vector<File> files;
        qint64 bytes = 0;
    };
    void copyOne(const std::shared_ptr<const fs::Dir> &folder, const File &file);
    // Hands the files gathered so far to the threads.
    void send();

    const std::atomic<bool> &stop;
    CopyLog *log;
    const CopyRules rules;
    const Take take;
    const Existing existing;
    const bool gather;   // several files to a job (a local copy root)
    Job gathered;        // the files queued for one folder, not handed to the threads yet
    std::mutex logGuard; // the log's landed files and digests, written from every copying thread
    JobPool<Job> pool;   // last: its threads end before what they use goes
};
