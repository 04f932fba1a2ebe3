#include "engine/PassReport.h"

#include "engine/Words.h"
#include "store/HistoryTable.h"

QString reasonText(Reason reason)
{
    return textOf(reason);
}

QString reasonWithError(Reason reason, const QString &systemError)
{
    if (systemError.isEmpty())
        return reasonText(reason);
    if (systemError.startsWith(reasonText(reason)))
        return systemError;
    return reasonText(reason) + QStringLiteral("（") + systemError + QStringLiteral("）");
}

QString operationText(Operation operation)
{
    return textOf(operation);
}

QString failureSentence(Reason reason, const QString &path)
{
    return failureSentence(reason, path, Language::Chinese);
}

QString reasonKey(Reason reason)
{
    return keyOf(reason);
}

Reason reasonFromKey(const QString &key)
{
    Reason r = Reason::Other;
    fromKey(key, r);
    return r;
}

QString operationKey(Operation operation)
{
    return keyOf(operation);
}

Operation operationFromKey(const QString &key)
{
    Operation o = Operation::Copy;
    fromKey(key, o);
    return o;
}

QString outcomeKey(Outcome outcome)
{
    return keyOf(outcome);
}

Outcome outcomeFromKey(const QString &key)
{
    Outcome o = Outcome::Failed;
    fromKey(key, o);
    return o;
}

QString kindKey(PassKind kind)
{
    return keyOf(kind);
}

PassKind kindFromKey(const QString &key)
{
    PassKind k = PassKind::Differential;
    fromKey(key, k);
    return k;
}

QString phaseKey(Phase phase)
{
    return keyOf(phase);
}

bool storePassReport(const PassReport &report, const QString &connection)
{
    HistoryPassRow pass;
    pass.startTime = report.startTime;
    pass.endTime = report.endTime;
    pass.kind = kindKey(report.kind);
    pass.outcome = outcomeKey(report.outcome);
    pass.failure = report.failure;
    pass.failureReason = report.failure.isEmpty() ? QString() : reasonKey(report.failureReason);
    pass.newCount = report.newItems;
    pass.changedCount = report.changedItems;
    pass.deletedCount = report.deletedItems;
    pass.bytesCopied = report.bytesCopied;
    pass.failedCount = report.failedCount;
    pass.removalsPlanned = report.removalsPlanned;
    pass.removalBytesPlanned = report.removalBytesPlanned;
    pass.removalsDone = report.removalsDone;
    pass.movedCount = report.movedItems;
    pass.warning = report.warning;
    if (!report.failurePath.isEmpty())
        pass.details.append({QStringLiteral("failurePath"), report.failurePath});
    for (int k = 0; k < kSkipKinds; ++k) {
        if (report.skipped.count[k] > 0)
            pass.details.append({QStringLiteral("skipped.") + keyOf(SkipKind(k)), QString::number(report.skipped.count[k])});
    }
    QList<HistoryItemRow> items;
    items.reserve(qMin<qsizetype>(report.items.size(), kFailedItemsKept));
    for (const FailedItem &item : report.items.mid(0, kFailedItemsKept))
        items.append({item.path, operationKey(item.operation), reasonKey(item.reason), item.systemError});
    return appendPassHistory(pass, items, connection);
}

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
    r.removalsPlanned = row.removalsPlanned;
    r.removalBytesPlanned = row.removalBytesPlanned;
    r.removalsDone = row.removalsDone;
    r.movedItems = row.movedCount;
    r.warning = row.warning;
    const QString skippedPrefix = QStringLiteral("skipped.");
    for (const auto &detail : row.details) {
        SkipKind kind;
        if (detail.first == QLatin1String("failurePath"))
            r.failurePath = detail.second;
        else if (detail.first.startsWith(skippedPrefix) && fromKey(detail.first.mid(skippedPrefix.size()), kind))
            r.skipped[kind] = detail.second.toInt();
    }
    return r;
}

QList<QPair<qint64, PassReport>> loadPassReports(const QString &connection, int limit)
{
    QList<HistoryPassRow> rows;
    loadPassHistory(rows, connection, limit);
    QList<QPair<qint64, PassReport>> reports;
    for (const HistoryPassRow &row : rows)
        reports.append({row.id, reportOfHistory(row)});
    return reports;
}

bool loadLastBackupReport(const QString &connection, PassReport &report)
{
    bool found = false;
    for (const auto &entry : loadPassReports(connection)) {
        const PassReport &pass = entry.second;
        if (pass.kind == PassKind::Restore || pass.kind == PassKind::Verify)
            continue;
        if (!found)
            report = pass;
        found = true;
        if (pass.outcome == Outcome::Success) {
            report.lastSuccessTime = pass.endTime;
            break;
        }
    }
    return found;
}

QList<FailedItem> loadFailedItems(qint64 passId, const QString &connection)
{
    QList<HistoryItemRow> rows;
    loadHistoryItems(passId, rows, connection);
    QList<FailedItem> items;
    for (const HistoryItemRow &row : rows)
        items.append({row.path, operationFromKey(row.operation), reasonFromKey(row.reason), row.systemError});
    return items;
}
