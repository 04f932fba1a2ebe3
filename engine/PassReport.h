#pragma once
#include "store/HistoryTable.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

// What one pass did, as the user is told of it afterwards: its outcome, what it found and copied,
// and every item it could not back up with the reason. Made by the pass's PassLog, handed to the
// window with the end of the pass and kept in the task's history.

// Why an item was not backed up, or why a pass could not do its job. Each code has one plain
// Chinese text (reasonText); the system's own error text may follow it.
enum class Reason {
    Permission,      // 权限不足
    NoSpace,         // 磁盘空间不足
    NameTooLong,     // 路径过长
    Unreadable,      // 文件被占用或无法读取: the readability test failed without a cause
    Busy,            // 文件被占用: another program holds or locks it
    Writing,         // 正在写入: still being written when the pass had to end its copy
    Changed,         // 文件在备份时发生变化
    FolderUnreadable, // 文件夹无法读取
    ForeignLink,     // 链接属于其他用户，未跟随
    SourceMissing,   // 源目录不存在
    SourceUnreadable, // 源目录无法读取
    SourceEmpty,     // 源目录为空
    CopyMissing,     // 备份目录不存在
    CopyEmpty,       // 备份目录为空
    CopyNotWritable, // 备份目录不可写
    NotAbsolute,     // 目录不是完整路径
    VersionFailed,   // 未能创建版本
    VersionIncomplete, // 版本不完整
    Database,        // 数据库错误
    MountGone,       // 挂载的磁盘不在: a drive mounted inside the source is not there; its copy is kept
    CaseTwin,        // 名称仅大小写不同: the copy folder folds case and another name of this folder won
    ConnectionCut,   // 连接已断开: the connection to the copy folder's server broke off and could not be made again
    NoConnection,    // 无法连接到服务器: the server of a copy folder on another machine cannot be reached or refused
    // Restores: why an item was not restored, or why a restore could do nothing.
    TargetExists,    // 目标位置已有此文件，按选择跳过
    TargetNewer,     // 目标位置的文件不比所选状态旧，已跳过
    NotKept,         // 所选的备份中没有此项
    KeptLink,        // 备份中此项是链接或特殊文件，不恢复
    TargetLink,      // 目标路径中有链接，为安全起见未写入
    TargetBlocked,   // 目标位置有同名但类型不同的项
    PointMissing,    // 所选的备份目录或版本不存在
    TargetMissing,   // 恢复到的文件夹不存在
    TargetInBackup,  // 不能恢复到备份目录或版本目录之中
    TargetInsideKept, // 恢复目标在备份目录内: a folder below the target is the copy or version folder
    // Verifies: what reading the copy back found.
    CopyDamaged,     // 副本已损坏 (and copied again from the source)
    CopyDamagedKept, // 副本已损坏，未能重新复制
    SourceChangedInPlace, // 源文件内容变化但时间未变
    Other,           // 其他错误
};

// What the pass was doing with an item when it failed.
enum class Operation {
    Read,    // reading the source: listing a folder, opening or digesting a file
    Copy,    // copying into the copy folder
    Remove,  // deleting a redundant item from the copy folder
    Trash,   // moving a redundant item to the recycle bin
    Version, // making the version folder
    Restore, // writing a file or folder back from a kept state
    Verify,  // reading a file of the copy back and comparing it
};

// The end of a pass, from good to bad as scripts and the window weigh them.
enum class Outcome {
    Success,   // 成功
    Warning,   // 有警告: some items were not backed up
    Cancelled, // 已取消: the stop request ended the pass
    Failed,    // 失败: the pass could not do its job
};

// How a pass was started.
enum class PassKind {
    Full,
    Differential,
    Automatic,
    Restore, // not a pass: files brought back from the copy folder or a version
    Verify,  // not a pass: the copy read back and compared, damaged files copied again
};

// Why the task's filters left an entry out of the walk: on purpose, so never a warning.
enum class SkipKind {
    Hidden,    // a name beginning with "."
    Extension, // by the admitted or excluded suffixes
    Shortcut,  // a .lnk shortcut
    SubFolder, // a sub-folder, when only the top folder's files are backed up
    Path,      // a path on the task's exclusion list
};
constexpr int kSkipKinds = 5;

// How many entries the filters left out, by kind (a folder left out counts once, not its content).
struct SkipCounts {
    int count[kSkipKinds] = {};
    int &operator[](SkipKind kind) { return count[int(kind)]; }
    int operator[](SkipKind kind) const { return count[int(kind)]; }
    int total() const
    {
        int sum = 0;
        for (const int c : count)
            sum += c;
        return sum;
    }
};

// One item a pass did not back up.
struct FailedItem {
    QString path;
    Operation operation = Operation::Copy;
    Reason reason = Reason::Other;
    QString systemError; // the system's own text, may be empty
};

// How many failed items a report (and the history) keeps of one pass; the count is always the true one.
constexpr int kFailedItemsKept = 1000;

struct PassReport {
    qint64 startTime = 0; // seconds since the epoch
    qint64 endTime = 0;
    PassKind kind = PassKind::Differential;
    Outcome outcome = Outcome::Success;
    // Failed: why, in one sentence for the user; else empty.
    QString failure;
    Reason failureReason = Reason::Other;
    QString failurePath; // the path the failure names, for the sentence in another language
    int newItems = 0;
    int changedItems = 0;
    int deletedItems = 0;
    qint64 bytesCopied = 0;
    int failedCount = 0;     // items not backed up, all of them
    SkipCounts skipped;      // entries the filters left out
    // The end of the task's newest pass that succeeded (this one when it did), where known; 0: none.
    qint64 lastSuccessTime = 0;
    QList<FailedItem> items; // the first kFailedItemsKept of them
    // The redundancy step: what it listed to delete or move to the recycle bin (entries, folders
    // with their contents, and their bytes) and how many of those entries it did.
    qint64 removalsPlanned = 0;
    qint64 removalBytesPlanned = 0;
    qint64 removalsDone = 0;
    int movedItems = 0; // entries moved within the copy folder instead of copied again
    // A pass that did its job but held something back for the user to confirm: the sentence that
    // says what (the outcome is then at least Warning); else empty.
    QString warning;
};

// What a pass is doing, for progress reports.
enum class Phase {
    Listing,   // walking the source
    Comparing, // comparing with the snapshot
    Digests,   // computing MD5 digests
    Copying,   // copying into the copy folder
    Redundant, // handling items no longer in the source
    Version,   // making the version folder
    Verifying, // reading the copy back (a verify)
};

// One progress report of a pass. A total of 0 is not known (or nothing to do).
struct PassProgress {
    Phase phase = Phase::Listing;
    qint64 itemsDone = 0;
    qint64 itemsTotal = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    QString current; // the item being worked on, when there is one
};

// The plain Chinese text of a reason.
QString reasonText(Reason reason);
// The reason text with the system's text in brackets after it, when there is one; a text that
// begins with the reason's own words alone.
QString reasonWithError(Reason reason, const QString &systemError);
// The Chinese name of an operation: 读取, 复制, 删除, 移到回收站, 创建版本.
QString operationText(Operation operation);
// The sentence the user reads for a pass that failed for reason at path.
QString failureSentence(Reason reason, const QString &path);

// The stable ASCII keys the history and scripts use ("permission", "copy", "warning", "full", ...),
// and back; an unknown key reads as Other, Copy, Failed and Differential.
QString reasonKey(Reason reason);
Reason reasonFromKey(const QString &key);
QString operationKey(Operation operation);
Operation operationFromKey(const QString &key);
QString outcomeKey(Outcome outcome); // "ok", "warning", "cancelled", "failed"
Outcome outcomeFromKey(const QString &key);
QString kindKey(PassKind kind); // "full", "differential", "automatic", "restore", "verify"
PassKind kindFromKey(const QString &key);
// "listing", "comparing", "digests", "copying", "redundant", "version", "verifying".
QString phaseKey(Phase phase);

// The history of passes (store/HistoryTable.h) in the terms of a report.
// Adds the report (with the items it kept) to the history on connection; false when it could not.
bool storePassReport(const PassReport &report, const QString &connection);
// A pass of the history as a report, without its items; passId is its row id.
PassReport reportOfHistory(const HistoryPassRow &row);
// The passes of the history, newest first, as reports without items, with their row ids.
QList<QPair<qint64, PassReport>> loadPassReports(const QString &connection, int limit = kHistoryPassesKept);
// The newest backup of the history, a restore or a verify never, with the end of the newest that
// succeeded: false when there is none.
bool loadLastBackupReport(const QString &connection, PassReport &report);
// The items the history keeps of one pass.
QList<FailedItem> loadFailedItems(qint64 passId, const QString &connection);

Q_DECLARE_METATYPE(PassReport)
Q_DECLARE_METATYPE(PassProgress)
