#pragma once
#include <atomic>

// Pauses of running passes, as the loops doing a pass's work see them: a pass lets its stop flag stand
// for it here, with a pause flag, for as long as it runs; the loops that copy, digest and walk call
// holdWhilePaused with the stop flag they were given, at the places where they look at it.
namespace pausegate {

// From now until leave: the work that looks at stop waits while paused is raised.
void enter(const std::atomic<bool> *stop, const std::atomic<bool> *paused);
void leave(const std::atomic<bool> *stop);
// Blocks while the pass of stop is paused and not stopped; the flags are looked at every 50 ms. Returns
// at once for a stop flag of no pass, and costs one load while no pass is registered.
void holdWhilePaused(const std::atomic<bool> &stop);

} // namespace pausegate
