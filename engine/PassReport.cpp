/*
 * Turns the codes of a pass report into texts for the user and stable keys for the history, and
 * reads the keys of reasons, operations, outcomes and kinds back. Reasons and operations go
 * through two tables that hold key and text side by side, the other enums through switches.
 * Storing a report writes its enums as keys; loading maps them back, and an unknown key falls to a
 * fixed default instead of failing. A text can be reworded freely, but a changed key makes rows
 * already stored read as that default.
 */
#include "engine/PassReport.h"

#include "store/HistoryTable.h"

#include <iterator>

namespace {

// The key is decoded as Latin-1 and so has to stay ASCII; the text is decoded as UTF-8.
struct ReasonEntry {
    Reason reason;
    const char *key;
    const char *text;
};

// Every reason once: its key in the history and its text for the user.
const ReasonEntry kReasons[] = {
    {Reason::Permission, "permission", "权限不足"},
    {Reason::NoSpace, "no_space", "磁盘空间不足"},
    {Reason::NameTooLong, "name_too_long", "路径过长"},
    {Reason::Unreadable, "unreadable", "文件被占用或无法读取"},
    {Reason::Changed, "changed", "文件在备份时发生变化"},
    {Reason::FolderUnreadable, "folder_unreadable", "文件夹无法读取"},
    {Reason::ForeignLink, "foreign_link", "链接属于其他用户，未跟随"},
    {Reason::SourceMissing, "source_missing", "源目录不存在"},
    {Reason::SourceUnreadable, "source_unreadable", "源目录无法读取"},
    {Reason::SourceEmpty, "source_empty", "源目录为空"},
    {Reason::CopyMissing, "copy_missing", "备份目录不存在"},
    {Reason::CopyEmpty, "copy_empty", "备份目录为空"},
    {Reason::CopyNotWritable, "copy_not_writable", "备份目录不可写"},
    {Reason::NotAbsolute, "not_absolute", "目录不是完整路径"},
    {Reason::VersionFailed, "version_failed", "未能创建版本"},
    {Reason::VersionIncomplete, "version_incomplete", "版本不完整"},
    {Reason::Database, "database", "数据库错误"},
    {Reason::MountGone, "mount_gone", "挂载的磁盘不在"},
    {Reason::CaseTwin, "case_twin", "名称仅大小写不同"},
    {Reason::TargetExists, "target_exists", "目标位置已有此文件，按选择跳过"},
    {Reason::TargetNewer, "target_newer", "目标位置的文件不比所选状态旧，已跳过"},
    {Reason::NotKept, "not_kept", "所选的备份中没有此项"},
    {Reason::KeptLink, "kept_link", "备份中此项是链接或特殊文件，不恢复"},
    {Reason::TargetLink, "target_link", "目标路径中有链接，为安全起见未写入"},
    {Reason::TargetBlocked, "target_blocked", "目标位置有同名但类型不同的项"},
    {Reason::PointMissing, "point_missing", "所选的备份目录或版本不存在"},
    {Reason::TargetMissing, "target_missing", "恢复到的文件夹不存在"},
    {Reason::TargetInBackup, "target_in_backup", "不能恢复到备份目录或版本目录之中"},
    {Reason::TargetInsideKept, "target_inside_kept", "恢复目标在备份目录内"},
    {Reason::CopyDamaged, "copy_damaged", "副本已损坏，已从源文件重新复制"},
    {Reason::CopyDamagedKept, "copy_damaged_kept", "副本已损坏，未能重新复制"},
    {Reason::SourceChangedInPlace, "source_changed_in_place", "源文件内容变化但时间未变"},
    {Reason::Other, "other", "其他错误"},
};

// The same layout as ReasonEntry, with the same two encodings.
struct OperationEntry {
    Operation operation;
    const char *key;
    const char *text;
};

// Copy has to stay the second row, since entryOf reaches it by its index as the fallback.
const OperationEntry kOperations[] = {
    {Operation::Read, "read", "读取"},
    {Operation::Copy, "copy", "复制"},
    {Operation::Remove, "remove", "删除"},
    {Operation::Trash, "trash", "移到回收站"},
    {Operation::Version, "version", "创建版本"},
    {Operation::Restore, "restore", "恢复"},
    {Operation::Verify, "verify", "校验"},
};

const ReasonEntry &entryOf(Reason reason)
{
    for (const ReasonEntry &e : kReasons) {
        if (e.reason == reason)
            return e;
    }
    // The last row serves as the fallback, so Other has to stay at the end and new rows go above
    // it.
    return kReasons[std::size(kReasons) - 1];
}

const OperationEntry &entryOf(Operation operation)
{
    for (const OperationEntry &e : kOperations) {
        if (e.operation == operation)
            return e;
    }
    // Index 1 is the Copy row, the same default that operationFromKey gives for an unknown key.
    return kOperations[1];
}

} // namespace

QString reasonText(Reason reason)
{
    return QString::fromUtf8(entryOf(reason).text);
}

QString reasonWithError(Reason reason, const QString &systemError)
{
    if (systemError.isEmpty())
        return reasonText(reason);
    if (systemError.startsWith(reasonText(reason)))
        return systemError;
    // NoSpace with the system text "quota" gives 磁盘空间不足（quota）.
    return reasonText(reason) + QStringLiteral("（") + systemError + QStringLiteral("）");
}

QString operationText(Operation operation)
{
    return QString::fromUtf8(entryOf(operation).text);
}

// The sentence promises an untouched backup only for causes that stop a pass before it changes
// anything. A new case should add unchanged only if that holds for it.
QString failureSentence(Reason reason, const QString &path)
{
    // What the user most needs to know after the cause: nothing of the backup was given up.
    const QString unchanged = QStringLiteral("本次备份没有做任何更改。");
    switch (reason) {
    case Reason::SourceMissing:
        // The path goes in through a single arg call, so a %1 inside the path itself is left as it
        // is.
        return QStringLiteral("源目录不存在或无法读取（移动硬盘是否已拔出？）：%1。").arg(path) + unchanged;
    // No promise of an unchanged backup here: the source went away midway, when files may already
    // have been copied. The sentence speaks of the redundant files instead.
    case Reason::SourceUnreadable:
        return QStringLiteral("源目录在备份过程中消失或无法读取：%1。多余的文件没有处理。").arg(path);
    case Reason::SourceEmpty:
        return QStringLiteral("源目录是空的，而备份中已有文件（移动硬盘是否未挂载，或文件夹被移走？）：%1。").arg(path)
            + unchanged;
    case Reason::CopyMissing:
        return QStringLiteral("备份目录不存在或无法打开（移动硬盘是否已拔出？）：%1。").arg(path) + unchanged;
    case Reason::CopyEmpty:
        return QStringLiteral("备份目录是空的，而上次备份记录了文件（移动硬盘是否换过或未挂载？）：%1。").arg(path)
            + unchanged;
    case Reason::CopyNotWritable:
        return QStringLiteral("备份目录不可写：%1。").arg(path);
    case Reason::NoSpace:
        return QStringLiteral("备份目录所在的磁盘空间不足：%1。部分文件没有备份。").arg(path);
    case Reason::NotAbsolute:
        return QStringLiteral("源目录或备份目录不是完整路径：%1。").arg(path) + unchanged;
    case Reason::Database:
        return QStringLiteral("任务数据库无法读写：%1。").arg(path);
    // These four end a restore, not a backup, so they share a closing sentence that no file was
    // restored.
    case Reason::NotKept:
    case Reason::PointMissing:
    case Reason::TargetMissing:
    case Reason::TargetInBackup:
        return reasonText(reason) + QStringLiteral("：%1。没有恢复任何文件。").arg(path);
    // The remaining reasons get only their short text and the path: Permission at /a gives
    // 权限不足：/a.
    default:
        return reasonText(reason) + QStringLiteral("：") + path;
    }
}

QString reasonKey(Reason reason)
{
    return QString::fromLatin1(entryOf(reason).key);
}

Reason reasonFromKey(const QString &key)
{
    // The comparison is exact and case-sensitive, so "Permission" does not match "permission" and
    // reads as Other.
    for (const ReasonEntry &e : kReasons) {
        if (key == QLatin1String(e.key))
            return e.reason;
    }
    return Reason::Other;
}

QString operationKey(Operation operation)
{
    return QString::fromLatin1(entryOf(operation).key);
}

Operation operationFromKey(const QString &key)
{
    for (const OperationEntry &e : kOperations) {
        if (key == QLatin1String(e.key))
            return e.operation;
    }
    return Operation::Copy;
}

QString outcomeKey(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Success:
        return QStringLiteral("ok");
    case Outcome::Warning:
        return QStringLiteral("warning");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case Outcome::Failed:
        // Failed leaves the switch for the return below, which also serves a value outside the
        // enum. Without a default label, compilers can warn when a new outcome has no case.
        break;
    }
    return QStringLiteral("failed");
}

Outcome outcomeFromKey(const QString &key)
{
    // The keys come from outcomeKey itself, so both directions agree. A new outcome has to join
    // this list too, or its stored key would read back as Failed.
    for (const Outcome o : {Outcome::Success, Outcome::Warning, Outcome::Cancelled}) {
        if (key == outcomeKey(o))
            return o;
    }
    return Outcome::Failed;
}

QString kindKey(PassKind kind)
{
    switch (kind) {
    case PassKind::Full:
        return QStringLiteral("full");
    case PassKind::Automatic:
        return QStringLiteral("automatic");
    case PassKind::Restore:
        return QStringLiteral("restore");
    case PassKind::Verify:
        return QStringLiteral("verify");
    // Differential takes the return below the switch, matching the default of kindFromKey.
    case PassKind::Differential:
        break;
    }
    return QStringLiteral("differential");
}

PassKind kindFromKey(const QString &key)
{
    // Differential is left out because it is the fallback. Any other new kind has to be listed
    // here, or its history rows would read as differential passes.
    for (const PassKind k : {PassKind::Full, PassKind::Automatic, PassKind::Restore, PassKind::Verify}) {
        if (key == kindKey(k))
            return k;
    }
    return PassKind::Differential;
}

QString phaseKey(Phase phase)
{
    switch (phase) {
    case Phase::Listing:
        return QStringLiteral("listing");
    case Phase::Comparing:
        return QStringLiteral("comparing");
    case Phase::Digests:
        return QStringLiteral("digests");
    case Phase::Copying:
        return QStringLiteral("copying");
    case Phase::Redundant:
        return QStringLiteral("redundant");
    case Phase::Verifying:
        return QStringLiteral("verifying");
    case Phase::Version:
        break;
    }
    return QStringLiteral("version");
}

// Enums are stored by key and not by number, so reordering an enum does not change the meaning of
// old rows. The pass and its items go to appendPassHistory in one call.
bool storePassReport(const PassReport &report, const QString &connection)
{
    HistoryPassRow pass;
    pass.startTime = report.startTime;
    pass.endTime = report.endTime;
    pass.kind = kindKey(report.kind);
    pass.outcome = outcomeKey(report.outcome);
    pass.failure = report.failure;
    // Other is the default reason even of a pass that did not fail, so the key is written only
    // when there is a failure sentence.
    pass.failureReason = report.failure.isEmpty() ? QString() : reasonKey(report.failureReason);
    pass.newCount = report.newItems;
    pass.changedCount = report.changedItems;
    pass.deletedCount = report.deletedItems;
    pass.bytesCopied = report.bytesCopied;
    // This is the full count, not the number of item rows: 1500 failures are stored as 1500 beside
    // at most 1000 items.
    pass.failedCount = report.failedCount;
    QList<HistoryItemRow> items;
    items.reserve(qMin<qsizetype>(report.items.size(), kFailedItemsKept));
    // mid stops at the end of a shorter list, so a report with 3 items stores all 3.
    for (const FailedItem &item : report.items.mid(0, kFailedItemsKept))
        items.append({item.path, operationKey(item.operation), reasonKey(item.reason), item.systemError});
    return appendPassHistory(pass, items, connection);
}

// Fields not filled here, such as skipped, warning, movedItems and the removal counts, keep their
// defaults. A zero in one of them therefore does not show that nothing happened in that pass.
PassReport reportOfHistory(const HistoryPassRow &row)
{
    PassReport r;
    r.startTime = row.startTime;
    r.endTime = row.endTime;
    r.kind = kindFromKey(row.kind);
    r.outcome = outcomeFromKey(row.outcome);
    r.failure = row.failure;
    r.failureReason = reasonFromKey(row.failureReason);
    r.newItems = row.newCount;
    r.changedItems = row.changedCount;
    r.deletedItems = row.deletedCount;
    r.bytesCopied = row.bytesCopied;
    r.failedCount = row.failedCount;
    return r;
}

// Each report is paired with its row id because the report has no field for it, and
// loadFailedItems needs it to fetch the items.
QList<QPair<qint64, PassReport>> loadPassReports(const QString &connection, int limit)
{
    QList<HistoryPassRow> rows;
    loadPassHistory(rows, connection, limit);
    QList<QPair<qint64, PassReport>> reports;
    for (const HistoryPassRow &row : rows)
        reports.append({row.id, reportOfHistory(row)});
    return reports;
}

// Takes the first match, so it depends on the rows coming newest first: with a verify, a restore
// and a full pass in that order, the full pass is returned. The outcome is not looked at, so a
// failed or cancelled backup counts too. When nothing matches, report is left as the caller passed
// it.
bool loadLastBackupReport(const QString &connection, PassReport &report)
{
    for (const auto &entry : loadPassReports(connection)) {
        if (entry.second.kind != PassKind::Restore && entry.second.kind != PassKind::Verify) {
            report = entry.second;
            return true;
        }
    }
    return false;
}

// passId is the row id that loadPassReports pairs with a report. Items with unknown keys are kept,
// reading as Copy or Other.
QList<FailedItem> loadFailedItems(qint64 passId, const QString &connection)
{
    QList<HistoryItemRow> rows;
    loadHistoryItems(passId, rows, connection);
    QList<FailedItem> items;
    for (const HistoryItemRow &row : rows)
        items.append({row.path, operationFromKey(row.operation), reasonFromKey(row.reason), row.systemError});
    return items;
}
