#pragma once
#include "engine/Listing.h"
#include "engine/ChangeSets.h"
#include "engine/PassResult.h"
#include "store/SnapshotEntry.h"

#include <QList>

class PassLog;

// How many entries each published list of a pass summary holds at most.
constexpr int kSummaryCap = 100;

// Sorts every snapshot row and every listed path into new, changed, unchanged or deleted: the full
// change sets of a pass, with count as the summary has it. In info mode the stamps of the walk are
// compared; in MD5 mode the content of every listed file that has a row is digested (progress
// of the digests to pass, when given).
ChangeSets compareWithSnapshot(const QList<SnapshotEntry> &rows, const SourceListing &source, bool md5Mode,
                               bool fullScan, PassLog *pass = nullptr);

// The capped summary of the change sets for the window.
PassResult publishedSummary(const ChangeSets &changes, const QList<SnapshotEntry> &rows, const SourceListing &source,
                            bool fullScan);
