#pragma once
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Work on threads that their owner never waits for: calls that a slow or silent server may hold for
// their whole time-out (a connection, a listing), so that neither the window nor the closing of a
// dialog stops on them. A piece's result goes to done on the owner's thread while the owner lives; one
// that ends after the owner has gone is dropped. The owner's going sets the pieces' stop flag. (Work
// that a stop flag ends at once, and that may use its owner, is BackgroundWork's.)
class DetachedWork
{
public:
    explicit DetachedWork(QObject *owner) : shared(std::make_shared<Shared>()) { shared->owner = owner; }
    ~DetachedWork()
    {
        const std::lock_guard<std::mutex> hold(shared->lock);
        shared->owner = nullptr;
        shared->stop = true;
    }
    DetachedWork(const DetachedWork &) = delete;
    DetachedWork &operator=(const DetachedWork &) = delete;

    // Runs work on a thread of its own; done gets its result. work must use nothing of the owner's.
    template <class Result>
    void start(std::function<Result(const std::atomic<bool> &stop)> work, std::function<void(const Result &)> done)
    {
        std::thread([shared = shared, work = std::move(work), done = std::move(done)]() {
            const Result result = work(shared->stop);
            // The lock keeps the owner alive while the result is posted to it; Qt drops what was posted
            // to an object that has gone since.
            const std::lock_guard<std::mutex> hold(shared->lock);
            if (shared->owner)
                QMetaObject::invokeMethod(shared->owner, [done, result]() { done(result); }, Qt::QueuedConnection);
        }).detach();
    }

private:
    struct Shared {
        std::mutex lock;
        QObject *owner = nullptr;
        std::atomic<bool> stop{false};
    };
    std::shared_ptr<Shared> shared;
};
