#pragma once
#include "engine/PassLog.h"
#include "engine/PassReport.h"
#include "store/TaskRecord.h"

#include <atomic>

// A verify reads the files of a task's copy folder back and compares them with what the copy should
// hold, never trusting time and size alone: with the snapshot's digest where the task compares by MD5,
// else with the source file's bytes. It writes only to mend: a copy that differs from a source that has
// not changed since it was copied is damaged, and is copied again from the source (atomically, as a
// pass copies); a source whose content changed while its size and times stayed is named, and its copy
// is left as it is.
struct VerifyRequest {
    TaskRecord task;
    // The share of the copy's files read, in percent (1 to 100): the files are split into
    // ceil(100 / percent) shares by their paths, and each verify reads the share after the one the
    // last verify of the same split read, so that that many verifies read every file once.
    int percent = 100;
};

// What a verify did.
struct VerifyOutcome {
    // Kind Verify. Outcome Success when every file read was as it should be (nothing written), Warning
    // when a damaged copy or a source changed in place was found (each an item: reason CopyDamaged
    // once it is copied again, CopyDamagedKept with the system's text where that failed, or
    // SourceChangedInPlace), Failed when the
    // copy, the source or the task database could not be read, Cancelled on stop (within about a
    // second, also inside a large file). changedItems: the damaged copies copied again; bytesCopied:
    // their bytes.
    PassReport report;
    qint64 checked = 0;      // files read and compared
    qint64 checkedBytes = 0; // their bytes in the copy folder
    int share = 0;           // which share this verify read, from 0
    int shares = 1;          // of how many
};

// Runs one verify; the caller holds the task's lock (TaskRun::verify takes it and keeps the verify in
// the task's history). Progress goes to sink (at most about ten times
// a second, from a thread of its own) when one is given.
VerifyOutcome runVerify(const VerifyRequest &request, const std::atomic<bool> &stop, PassLog::ProgressSink sink = {});
