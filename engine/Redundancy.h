#pragma once
#include "engine/Listing.h"
#include "store/TaskRecord.h"

// Deals with what lies in the copy folder but no longer in the source: kept, deleted or moved to the
// recycle bin as the task's settings say. source is the pass's filtered walk of the source.
// Nothing outside the copy folder is ever touched; a link in the copy folder is one item, never walked.
void handleRedundant(const TaskRecord &task, const SourceListing &source);
