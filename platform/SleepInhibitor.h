#pragma once
#include <memory>

// Keeps the computer from falling asleep for its life: on Linux an inhibitor lock of logind ("sleep",
// "正在备份") taken over the system bus, on Windows the thread's execution state. The lock goes with
// this object, and with the process when it dies (the kernel closes logind's descriptor). Where there
// is no logind the computer may sleep; the first inhibitor of the process that could not be taken says
// so once on standard error.
class SleepInhibitor
{
public:
    SleepInhibitor();
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor &) = delete;
    SleepInhibitor &operator=(const SleepInhibitor &) = delete;

    bool held() const;

private:
    struct Hold;
    std::unique_ptr<Hold> hold;
};
