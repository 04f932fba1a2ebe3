#include "store/CheckpointBeside.h"

#include "store/RawHandles.h"

#ifndef SQLITE_HAS_CODEC
#define SQLITE_HAS_CODEC 1
#endif
#include <sqlcipher/sqlite3.h>

#include <QSqlDatabase>

namespace {

// SQLite's default: a commit that leaves the log this many pages long copies it into the file.
constexpr int kAutoCheckpointPages = 1000;
// Every this many copies asked for, the commit waits until the log is copied in full (see the header).
constexpr int kCopiesPerRestart = 10;

} // namespace

CheckpointBeside::CheckpointBeside(const QString &connectionName)
{
    const QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    if (!db.isOpen())
        return;
    file = db.databaseName();
    writer = connectionHandle(connectionName);
    // Takes the place of the automatic checkpoint, which is SQLite's own hook of the same kind.
    sqlite3_wal_hook(writer, &CheckpointBeside::committed, this);
}

CheckpointBeside::~CheckpointBeside()
{
    if (!writer)
        return;
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> locker(lock);
            ending = true;
        }
        wake.notify_all();
        thread.join();
    }
    sqlite3_close_v2(copier);
    sqlite3_wal_autocheckpoint(writer, kAutoCheckpointPages);
}

int CheckpointBeside::committed(void *self, sqlite3 *handle, const char *database, int pages)
{
    auto *me = static_cast<CheckpointBeside *>(self);
    if (pages < kAutoCheckpointPages)
        return SQLITE_OK;
    // Without a connection of its own the commit copies, as the automatic checkpoint would.
    if (!me->copier && !me->start()) {
        sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    std::unique_lock<std::mutex> locker(me->lock);
    me->due = true;
    me->wake.notify_all();
    if (++me->asked % kCopiesPerRestart == 0)
        me->wake.wait(locker, [me]() { return !me->due && !me->copying; });
    return SQLITE_OK;
}

bool CheckpointBeside::start()
{
    copier = openKeyedHandle(file, true);
    // A first read opens the log (a connection that never read knows none to copy) and tries the key.
    if (!copier || sqlite3_exec(copier, "select 1 from sqlite_master limit 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(copier);
        copier = nullptr;
        // Once is enough: the commits copy the log themselves from now on.
        sqlite3_wal_autocheckpoint(writer, kAutoCheckpointPages);
        return false;
    }
    // As the store's own connections: the copy syncs the log and the file, no more.
    sqlite3_exec(copier, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    thread = std::thread([this]() { run(); });
    return true;
}

void CheckpointBeside::run()
{
    std::unique_lock<std::mutex> locker(lock);
    for (;;) {
        wake.wait(locker, [this]() { return due || ending; });
        if (ending)
            return;
        due = false;
        copying = true;
        locker.unlock();
        // Passive: never waits for the writer or a reader, copies what it can; the rest goes next time.
        sqlite3_wal_checkpoint_v2(copier, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        locker.lock();
        copying = false;
        wake.notify_all();
    }
}
