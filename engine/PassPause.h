#pragma once
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// Pause and resume of a task's running pass, from this process or another one working on the same data/
// folder: a request is the file data/task_<id>.pause of the application folder (the current directory),
// beside the task's lock. It holds the instant the pause ends (milliseconds since the epoch), or 0 for
// a pause until resumed; no file, or an instant passed, is no pause.

// Asks the task's pass to pause until untilMSecs (0: until resumed). False when the file cannot be written.
bool requestPause(int taskId, qint64 untilMSecs);
// Asks the task's pass to go on. False when a request stays behind.
bool requestResume(int taskId);
// The end of the task's pause request: 0 until resumed, -1 when none stands at this moment.
qint64 pauseRequestedUntil(int taskId);

// The pause of one running pass: for its life, the loops that look at stop (copies, digests, walks) wait
// while the task's request stands, within about a quarter of a second of its making or removal. A
// request left from before the pass, and the request at its end, are removed.
class PassPause
{
public:
    PassPause(int taskId, const std::atomic<bool> &stop);
    ~PassPause();
    PassPause(const PassPause &) = delete;
    PassPause &operator=(const PassPause &) = delete;

    bool paused() const { return pausedFlag; }

private:
    void watch();

    const int taskId;
    const std::atomic<bool> &stop;
    std::atomic<bool> pausedFlag{false};
    std::mutex endGuard;
    std::condition_variable endCame;
    bool ending = false;
    std::thread watcher;
};
