#pragma once
#include <atomic>

// From this call on, Ctrl+C (SIGINT) and a termination signal (SIGTERM) stop the command's work
// instead of killing the tool: the flag returned is raised, and the work ends as cancelled (exit 3).
// Called before the task's lock is taken, so that a stop asked for once the task is held is never lost.
const std::atomic<bool> &stopOnSignals();
