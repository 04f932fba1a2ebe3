#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// Runs work on as many threads as there are cores, at most most and at least one, this thread among
// them, and returns once every one has ended. work shares out what there is to do itself.
void runOnThreads(int most, const std::function<void()> &work);

// How many threads runOnThreads(most, ...) works on: as many as there are cores, at most most and
// at least one.
int threadsFor(int most);

// Runs job on a helper of this thread: one that ended an earlier job and waits for the next, or a new
// one while this thread has fewer than most. False, and job not run, when neither can be had. A
// helper starts with this thread's priorities and waits, parked, until this thread ends: repeated
// passes start no threads after the first.
bool runOnHelper(std::function<void()> job, int most);

// Works through a stack of items, the last found first (a walk then goes deep before wide, and few
// folders stand open): work(item, found) may put more items in found, which any thread then takes.
// This thread works on it, and helpers (runOnHelper), up to threadsFor(most) threads in all, join only
// when items wait with no thread free to take them: a walk of a folder or two takes none. Returns
// once the stack is empty and every helper is done with it. An item is destroyed before its work
// counts as ended, so what it holds is let go by then.
template <typename Item, typename Work>
void workThroughStack(std::vector<Item> stack, int most, Work work)
{
    const int limit = threadsFor(most);
    std::mutex mutex;
    std::condition_variable wake;
    int busy = 0;
    int idle = 0;    // threads waiting for an item
    int helping = 0; // helpers at work on the stack
    std::function<void()> take;
    const std::function<void()> help = [&]() {
        take();
        std::lock_guard<std::mutex> locker(mutex);
        if (--helping == 0)
            wake.notify_all();
    };
    take = [&]() {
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
            // brings in a helper when none waits; the end of the work wakes every one.
            if (stack.empty() && busy == 0)
                wake.notify_all();
            int waking = idle;
            for (size_t more = 1; more < stack.size(); ++more) {
                if (waking > 0) {
                    --waking;
                    wake.notify_one();
                } else if (helping + 1 < limit && runOnHelper(help, limit - 1)) {
                    // The helper counts before it can end: it needs this lock to take anything.
                    ++helping;
                } else {
                    break;
                }
            }
        }
    };
    take();
    std::unique_lock<std::mutex> locker(mutex);
    wake.wait(locker, [&]() { return helping == 0; });
}
