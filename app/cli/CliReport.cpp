/*
 * Turns the engine's pass reports into the tool's fields, sentences and exit codes, and reads
 * stored reports back from a task's own database. The field functions follow the language chosen
 * in CliText, so that choice has to be made before they are called.
 */
#include "app/cli/CliReport.h"

#include "app/cli/CliOutput.h"
#include "app/cli/CliText.h"
#include "app/cli/ExitCodes.h"
#include "common/Paths.h"
#include "store/DatabaseHandle.h"
#include "store/DatabaseNames.h"

QByteArray outcomeField(Outcome outcome)
{
    return textField(textOf(outcome, chosenLanguage()));
}

QByteArray kindField(PassKind kind)
{
    return textField(textOf(kind, chosenLanguage()));
}

QByteArray reasonField(const FailedItem &item)
{
    if (chineseChosen())
        return textField(reasonWithError(item.reason, item.systemError));
    const QString key = reasonKey(item.reason);
    // With a system error the key is followed by it in brackets, as in "permission (Access
    // denied)"; without one the key stands alone, with no empty brackets.
    return textField(item.systemError.isEmpty() ? key : key + QStringLiteral(" (") + item.systemError + QLatin1Char(')'));
}

QByteArray skippedField(const SkipCounts &skipped)
{
    return skipped.total() == 0 ? QByteArrayLiteral("-") : textField(skippedText(skipped, chosenLanguage()));
}

QString failureText(const PassReport &report)
{
    // Entries of older versions keep only their Chinese sentence.
    if (chineseChosen() || report.failure.isEmpty() || report.failurePath.isEmpty())
        return report.failure;
    // Built anew from the stored reason and path, as the stored sentence is Chinese. Restores have
    // their own wording.
    return report.kind == PassKind::Restore ? restoreFailureSentence(report.failureReason, report.failurePath, Language::English)
                                            : failureSentence(report.failureReason, report.failurePath, Language::English);
}

int exitCodeOf(Outcome outcome)
{
    // Without a default, a compiler can warn when an outcome is added and not handled here; such a
    // value would end as failed.
    switch (outcome) {
    case Outcome::Success:
        return exitcode::ok;
    case Outcome::Warning:
        return exitcode::warning;
    case Outcome::Cancelled:
        return exitcode::cancelled;
    case Outcome::Failed:
        break;
    }
    return exitcode::failed;
}

void printItems(const PassReport &report)
{
    for (const FailedItem &item : report.items)
        printItem({reasonField(item), pathField(item.path)});
    // The count can exceed the list: with failedCount 1200 and 1000 items kept, 200 are reported
    // as not listed.
    if (report.failedCount > report.items.size())
        printMessage(say("另有 %1 项未逐一列出", "%1 more items are not listed").arg(report.failedCount - report.items.size()));
    if (!report.failure.isEmpty())
        printMessage(failureText(report));
    if (!report.warning.isEmpty())
        printMessage(report.warning
                     + say("（确认后再运行：run ID --allow-deletions）", " (to confirm: run ID --allow-deletions)"));
}

QList<PassReport> taskHistory(int taskId, int limit)
{
    // Only a database that is there: opening a missing one would make it.
    QList<PassReport> reports;
    if (!isFile(taskDatabaseFile(taskId)))
        return reports;
    // The handle has to outlive the loading below, which uses its connection.
    const DatabaseHandle history(taskDatabaseName(taskId));
    for (const auto &entry : loadPassReports(history.connection(), limit))
        reports.append(entry.second);
    return reports;
}

bool lastBackup(int taskId, PassReport &report)
{
    // The same guard as in taskHistory: asking about a task that never ran must not leave a
    // database behind.
    if (!isFile(taskDatabaseFile(taskId)))
        return false;
    const DatabaseHandle history(taskDatabaseName(taskId));
    return loadLastBackupReport(history.connection(), report);
}
