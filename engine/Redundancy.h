#pragma once
#include "engine/Listing.h"
#include "engine/PassPlan.h"

#include <QStringList>

// What the redundancy step did, for the pass's report.
struct RedundancyOutcome {
    // The copy folder is a link that another user owns: nothing was deleted or trashed through it.
    bool refusedForeignLink = false;
    int handled = 0;          // redundant items deleted or moved to the recycle bin
    int updated = 0;          // items given their source's mode or owner again
    QStringList failedItems;  // copy-folder paths that could not be handled (at most kMaxFailedItems)
    int failed = 0;           // all of them
};
constexpr int kMaxFailedItems = 1000;

// Deals with what lies in the copy folder but no longer in the source: kept, deleted or moved to the
// recycle bin as the task's settings say; and gives every item still in the source its source's
// permission bits (and, run as root, owner and group) where they changed since it was copied, without
// copying its content again. source is the pass's filtered walk of the source: what it could not read
// (an unreadable file, a folder it could not list and all below it, a link of another user) keeps its
// copy. Nothing without usable roots, nor when either folder is missing or the source cannot be read.
//
// The copy folder is walked on a few threads relative to open folders, never following a link (a
// link is one item) and never entering another file system: a mount below the copy folder is left as
// it is, and a redundant folder holding one is not removed as a whole. Where the copy folder's file
// system folds case (probed, not assumed), an item whose name differs from a source item only in
// case is that item, never redundant. A copy folder that is a link owned by another user than the
// pass's is refused for deletion.
RedundancyOutcome handleRedundant(const PassPlan &plan, const SourceTree &source);
