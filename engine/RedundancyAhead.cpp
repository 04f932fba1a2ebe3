#include "engine/RedundancyAhead.h"

RedundancyAhead::RedundancyAhead(const PassPlan &plan, const SourceTree &source) : source(source)
{
    // The copy's own plan: the log is the pass's and hears only from the pass's thread.
    PassPlan quiet = plan;
    quiet.log = nullptr;
    quiet.moved = nullptr;
    walker = std::thread([this, quiet]() { listed = planRedundant(quiet, this->source, false); });
}

RedundancyAhead::~RedundancyAhead()
{
    finish();
}

void RedundancyAhead::finish()
{
    if (walker.joinable())
        walker.join();
}

void RedundancyAhead::compared(const PassPlan &plan, const ChangeSets &changes)
{
    finish();
    // Whatever the copy or a move writes (a folder moved away, a file where a folder was) may be
    // listed ahead as redundant; a full pass may rewrite every copy.
    holds = !plan.fullCopy && changes.newFiles.empty() && changes.changedFiles.empty() && changes.newDirs.empty()
        && changes.changedDirs.empty();
}

RedundancyPlan RedundancyAhead::planFor(const PassPlan &plan, const SourceTree &walked)
{
    finish();
    if (holds && &walked == &source && listed.ready && !listed.refusedForeignLink && !listed.rightsDue)
        return std::move(listed);
    return planRedundant(plan, walked);
}
