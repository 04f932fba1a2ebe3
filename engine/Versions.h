#pragma once
#include "engine/PassPlan.h"
#include "engine/Retention.h"
#include "engine/VersionCopy.h"
#include "store/VersionTable.h"

#include <QString>
#include <atomic>

// What the version step of a pass ended with.
struct VersionResult {
    enum class Outcome {
        NotDue,  // versions off, nothing new in a differential pass, or the interval not over
        Made,
        Stopped, // a stop came while the version was being made: nothing of it is left
        Failed,  // no version made although one was due, for the reason in the sentence
    };
    Outcome outcome = Outcome::NotDue;
    QString reason;           // the sentence for the user: why, when Failed; what it lacks, when Made
                              // without some links the version's file system cannot hold
    VersionCopyCounts counts; // how the files of a version made came to be there

    explicit operator bool() const { return outcome == Outcome::Made; }
};

// Makes a dated copy of the copy folder in the version folder when one is due (passCount is the
// count of the pass's published result), records it in table ver and removes one oldest version when
// the series is over its bound. Unchanged files are shared with the previous version (see
// copyIntoVersion). With rules by age (retentionRulesOf) every version they no longer keep is removed
// instead of the one oldest. The version is made under a temporary name and takes its own only when
// complete; the temporaries of a version or a removal cut off by a kill are removed by the next
// pass that makes versions. A version folder that resolves (links followed) inside or around the
// source or the copy folder gets no version: that is a failure, as is any that leaves no version
// while one was due; a failed or stopped version leaves no folder and no row, and rotates nothing.
VersionResult makeVersion(const PassPlan &plan, int passCount, const std::atomic<bool> &stop);

// The rules by age of a task's version settings (none: the count of versions decides).
RetentionRules retentionRulesOf(const TaskSetting::Version &v);

// The versions of rows (a task's, newest first, as loadVersionRows gives them) that go when a
// version of time now is made: with rules by age, those the rules no longer keep; else the single
// oldest when the series holds num versions or more.
QList<VersionRow> versionsToRemove(const TaskSetting::Version &v, const QList<VersionRow> &rows, qint64 now);

// The folder name a name template gives for a time (seconds since the epoch, local time): "mm" the
// month, "dd" the day, "hh" the hour, "ii" the minute, "ss" the second.
QString versionFolderName(const QString &nameTpl, qint64 seconds);

// Whether name is one that the version step of task taskId gives a version while it is being made
// or an old one while it is being removed: the only names it removes on sight.
bool isVersionTempName(const QString &name, int taskId);
