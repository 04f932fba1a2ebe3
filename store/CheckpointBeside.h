#pragma once
#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

// Copies a database's write-ahead log into its file on a thread and a connection of its own while the
// connection named goes on writing. For as long as it lives, a commit of that connection that leaves
// the log at least as long as SQLite's automatic checkpoint would copy has the thread copy it (as far
// as no reader still needs the older pages) instead of copying it itself; every tenth such commit
// returns only once its copy ended, so that the next write starts the log over and the log stays
// about as short as the automatic checkpoints kept it. Only committed pages are ever copied: a
// failure or a kill during a copy leaves the file and its log as sound as before. On its end the
// connection has its automatic checkpoint back (SQLite's default); whatever is left in the log goes
// with its next commits. One thread at a time uses the connection.
class CheckpointBeside
{
public:
    explicit CheckpointBeside(const QString &connectionName);
    // Waits for a copy under way, ends the thread and gives the connection its automatic checkpoint.
    ~CheckpointBeside();
    CheckpointBeside(const CheckpointBeside &) = delete;
    CheckpointBeside &operator=(const CheckpointBeside &) = delete;

private:
    // After each commit of the connection, with the pages its log holds.
    static int committed(void *self, sqlite3 *handle, const char *database, int pages);
    // Opens the thread's connection and starts it; false when the connection could not be opened.
    bool start();
    void run();

    QString file;
    sqlite3 *writer = nullptr; // the connection's own handle
    sqlite3 *copier = nullptr; // the thread's connection
    std::mutex lock;
    std::condition_variable wake;
    bool due = false;     // a commit asked for a copy since the last one began
    bool copying = false; // a copy is under way
    bool ending = false;
    int asked = 0;
    std::thread thread;
};
