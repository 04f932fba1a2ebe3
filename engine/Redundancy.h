#pragma once
#include "engine/Listing.h"
#include "engine/PassPlan.h"

#include <QByteArray>
#include <QStringList>

#include <vector>

// What the redundancy step did, for the pass's report.
struct RedundancyOutcome {
    // The copy folder is a link that another user owns: nothing was deleted or trashed through it.
    bool refusedForeignLink = false;
    int handled = 0;          // redundant items deleted or moved to the recycle bin
    qint64 handledEntries = 0; // the entries they held, each folder counted with its contents
    int updated = 0;          // items given their source's mode or owner again
    QStringList failedItems;  // copy-folder paths that could not be handled (at most kMaxFailedItems)
    int failed = 0;           // all of them
};
constexpr int kMaxFailedItems = 1000;

// One item of the copy folder that lies there but no longer in the source.
struct RedundantItem {
    QByteArray rel;     // below the copy folder, names joined by "/", in the file system's bytes
    bool isDir = false; // a real folder (a link to a folder is one entry)
    qint64 entries = 1; // the item and, for a folder, everything found below it
    qint64 bytes = 0;   // the sizes of the files among them
};

// What the redundancy step would delete or move to the recycle bin, listed before anything is: the
// items by folder and name (none lies below another: what lies in a listed folder is part of it), their totals,
// and how many entries the walk of the copy folder saw in all.
struct RedundancyPlan {
    bool ready = false;       // the copy folder was walked (usable roots, both folders there)
    bool refusedForeignLink = false;
    bool act = false;         // the task deletes or trashes redundant items
    bool remove = false;      // deletes them (else: to the recycle bin)
    std::vector<RedundantItem> items;
    qint64 entries = 0;       // the items' entries, folders with their contents
    qint64 bytes = 0;
    qint64 copyEntries = 0;   // every entry the walk saw in the copy folder, the redundant ones included
    int updated = 0;          // items given their source's mode or owner again while walking
    // The copy folder is on a server, which has no recycle bin: the entries that would have gone
    // there, kept instead.
    qint64 keptWithoutTrash = 0;
    // Listed without giving rights: some item's mode or owner differs from its source's.
    bool rightsDue = false;
};

// Lists what lies in the copy folder but no longer in the source, to be kept, deleted or moved to
// the recycle bin as the task's settings say (in keep mode the list is empty), each redundant folder
// walked to count its contents; and gives every item still in the source its source's permission
// bits (and, run as root, owner and group) where they changed since it was copied, without copying
// its content again. source is the pass's filtered walk of the source: what it could not read (an
// unreadable file, a folder it could not list and all below it, a link of another user) keeps its
// copy. Nothing is listed without usable roots, nor when either folder is missing or the source
// cannot be read (that fails the pass).
//
// The copy folder is walked on a few threads relative to open folders, never following a link (a
// link is one item) and never entering another file system: a mount below the copy folder is left as
// it is, and a redundant folder holding one is not removed as a whole. Where the copy folder's file
// system folds case (probed, not assumed), an item whose name differs from a source item only in
// case is that item, never redundant. A copy folder that is a link owned by another user than the
// pass's is refused for deletion: nothing is listed.
//
// Without giveRights no mode or owner is given: the plan only says whether one was due (rightsDue).
RedundancyPlan planRedundant(const PassPlan &plan, const SourceTree &source, bool giveRights = true);

// Deletes or trashes the listed items, each checked again as it is reached: its folder opened from
// the copy folder down relative to open folders, never through a link, never on another file
// system or a mount's root; an item gone since, or changed into a link, is left. The pass's log hears
// of every item.
RedundancyOutcome actOnRedundant(const PassPlan &plan, const RedundancyPlan &list);

// planRedundant, then actOnRedundant of all it listed.
RedundancyOutcome handleRedundant(const PassPlan &plan, const SourceTree &source);
