#include "store/KeptLogVfs.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QtGlobal>

#include <mutex>

// SQLite checkpoints a file's log when its last connection closes, if it can take the file's
// exclusive lock then, and deletes the log; the next writer makes a new one. For a process that opens
// its files for one pass (the command-line tool, the pass runner) that costs eight syncs of the disk
// for two small commits, more than the whole pass. SQLite 3.15, under SQLCipher 3.4, has no switch
// for it (SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE came with 3.16), so this layer refuses that one lock:
// in write-ahead-log mode nothing else of ours ever asks a database file for its exclusive lock (no
// exclusive locking mode, no leaving WAL), and a file turned into WAL takes its exclusive lock before
// its log index is mapped.
//
// What that costs nothing of: a commit in WAL mode with synchronous=NORMAL is in the log, in the
// system's cache, when it returns, so a kill of the process right after it loses nothing, and the
// next connection reads the log (SQLite recovers its index from the log itself). A power cut may
// lose the commits since the last checkpoint, never the file's soundness, as it always could in the
// window, whose connections stay open across its passes; the automatic checkpoints (every 1,000
// pages of log) sync the log and the file as before.
namespace {

constexpr char kName[] = "qinglan-kept-log";

sqlite3_vfs *underlying = nullptr;
sqlite3_vfs kept;

// A file of this layer: the underlying layer's file follows it in the same allocation.
struct KeptFile {
    sqlite3_file base;
    sqlite3_file *real;
    bool logged; // its log index is mapped: the file is in write-ahead-log mode
};

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<KeptFile *>(file)->real;
}

int keptClose(sqlite3_file *file)
{
    return realOf(file)->pMethods->xClose(realOf(file));
}

int keptRead(sqlite3_file *file, void *to, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), to, amount, offset);
}

int keptWrite(sqlite3_file *file, const void *from, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xWrite(realOf(file), from, amount, offset);
}

int keptTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int keptSync(sqlite3_file *file, int flags)
{
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}

int keptFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

// The one change: no exclusive lock for a file in WAL mode, which only a close would ask for.
int keptLock(sqlite3_file *file, int level)
{
    if (level == SQLITE_LOCK_EXCLUSIVE && reinterpret_cast<KeptFile *>(file)->logged)
        return SQLITE_BUSY;
    return realOf(file)->pMethods->xLock(realOf(file), level);
}

int keptUnlock(sqlite3_file *file, int level)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), level);
}

int keptCheckReservedLock(sqlite3_file *file, int *held)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), held);
}

int keptFileControl(sqlite3_file *file, int op, void *arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}

int keptSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int keptDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int keptShmMap(sqlite3_file *file, int region, int size, int extend, void volatile **at)
{
    const int rc = realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, at);
    if (rc == SQLITE_OK || rc == SQLITE_READONLY)
        reinterpret_cast<KeptFile *>(file)->logged = true;
    return rc;
}

int keptShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void keptShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int keptShmUnmap(sqlite3_file *file, int deleteFlag)
{
    reinterpret_cast<KeptFile *>(file)->logged = false;
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}

int keptFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **at)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, at);
}

int keptUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *at)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, at);
}

// This layer's methods for each version of the underlying file's: a file whose methods have no
// shared memory must not seem to have it, or SQLite would take it for a file that can use WAL.
const sqlite3_io_methods *methodsOfVersion(int version)
{
    // In the order of the structure, which is SQLite's interface.
    static const auto make = [](int v) {
        const bool shm = v >= 2;
        const bool fetch = v >= 3;
        return sqlite3_io_methods{v,
                                  keptClose,
                                  keptRead,
                                  keptWrite,
                                  keptTruncate,
                                  keptSync,
                                  keptFileSize,
                                  keptLock,
                                  keptUnlock,
                                  keptCheckReservedLock,
                                  keptFileControl,
                                  keptSectorSize,
                                  keptDeviceCharacteristics,
                                  shm ? keptShmMap : nullptr,
                                  shm ? keptShmLock : nullptr,
                                  shm ? keptShmBarrier : nullptr,
                                  shm ? keptShmUnmap : nullptr,
                                  fetch ? keptFetch : nullptr,
                                  fetch ? keptUnfetch : nullptr};
    };
    static const sqlite3_io_methods versions[3] = {make(1), make(2), make(3)};
    return &versions[qBound(1, version, 3) - 1];
}

int keptOpen(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *ours = reinterpret_cast<KeptFile *>(file);
    ours->real = reinterpret_cast<sqlite3_file *>(ours + 1);
    ours->logged = false;
    ours->base.pMethods = nullptr;
    const int rc = underlying->xOpen(underlying, name, ours->real, flags, outFlags);
    // A failed open may still leave methods that want their close.
    if (ours->real->pMethods)
        ours->base.pMethods = methodsOfVersion(ours->real->pMethods->iVersion);
    return rc;
}

} // namespace

const char *keptLogVfsName()
{
    static std::once_flag once;
    std::call_once(once, [] {
        underlying = sqlite3_vfs_find(nullptr);
        kept = *underlying;
        kept.zName = kName;
        kept.pNext = nullptr;
        kept.szOsFile = int(sizeof(KeptFile)) + underlying->szOsFile;
        kept.xOpen = keptOpen;
        sqlite3_vfs_register(&kept, 0);
    });
    return kName;
}
