#pragma once
#include <QList>
#include <QPair>
#include <QString>

// The pass history of a task, in two tables of its task database beside table main: history, one
// row per pass, and historyItems, one row per item a pass did not back up. Both are made when
// missing; a task database without them (from an older version) reads as one without passes.
// Kinds, outcomes, operations and reasons are stored as the engine's ASCII keys.

// One row of table history.
struct HistoryPassRow {
    qint64 id = 0;
    qint64 startTime = 0; // seconds since the epoch
    qint64 endTime = 0;
    QString kind;          // "full", "differential" or "automatic"
    QString outcome;       // "ok", "warning", "cancelled" or "failed"
    QString failure;       // the sentence of a failed pass, else empty
    QString failureReason; // its reason key, else empty
    int newCount = 0;
    int changedCount = 0;
    int deletedCount = 0;
    qint64 bytesCopied = 0;
    int failedCount = 0; // items not backed up, all of them, also those beyond the rows kept
    // Columns added later (0 and empty in the rows of older files).
    qint64 removalsPlanned = 0;
    qint64 removalBytesPlanned = 0;
    qint64 removalsDone = 0;
    int movedCount = 0;
    QString warning; // the sentence of a pass that held something back, else empty
    // Further facts as (name, value), kept in table historyDetails: none for passes of older versions.
    QList<QPair<QString, QString>> details;
};

// One row of table historyItems.
struct HistoryItemRow {
    QString path;
    QString operation;
    QString reason;
    QString systemError;
};

// How many passes the history keeps: the newest.
constexpr int kHistoryPassesKept = 100;

// Adds a pass with its item rows, then takes out the passes beyond the newest kHistoryPassesKept
// with their items, in one transaction: all of it or nothing. The tables (and the index of the items
// by pass) are made when missing.
// False when it could not be written.
bool appendPassHistory(const HistoryPassRow &pass, const QList<HistoryItemRow> &items, const QString &connection);

// The passes, newest first, at most limit of them. True with none when the tables are missing;
// false when the database does not answer.
bool loadPassHistory(QList<HistoryPassRow> &rows, const QString &connection, int limit = kHistoryPassesKept);

// The item rows of one pass, in the order they were found.
bool loadHistoryItems(qint64 passId, QList<HistoryItemRow> &items, const QString &connection);
