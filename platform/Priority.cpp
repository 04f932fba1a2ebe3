#include "platform/Priority.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <windows.h>

bool lowerThreadPriority()
{
    return SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != 0;
}

#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From linux/ioprio.h, which older C libraries do not wrap.
constexpr int kWhoProcess = 1;
constexpr int kClassIdle = 3;
constexpr int kClassShift = 13;
constexpr int kNice = 10;

} // namespace

bool lowerThreadPriority()
{
    // Thread id 0 names the calling thread alone; both settings are per thread on Linux.
    const bool io = ::syscall(SYS_ioprio_set, kWhoProcess, 0, kClassIdle << kClassShift) == 0;
    const pid_t tid = pid_t(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, id_t(tid));
    const bool cpu = now >= kNice || ::setpriority(PRIO_PROCESS, id_t(tid), kNice) == 0;
    return io && cpu;
}

#endif
