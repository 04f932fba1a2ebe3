#pragma once
#include "common/Clock.h"

#include <condition_variable>
#include <mutex>

// A clock that tests move forward: the system's time plus an offset that only grows. Installed for its
// life (the clock before it comes back after), so a test makes one where it needs it; a wait on it ends
// as soon as the clock is advanced far enough (or on a stop).
class MockClock : public Clock
{
public:
    MockClock();
    ~MockClock() override;

    void advance(qint64 msecs);
    // Moves past the young-file window, so that files written until now are taken by the next walk.
    void letFilesAge() { advance(3000); }

protected:
    qint64 now() const override;
    void wait(qint64 dueMSecs, const std::atomic<bool> &stop) const override;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable moved;
    qint64 offset = 0;
    Clock *previous = nullptr;
};
