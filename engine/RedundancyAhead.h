#pragma once
#include "engine/ChangeSets.h"
#include "engine/Redundancy.h"

#include <thread>

// The walk of the copy folder for the redundancy step (planRedundant), started on a thread of its own
// while an MD5 pass still reads its files: it needs none of their digests. It only looks: no mode or
// owner is given, nothing is reported; the redundancy step takes its list only when nothing the pass
// did since could have made it stale, and walks again otherwise.
class RedundancyAhead
{
public:
    // plan and source (the pass's walk) must outlive the walk; plan's log is not used.
    RedundancyAhead(const PassPlan &plan, const SourceTree &source);
    // Waits for the walk.
    ~RedundancyAhead();
    RedundancyAhead(const RedundancyAhead &) = delete;
    RedundancyAhead &operator=(const RedundancyAhead &) = delete;

    // Waits for the walk, once the comparison has found changes and before anything in the copy
    // folder is moved or copied: the list holds only when plan's pass has nothing to write there.
    void compared(const PassPlan &plan, const ChangeSets &changes);
    // The redundancy step's plan for walked, the tree the copy followed: the list made ahead when it
    // was of the same walk (source), still held after the comparison, the copy folder was walked to
    // its end, not refused, and no item's rights were due; else planRedundant of plan and walked,
    // which reports to plan's log and gives the rights.
    RedundancyPlan planFor(const PassPlan &plan, const SourceTree &walked);

private:
    void finish();

    const SourceTree &source;
    RedundancyPlan listed;
    bool holds = false;
    std::thread walker;
};
