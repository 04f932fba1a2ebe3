#pragma once
#include <QtGlobal>

#include <atomic>

// The time the system goes by: the young-file window of a walk, the interval of an automatic run, the
// times of passes and versions. Tests install a clock of their own that they move forward instead of
// sleeping; the program always runs on the system's clock.
class Clock
{
public:
    // Milliseconds since the epoch on the current clock.
    static qint64 currentMSecsSinceEpoch();
    // Blocks until the current clock reads at least dueMSecs, or stop is raised; stop is looked at
    // at least once a second.
    static void waitUntil(qint64 dueMSecs, const std::atomic<bool> &stop);
    // For a program a test starts (bench/passrun, qinglange-cli), in a test build alone (the build
    // option QINGLAN_TEST_CLOCK, never on in the package build): the system's time plus the
    // milliseconds of the environment variable QINGLAN_CLOCK_OFFSET_MS, when it is set, so that the
    // test's files are as old as the test needs without waiting. Elsewhere it does nothing. Called
    // once at the start, before any worker runs.
    static void useTestOffset();

    virtual ~Clock() = default;

protected:
    Clock() = default;
    // The clock used from now on by every thread (nullptr: the system's clock); returns the one used
    // before. Only set while no worker runs.
    static Clock *setInstance(Clock *clock);

    virtual qint64 now() const;
    virtual void wait(qint64 dueMSecs, const std::atomic<bool> &stop) const;

private:
    static std::atomic<Clock *> instance;
};
