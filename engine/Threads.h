#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// Runs work on as many threads as there are cores, at most most and at least one, this thread among
// them, and returns once every one has ended. work shares out what there is to do itself.
void runOnThreads(int most, const std::function<void()> &work);

// Works through a stack of items on threads as runOnThreads starts them, the last found first (a walk
// then goes deep before wide, and few folders stand open): work(item, found) may put more items in
// found, which any thread then takes. Returns once the stack is empty and no thread is at work. An
// item is destroyed before its work counts as ended, so what it holds is let go by then.
template <typename Item, typename Work>
void workThroughStack(std::vector<Item> stack, int most, Work work)
{
    std::mutex mutex;
    std::condition_variable wake;
    int busy = 0;
    runOnThreads(most, [&]() {
        std::unique_lock<std::mutex> locker(mutex);
        for (;;) {
            wake.wait(locker, [&]() { return !stack.empty() || busy == 0; });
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
            // This thread takes the next item itself: only what it leaves wakes others, and the end
            // of the work every one.
            if (stack.empty() && busy == 0)
                wake.notify_all();
            for (size_t more = 1; more < found.size(); ++more)
                wake.notify_one();
        }
    });
}
