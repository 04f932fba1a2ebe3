#pragma once
#include <QByteArray>
#include <QtGlobal>

#include <vector>

// A changed entry of the source tree with the id of the row it differs from.
struct ChangedEntry {
    qint32 entry = -1;
    qint64 rowId = 0;
};

// A row whose path is gone from the source, as the row holds it.
struct GoneRow {
    qint64 id = 0;
    QByteArray rel; // below the source root, in the file system's bytes
    bool isFile = false;
    qint32 editTime = 0;
    qint32 fileSize = 0;
    QByteArray md5; // the stored digest text, empty when none
    quint64 dev = 0;
    quint64 ino = 0;
};

// What the comparison of one pass found, uncapped, as entries of the pass's SourceTree: what the
// snapshot update and the copy work from. The window gets the capped PassResult instead.
struct ChangeSets {
    int count = 0;                          // the update count, as the published summary has it
    std::vector<qint32> newFiles;           // walk order
    std::vector<ChangedEntry> changedFiles; // row order, one per differing row
    std::vector<qint32> newDirs;            // walk order
    std::vector<ChangedEntry> changedDirs;  // row order
    std::vector<qint64> deletedRows;        // ids of rows whose path is gone from the source
    // Unchanged rows whose stored identity is not their entry's (0 in rows of an older version).
    std::vector<ChangedEntry> identityRows;
    // Of the deleted rows, those with an identity: what a move may have taken elsewhere.
    std::vector<GoneRow> goneRows;
};

// The sizes of a pass's change sets, for tools that report on passes.
struct PassTotals {
    int newFiles = 0;
    int changedFiles = 0;
    int newDirs = 0;
    int changedDirs = 0;
    int deleted = 0;
};
PassTotals passTotals(const ChangeSets &changes);
