#pragma once
#include "engine/ChangeSets.h"
#include "engine/Listing.h"
#include "engine/PassResult.h"

#include <atomic>

class PassLog;

// The entries a walk left out as too young (born less than two seconds before it): a pass does not
// drop them but waits for them at the end of its copy, walks once more and copies those that have
// settled. What is still being written then is left to the next pass, and said so.

// The longest a pass waits for its young entries.
constexpr qint64 kSettleWaitMSecs = 3000;

// Waits until every entry walked left out as too young is old enough, at most kSettleWaitMSecs. False
// at once when there is none, and on a stop.
bool waitForYoung(const SourceTree &walked, const std::atomic<bool> &stop);

// Takes out of changes, the comparison of the walk settled made after the wait, the files still being
// written: those the first walk left out as young whose size or modification time has changed since,
// and those settled itself left out as young (folders too). Each is an item not backed up (正在写入).
void leaveWriting(const SourceTree &first, const SourceTree &settled, ChangeSets &changes, PassLog &log);

// Adds what the walk settled found (found, after leaveWriting) to the pass's published summary (lists
// capped as the comparison caps them) and totals.
void addSettled(const ChangeSets &found, const SourceTree &settled, PassResult &summary, PassTotals &totals);
