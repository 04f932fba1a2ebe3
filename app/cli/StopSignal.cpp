/*
 * Turns the two stop signals into one flag for commands to poll; nothing lowers it.
 */
#include "app/cli/StopSignal.h"

#include <csignal>

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int)
{
    stopRequested = true;
}

} // namespace

const std::atomic<bool> &stopOnSignals()
{
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    return stopRequested;
}
