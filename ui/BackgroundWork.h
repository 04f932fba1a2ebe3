#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

// Work of a window done on threads of their own, so that the window never waits on the disk. Each
// piece gets a stop flag of its own; a piece that is no longer wanted is told to stop and left to end
// by itself. The owner's destruction stops every piece and waits for it, so a piece may hand results
// to its owner (through queued calls) for as long as it runs.
class BackgroundWork
{
public:
    using Work = std::function<void(const std::atomic<bool> &stop)>;

    BackgroundWork() = default;
    // Stops every piece and waits for it to end.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Starts work on a thread of its own.
    void start(Work work);
    // Tells every piece running to stop, without waiting.
    void stopAll();
    // Stops every piece and waits until each has ended.
    void stopAndWait();
    // True while any piece runs.
    bool busy() const;

private:
    struct Piece {
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread thread;
    };
    // Joins the pieces that have ended.
    void reap();

    std::list<std::unique_ptr<Piece>> pieces;
};
