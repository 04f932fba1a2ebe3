#include "common/PauseGate.h"

#include <chrono>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace pausegate {
namespace {

// Read by every copying, digesting and walking thread at each piece: readers never wait for each other,
// so that one preempted on a busy machine holds up no other.
std::shared_mutex mutex;
std::map<const std::atomic<bool> *, const std::atomic<bool> *> passes;
std::atomic<int> registered{0};

const std::atomic<bool> *pauseFlagOf(const std::atomic<bool> *stop)
{
    std::shared_lock<std::shared_mutex> locker(mutex);
    const auto it = passes.find(stop);
    return it == passes.end() ? nullptr : it->second;
}

} // namespace

void enter(const std::atomic<bool> *stop, const std::atomic<bool> *paused)
{
    std::lock_guard<std::shared_mutex> locker(mutex);
    passes[stop] = paused;
    registered = int(passes.size());
}

void leave(const std::atomic<bool> *stop)
{
    std::lock_guard<std::shared_mutex> locker(mutex);
    passes.erase(stop);
    registered = int(passes.size());
}

void holdWhilePaused(const std::atomic<bool> &stop)
{
    if (registered.load(std::memory_order_relaxed) == 0)
        return;
    // The pause flag lives as long as the registration, which outlasts every loop of the pass.
    const std::atomic<bool> *paused = pauseFlagOf(&stop);
    while (paused && *paused && !stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

} // namespace pausegate
