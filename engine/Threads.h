#pragma once
#include <functional>

// Runs work on as many threads as there are cores, at most most and at least one, this thread among
// them, and returns once every one has ended. work shares out what there is to do itself.
void runOnThreads(int most, const std::function<void()> &work);
