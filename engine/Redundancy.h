#pragma once
#include "engine/Listing.h"
#include "engine/PassPlan.h"

// Deals with what lies in the copy folder but no longer in the source: kept, deleted or moved to the
// recycle bin as the task's settings say. source is the pass's filtered walk of the source. Nothing
// without usable roots, nor when either folder is missing or the source cannot be read.
// Nothing outside the copy folder is ever touched; a link in the copy folder is one item, never walked.
void handleRedundant(const PassPlan &plan, const SourceTree &source);
