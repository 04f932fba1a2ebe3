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

// How many threads work runs on that keeps a processor busy while there is any (digests, walks): one
// a core, so that a busy machine, which shares its cores among the runnable threads, leaves the pass
// its share.
int coreThreads();

// How many threads work runs on whose threads wait on the file system for a good part of their time
// (copies, on folder locks and the journal): two a core, so that while some wait, as many as there
// are cores are still runnable.
int threadsWaitingOften();

// The helper threads of one thread: each, once started, waits parked between its jobs until that
// thread ends, so that repeated walks of one pass and of later passes start no threads again.
class HelperThreads;

// The helpers of the calling thread, made on its first call.
HelperThreads &helperThreads();

// Runs job on one of helpers, from any thread: a helper waiting for a job, or a new one while there
// are fewer than most. False, and job not run, when neither can be had. A new helper starts with the
// priorities of the thread that asks for it.
bool runOnHelper(HelperThreads &helpers, std::function<void()> job, int most);

// Works through a stack of items, the last found first (a walk then goes deep before wide, and few
// folders stand open): work(item, found) may put more items in found, which any thread then takes.
// This thread works on it, and its helpers (helperThreads), up to threadsFor(most) threads in all, join
// only when items wait with no thread free to take them: a walk of a folder or two takes none. Returns
// once the stack is empty and every helper is done with it. An item is destroyed before its work
// counts as ended, so what it holds is let go by then. threads, when given, is the number of threads
// in all, whatever the cores: for work that waits on a server rather than on a processor.
template <typename Item, typename Work>
void workThroughStack(std::vector<Item> stack, int most, Work work, int threads = 0)
{
    const int limit = threads > 0 ? threads : threadsFor(most);
    HelperThreads &helpers = helperThreads();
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
                } else if (helping + 1 < limit && runOnHelper(helpers, help, limit - 1)) {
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
