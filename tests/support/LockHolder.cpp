/*
 * Tries the lock, flushes the answer out, then blocks on input so the lock object stays alive.
 */
#include "support/LockHolder.h"

#include "engine/TaskLock.h"

#include <QtGlobal>

#include <cstdio>

int holdTaskLock()
{
    TaskLock lock(qEnvironmentVariableIntValue(kHoldTaskVariable));
    std::printf("%s\n", lock.tryLock() ? "held" : "refused");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
