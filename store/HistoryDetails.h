#pragma once
#include <QList>
#include <QPair>
#include <QString>

class QSqlQuery;
struct HistoryPassRow;

// Facts of a pass beyond table history's columns (the path a failure names, the counts of what the
// filters left out), as (name, value) rows of table historyDetails by pass id. Made when missing; the
// passes of older files have none. Used by HistoryTable within its own transaction.

// Makes the table and its index when missing.
bool makeDetailsTable(QSqlQuery &query);
// Adds the details of the pass passId.
bool writeDetails(QSqlQuery &query, qint64 passId, const QList<QPair<QString, QString>> &details);
// Removes the details of the passes older than oldestKept.
bool dropOldDetails(QSqlQuery &query, qint64 oldestKept);
// Fills the details of rows (read on connection) from the table; rows stay as they are without it.
void readDetails(const QString &connection, QList<HistoryPassRow> &rows);
