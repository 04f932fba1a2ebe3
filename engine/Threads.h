#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Runs work on as many threads as there are cores, at most most and at least one, this thread among
// them, and returns once every one has ended. work shares out what there is to do itself.
void runOnThreads(int most, const std::function<void()> &work);

// How many threads runOnThreads(most, ...) works on: as many as there are cores, at most most and
// at least one.
int threadsFor(int most);

// Works through a stack of items, the last found first (a walk then goes deep before wide, and few
// folders stand open): work(item, found) may put more items in found, which any thread then takes.
// This thread works on it, and further threads, up to threadsFor(most) in all, are started only when
// items wait with no thread free to take them: a walk of a folder or two starts none. Returns once
// the stack is empty and no thread is at work, every thread it started ended. An item is destroyed
// before its work counts as ended, so what it holds is let go by then.
template <typename Item, typename Work>
void workThroughStack(std::vector<Item> stack, int most, Work work)
{
    const int limit = threadsFor(most);
    std::mutex mutex;
    std::condition_variable wake;
    int busy = 0;
    int idle = 0; // threads waiting for an item
    std::vector<std::thread> started;
    std::function<void()> take = [&]() {
        std::unique_lock<std::mutex> locker(mutex);
        for (;;) {
            ++idle;
            wake.wait(locker, [&]() { return !stack.empty() || busy == 0; });
            --idle;
            if (stack.empty())
                return;
            std::vector<Item> found;
            {
                Item item = std::move(stack.back());
                stack.pop_back();
                ++busy;
                locker.unlock();
                work(item, found);
            }
            locker.lock();
            --busy;
            for (Item &f : found)
                stack.push_back(std::move(f));
            // This thread takes the next item itself: only what waits beyond it wakes a thread, or
            // starts one when none waits; the end of the work wakes every one.
            if (stack.empty() && busy == 0)
                wake.notify_all();
            int waking = idle;
            for (size_t more = 1; more < stack.size(); ++more) {
                if (waking > 0) {
                    --waking;
                    wake.notify_one();
                } else if (int(started.size()) + 1 < limit) {
                    started.emplace_back(take);
                } else {
                    break;
                }
            }
        }
    };
    take();
    // No thread starts another once the work has ended, which is what this thread saw last.
    for (std::thread &t : started)
        t.join();
}
