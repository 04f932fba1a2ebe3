// The snapshot table and the comparison: batched writes, the writers, digests, change detection and
// the capped summary published for the window.
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "engine/Comparison.h"
#include "engine/Listing.h"
#include "engine/Digest.h"
#include "engine/Snapshot.h"
#include "store/Sql.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Connection name for the table the tests share. initTestCase() opens it and cleanupTestCase()
// closes it, so helpers and tests can name it without passing it around.
const QString kConn = QStringLiteral("t_bak_1");
// MD5 of zero bytes. It is the expected result for an empty file, and
// manyDigestsJudgedInRowOrder() also uses it as a digest that is wrong for any file with content.
const QString kEmptyMd5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");

// Counts the rows that have reached the table. Rows still queued in a writer are not among them,
// which is what lets the batching test see when a batch goes out.
int rowCount()
{
    return queryOne(QStringLiteral("select count(*) as n from main"), kConn).value(QStringLiteral("n")).toInt();
}

// Times, size and digest keep the defaults of SnapshotEntry. A test that needs a row to match a
// tree entry, or to differ from it in one respect, sets those fields itself.
SnapshotEntry fileRow(int id, const QString &path)
{
    SnapshotEntry e;
    e.id = id;
    e.path = path;
    e.isFile = true;
    return e;
}

// A source tree of entries lying directly in one root, as a walk would lay them out: the files in
// the order added, then the folders.
struct Listed {
    QString root;
    struct Item {
        // The last path component alone, in the encoded form of fs::encodeName(). It is also the
        // key looked up in walked, so both must be encoded alike.
        QByteArray name;
        bool isDir;
        FileStamp stamp;
    };
    QList<Item> items;
    // With digests: the status each file is digested against, by name; a file left out is taken
    // as it stands when the tree is made.
    QHash<QByteArray, fs::Status> walked;

    // Follows the order of a walk: start the tree, start its digests, append the children, record
    // the root's listing, finish. Reads are added after appendChildren() because they need the
    // entry indices it hands out. With digests the tree may come back while reads are still going
    // on, so a caller that looks at their states calls digests()->finish() first.
    SourceTree tree(bool digests = false) const
    {
        // Static, so that the flag still exists after this function has returned the tree and its
        // digests.
        static const std::atomic<bool> go{false};
        SourceTree t;
        t.start(root);
        WalkDigests *reads = digests ? &t.startDigests(go) : nullptr;
        std::vector<SourceTree::NewEntry> children;
        for (const Item &i : items) {
            SourceTree::NewEntry e;
            e.name = i.name;
            e.isDir = i.isDir;
            e.status.type = i.isDir ? fs::Type::Dir : fs::Type::File;
            // Stamps count seconds and fs::Status nanoseconds. The cast comes before the
            // multiplication so that it is done in 64 bits: 7 seconds become 7000000000, which no
            // longer fits in 32.
            e.status.birthNs = qint64(i.stamp.createTime) * 1000000000;
            e.status.modifiedNs = qint64(i.stamp.editTime) * 1000000000;
            e.status.size = quint32(i.stamp.fileSize);
            children.push_back(e);
        }
        // The parent -1 puts the children directly under the root. The result is the index of the
        // first child, and the others follow in the order given, so item k is entry first + k
        // below.
        const qint32 first = t.appendChildren(-1, children);
        for (qint32 k = 0; reads && k < qint32(items.size()); ++k) {
            const QString path = root + QLatin1Char('/') + fs::decodeName(items.at(k).name);
            // A status recorded in walked wins over the present one. That is how a test makes a
            // file look changed since the walk: it records the status, alters the file and then
            // builds the tree. Folders are never added, having no content to digest.
            if (!items.at(k).isDir)
                reads->add(first + k, fs::encodePath(path), walked.value(items.at(k).name, fs::statPath(path)));
        }
        t.setRootListing(true, qint64(children.size()));
        t.finish();
        return t;
    }
};

// Splits the path at its last slash: "/s/f" gives root "/s" and name "f". Each call overwrites the
// root, so the paths added to one Listed must share their parent folder, or earlier items would
// move to the last one's.
void addFile(Listed &l, const QString &path, const FileStamp &s = {})
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    l.root = path.left(slash);
    l.items.append({fs::encodeName(path.mid(slash + 1)), false, s});
}

// Splits the path as addFile() does and sets the same root. Tests add folders after files because
// tree() passes the items on in the order they were added.
void addDir(Listed &l, const QString &path, const FileStamp &s = {})
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    l.root = path.left(slash);
    l.items.append({fs::encodeName(path.mid(slash + 1)), true, s});
}

// What the comparison of rows held here finds, streamed as the table streams its rows, with the
// change sets as path texts.
struct Compared {
    int count = 0;
    QStringList newFiles, changedFiles, newDirs, changedDirs;
    QList<qint64> deletedRows;
    // These sets name entries by their index in the tree. Several tests pass a temporary tree to
    // compare(), after which an index can no longer be resolved; the path lists above stay valid.
    ChangeSets changes;
    PassResult summary;
};

// Feeds the rows to a SnapshotComparison one at a time in the order given, then turns the
// resulting entry indices into paths. That order matters to callers: changed files come out in row
// order, and two rows of one path are both judged.
Compared compare(const QList<SnapshotEntry> &rows, const SourceTree &tree, bool md5Mode, bool fullScan)
{
    const std::atomic<bool> go{false};
    SnapshotComparison comparison(tree, md5Mode, fullScan, 1, go);
    for (const SnapshotEntry &e : rows) {
        // Named locals rather than temporaries, so that the bytes the row view is given live until
        // take() has returned.
        const QByteArray path = fs::encodeName(e.path);
        const QByteArray md5 = e.md5.toLatin1();
        SnapshotRowView row;
        row.id = e.id;
        row.path = path;
        row.isFile = e.isFile;
        row.createTime = e.createTime;
        row.editTime = e.editTime;
        row.fileSize = e.fileSize;
        row.md5 = md5;
        comparison.take(0, row);
    }
    Compared c;
    // When the comparison does not complete, the path lists stay empty and count stays 0, whatever
    // finish() left in changes and summary.
    if (!comparison.finish(c.changes, c.summary))
        return c;
    c.count = c.changes.count;
    for (const qint32 i : c.changes.newFiles)
        c.newFiles.append(tree.path(i));
    for (const ChangedEntry &e : c.changes.changedFiles)
        c.changedFiles.append(tree.path(e.entry));
    for (const qint32 i : c.changes.newDirs)
        c.newDirs.append(tree.path(i));
    for (const ChangedEntry &e : c.changes.changedDirs)
        c.changedDirs.append(tree.path(e.entry));
    // Deleted rows are told by row id, not by path through the tree, since what they describe has
    // no entry there.
    for (const qint64 id : c.changes.deletedRows)
        c.deletedRows.append(id);
    return c;
}

// Every row of the table, in table order.
QList<SnapshotEntry> tableRows()
{
    QList<SnapshotEntry> rows;
    readSnapshotRows(kConn, [&rows](SnapshotEntry &&e) { rows.append(std::move(e)); });
    return rows;
}

// For example, kind "f" and 1 give "/s/f1". Every such path lies in "/s", as the single root of a
// Listed demands, and the kind allows a result list to be filtered by "/old", "/new" or "/dir".
QString pathOf(const QString &kind, int i)
{
    return QStringLiteral("/s/") + kind + QString::number(i);
}

} // namespace

// The tests share the table behind kConn, the source tree under src and the mock clock. The table
// is emptied before each test function and each data row, so a test may count on having no rows at
// its start. Tests that need their own files make a temporary folder instead of adding to src,
// because the first snapshot test counts the rows src yields.
class TestSnapshot : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

    // Removed with its contents when the test object is destroyed. It holds src and the files
    // digests() writes beside it.
    QTemporaryDir tmp;
    QString src;

    // Writes files files of distinct contents in nine folders under root, lets them age and takes the
    // first snapshot of them by file information; false when it failed.
    bool snapshotOfManyFiles(SnapshotWriter &writer, const QString &root, int files)
    {
        // File i goes to folder i % 9 and holds the digits of i * 7919: file 10 is d1/f10 with the
        // content "79190". As no two contents are equal, a digest stored in the wrong row shows.
        for (int i = 0; i < files; ++i)
            writeFile(root + QStringLiteral("/d%1/f%2").arg(i % 9).arg(i), QByteArray::number(i * 7919));
        clock.letFilesAge();
        const std::atomic<bool> go{false};
        // buildFirstSnapshot() returns true when it was stopped, while a failed write is told by
        // failed(). Success therefore needs both to be false.
        return !writer.buildFirstSnapshot(walkTree(root, ScanFilter()), false, go) && !writer.failed();
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        freshAppFolder();
        openDatabase(QStringLiteral("bak_1"), kConn);
        // The table statement alone makes a table without identity columns, so they are added in a
        // second step here, as identityColumnsAddedToAnOlderTable() does for its own table.
        QVERIFY(createSnapshotTable(kConn) && addIdentityColumns(kConn));
        src = tmp.path() + QStringLiteral("/src");
        // Three files and the two folders d and d/e: the five rows
        // firstSnapshotStartsEmptyAndHoldsInfoRows() expects. The file lying directly in src is
        // the first of the file rows there.
        writeFile(src + QStringLiteral("/one.txt"), "one");
        writeFile(src + QStringLiteral("/d/two.txt"), "two");
        writeFile(src + QStringLiteral("/d/e/three.txt"), "three");
        clock.letFilesAge();
    }

    void cleanupTestCase() { closeDatabase(kConn); }

    // Qt Test calls this before each test function and, for a data-driven test, before each of its
    // data rows.
    void init() { execSql(QStringLiteral("delete from main"), kConn); }

    void rowsAreWrittenInBatchesOfTwenty()
    {
        SnapshotWriter writer(kConn);
        const QString sql = QStringLiteral("insert into main (path,type) values (?,?)");
        QList<int> seen;
        for (int i = 1; i <= 45; ++i) {
            writer.queueRow(sql, {pathOf(QStringLiteral("f"), i), QStringLiteral("file")}, 20);
            // Samples on both sides of each batch edge. After rows 19 and 20 the table holds 0 and
            // 20, after 39 and 40 it holds 20 and 40, and after 45 still 40, the last five waiting
            // for flushRows().
            if (i == 19 || i == 20 || i == 39 || i == 40 || i == 45)
                seen.append(rowCount());
        }
        writer.flushRows(sql);
        seen.append(rowCount());
        QCOMPARE(seen, QList<int>({0, 20, 20, 40, 40, 45}));
        // A flushed statement starts a new batch of its own.
        writer.queueRow(sql, {QStringLiteral("/s/late"), QStringLiteral("file")}, 20);
        QCOMPARE(rowCount(), 45);
        writer.flushRows(sql);
        QCOMPARE(rowCount(), 46);
    }

    // A table of an older version, without identities: its rows stream with unknown ones (0, 0);
    // the table gains the columns and keeps its rows, and an identity of all 64 bits comes back as
    // it went in.
    void identityColumnsAddedToAnOlderTable()
    {
        // A connection and database of its own, so that the table lacking the columns does not
        // touch the one the other tests use.
        const QString older = QStringLiteral("older");
        openDatabase(QStringLiteral("bak_2"), older);
        QVERIFY(execSql(snapshotTableStatement(), older));
        QVERIFY(execSql(QStringLiteral("insert into main (path,type,createTime,editTime,fileSize) "
                                       "values ('/s/a','file',1,2,3)"), older));
        // Collects the (dev, ino) pairs in the order the rows stream. The same reader runs before
        // and after the columns are added, which shows that it copes with both forms of the table.
        const auto identities = [&older]() {
            QList<QPair<quint64, quint64>> seen;
            streamSnapshotRows(older, 1, [&seen](int, const SnapshotRowView &row) {
                seen.append({row.dev, row.ino});
                return true;
            });
            return seen;
        };
        QCOMPARE(identities(), (QList<QPair<quint64, quint64>>{{0, 0}}));
        QVERIFY(addIdentityColumns(older));
        QVERIFY(addIdentityColumns(older)); // once is enough
        QCOMPARE(identities(), (QList<QPair<quint64, quint64>>{{0, 0}}));
        {
            // The inner block ends the statements and the writer before the rows are read back
            // and, above all, before the connection they use is closed.
            BatchWriter writer(older);
            SnapshotStatements statements(writer);
            // The inode number has its top bit set, so it is above the largest signed 64-bit
            // value. Stored as a signed integer it would be -81985529216486896, and it must still
            // read back as the same unsigned number.
            statements.insertFile(QStringLiteral("/s/b"), 1, 2, 3, QString(), 2049, 0xfedcba9876543210ULL);
            statements.flush();
        }
        QCOMPARE(identities(), (QList<QPair<quint64, quint64>>{{0, 0}, {2049, 0xfedcba9876543210ULL}}));
        closeDatabase(older);
    }

    void firstSnapshotStartsEmptyAndHoldsInfoRows()
    {
        SnapshotWriter writer(kConn);
        const std::atomic<bool> go{false};
        const SourceTree listing = walkTree(src, makeScanFilter(TaskRecord()));
        // A row from before the first pass. It must be gone afterwards, and the ids must start at
        // 1 again, even though two passes have run by then.
        execSql(QStringLiteral("insert into main (path,type) values ('/left/over','file')"), kConn);
        QVERIFY(!writer.buildFirstSnapshot(listing, false, go));
        QVERIFY(!writer.buildFirstSnapshot(listing, false, go)); // a second first pass does not double it

        const QList<QVariantMap> rows = queryAll(QStringLiteral("select * from main order by id"), kConn);
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.first().value(QStringLiteral("id")).toInt(), 1);
        for (int i = 0; i < rows.size(); ++i) {
            const QVariantMap &r = rows.at(i);
            // The tree has two folders, so rows 0 and 1 are theirs and rows 2 to 4 belong to the
            // files.
            const bool isDirRow = i < 2; // directory rows come first
            QCOMPARE(r.value(QStringLiteral("type")).toString(), isDirRow ? QStringLiteral("dir") : QStringLiteral("file"));
            const QString path = r.value(QStringLiteral("path")).toString();
            const FileStamp s = fileStamp(path);
            QCOMPARE(r.value(QStringLiteral("createTime")).toLongLong(), qint64(s.createTime));
            QCOMPARE(r.value(QStringLiteral("editTime")).toLongLong(), qint64(s.editTime));
            QCOMPARE(r.value(QStringLiteral("fileSize")).toLongLong(), qint64(s.fileSize));
            // A folder's digest is null, a file's is an empty text until a filling stores one. The
            // difference counts because SQL's md5 = '' does not match null. The next check holds
            // for both, as null also converts to an empty string.
            QCOMPARE(r.value(QStringLiteral("md5")).isNull(), isDirRow);
            QCOMPARE(r.value(QStringLiteral("md5")).toString(), QString());
        }
        QCOMPARE(rows.at(2).value(QStringLiteral("path")).toString(), src + QStringLiteral("/one.txt"));
    }

    void stoppedWritersUndoTheirWork()
    {
        SnapshotWriter writer(kConn);
        const std::atomic<bool> go{false};
        const std::atomic<bool> stopped{true};
        const SourceTree listing = walkTree(src, makeScanFilter(TaskRecord()), nullptr, FencedFolders(), true);
        // True means the stop was heeded. The table must then be empty, with no part of the
        // snapshot left behind.
        QVERIFY(writer.buildFirstSnapshot(listing, false, stopped));
        QCOMPARE(rowCount(), 0);

        QVERIFY(!writer.buildFirstSnapshot(listing, false, go));
        QVERIFY(!writer.fillMd5(listing, go));
        const QString one = src + QStringLiteral("/one.txt");
        QCOMPARE(queryOne(QStringLiteral("select md5 from main where path = ?"), kConn, {one})
                     .value(QStringLiteral("md5")).toString(),
                 fileMd5(one));
        // The digests were all stored a moment ago. A filling that is stopped leaves the three
        // file rows with empty ones, so earlier digests do not survive it either.
        QVERIFY(writer.fillMd5(listing, stopped));
        QCOMPARE(queryOne(QStringLiteral("select count(*) as n from main where type = 'file' and md5 = ''"), kConn)
                     .value(QStringLiteral("n")).toInt(),
                 3);
    }

    void digests()
    {
        QCOMPARE(fileMd5(writeFile(tmp.path() + QStringLiteral("/empty"))), kEmptyMd5);
        // A missing file yields the same digest as an empty one, so a caller cannot tell the two
        // apart by this value.
        QCOMPARE(fileMd5(tmp.path() + QStringLiteral("/missing")), kEmptyMd5);
        // 17 bytes over 3 MiB, so the data ends neither on a MiB nor on one of MD5's 64-byte
        // blocks. The term i / 4096 shifts the pattern from one 4096-byte block to the next: byte
        // 0 is 0 and byte 4096 is 1.
        QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 31 + i / 4096);
        QCOMPARE(fileMd5(writeFile(tmp.path() + QStringLiteral("/big"), big)),
                 QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()));
    }

    void touchedFileInfoAgainstMd5()
    {
        const QString file = src + QStringLiteral("/one.txt");
        SourceTree listing = walkTree(src, makeScanFilter(TaskRecord()));
        const FileStamp before = listing.entry(listing.findPath(file)).stamp;
        SnapshotEntry row = fileRow(1, file);
        row.createTime = before.createTime;
        row.editTime = before.editTime;
        row.fileSize = before.fileSize;
        row.md5 = fileMd5(file);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Moves the modification time back an hour and leaves the content alone, so the stamp
        // differs from the row's while the digest still agrees.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        f.close();
        // Walked anew to pick up the changed time, and this time with digests, which the
        // comparison by MD5 below needs. The row keeps the stamp of the first walk.
        listing = walkTree(src, makeScanFilter(TaskRecord()), nullptr, FencedFolders(), true);

        const Compared info = compare({row}, listing, false, false);
        QCOMPARE(info.changedFiles, QStringList{file});
        const Compared md5 = compare({row}, listing, true, false);
        QVERIFY(md5.changedFiles.isEmpty());
        QVERIFY(md5.deletedRows.isEmpty());
        // The two other files of src have no row here, so they count as new.
        QCOMPARE(md5.newFiles.size(), 2);
    }

    void manyDigestsJudgedInRowOrder()
    {
        // Enough files for the digests to be read on several threads at once.
        QTemporaryDir many;
        Listed l;
        QList<SnapshotEntry> rows;
        QStringList expected;
        for (int i = 0; i < 60; ++i) {
            const QString f = writeFile(many.path() + QStringLiteral("/f%1").arg(i), QByteArray(i * 977, char('a' + i % 26)));
            addFile(l, f);
            SnapshotEntry row = fileRow(i + 1, f);
            // Files 3, 10, 17 and so on up to 59 get a digest that is not theirs. File 3 already
            // has 2931 bytes, so none of these is empty. File 0 is empty, but its row carries its
            // true digest and must not be reported.
            row.md5 = i % 7 == 3 ? kEmptyMd5 : fileMd5(f);
            if (i % 7 == 3)
                expected.append(f);
            // Rows run from the last file to the first, against the order of the tree. A result in
            // tree order, or in the order the digests were completed, would not match the expected
            // list, which is reversed below to run from f59 to f3.
            rows.prepend(row);
        }
        std::reverse(expected.begin(), expected.end());
        const Compared r = compare(rows, l.tree(true), true, false);
        QCOMPARE(r.changedFiles, expected);
        QVERIFY(r.newFiles.isEmpty());
    }

    // The walk's digests are those md5sum gives, however deep the files lie and whatever their size
    // (each side of the size up to which files are read whole and hashed side by side, and of MD5's
    // block edges); folders get none.
    void walkDigestsAreThoseOfMd5sum()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/src");
        // MD5 pads with one byte and an 8-byte length, so 55 bytes still fit in a single 64-byte
        // block and 56 need a second. The 77 files go through these 13 sizes in turn, so each size
        // occurs at least five times, with different content.
        const QList<int> sizes{0, 1, 55, 56, 4095, 16384, 16385, 65536, 262144, 262145, 1024 * 1024, 1024 * 1024 + 3, 3 * 1024 * 1024 + 17};
        QStringList files;
        for (int i = 0; i < 77; ++i) {
            QByteArray data(sizes.at(i % sizes.size()), Qt::Uninitialized);
            for (qsizetype k = 0; k < data.size(); ++k)
                data[k] = char(k * 31 + k / 4096 + i);
            files.append(writeFile(root + QStringLiteral("/d%1/e%2/f%3").arg(i % 3).arg(i % 5).arg(i), data));
        }
        clock.letFilesAge();
        const SourceTree tree = walkTree(root, ScanFilter(), nullptr, FencedFolders(), true);
        QVERIFY(tree.digests());
        // Waits for the reads, so that the states and digests looked at below are final.
        tree.digests()->finish();
        QProcess md5sum;
        // md5sum prints one line per file in the order of its arguments, the digest being the
        // first 32 characters, so line i belongs to files.at(i).
        md5sum.start(QStringLiteral("md5sum"), files);
        QVERIFY(md5sum.waitForFinished(-1));
        const QList<QByteArray> lines = md5sum.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), files.size());
        for (int i = 0; i < files.size(); ++i) {
            const qint32 at = tree.findPath(files.at(i));
            QVERIFY(at >= 0);
            QCOMPARE(tree.digests()->state(at), WalkDigests::State::Read);
            QCOMPARE(tree.digests()->digest(at).toByteArray().toHex(), lines.at(i).left(32));
        }
        for (const qint32 d : tree.dirs())
            QCOMPARE(tree.digests()->state(d), WalkDigests::State::None);
    }

    // The digests of a filling go in transactions of many rows: every row gets the one of its own file,
    // past the first transaction too, as the text a first MD5 pass stores.
    void fillingStoresEveryRowsDigest()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/src");
        const int files = 10050;
        SnapshotWriter writer(kConn);
        const std::atomic<bool> go{false};
        QVERIFY(snapshotOfManyFiles(writer, root, files));
        QVERIFY(!writer.fillMd5(walkTree(root, ScanFilter(), nullptr, FencedFolders(), true), go));
        QVERIFY(!writer.failed());
        int checked = 0;
        QVERIFY(readSnapshotRows(kConn, [&](SnapshotEntry &&row) {
            if (!row.isFile)
                return;
            const QByteArray content = fileContent(row.path);
            // Inside the callback a failed QCOMPARE leaves just the callback, not the test. The
            // count compared at the end shows that every file's row got past this check; the nine
            // folder rows are left out of it.
            QCOMPARE(row.md5, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex()));
            ++checked;
        }));
        QCOMPARE(checked, files);
    }

    // A write that fails mid-filling fails it and cuts nothing: every row stays, the rows stored before
    // the failure keep their digests, across transactions, and no row after it gets one.
    void fillingCutByAFailedWriteKeepsWhatItStored()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/src");
        SnapshotWriter writer(kConn);
        const std::atomic<bool> go{false};
        QVERIFY(snapshotOfManyFiles(writer, root, 3000));
        const int rows = rowCount();
        const qint64 lastStored = 2500;
        // The trigger rejects a digest for any row above id 2500. In SQLite, raise(abort) undoes
        // the failing statement but keeps what the same transaction did before it, so the rows
        // already written can still be stored.
        QVERIFY(execSql(QStringLiteral("create trigger fails before update of md5 on main when new.id > %1 "
                                       "begin select raise(abort, 'disk full'); end")
                            .arg(lastStored),
                        kConn));
        const SourceTree tree = walkTree(root, ScanFilter(), nullptr, FencedFolders(), true);
        tree.digests()->finish(); // every digest there: the rows are written in row order
        // A failed write is not a stop: the call returns false, as it does on success, and
        // failed() is what tells.
        QVERIFY(!writer.fillMd5(tree, go));
        QVERIFY(writer.failed());
        // The table is shared, so the trigger must go before later tests store digests in it.
        QVERIFY(execSql(QStringLiteral("drop trigger fails"), kConn));
        QCOMPARE(rowCount(), rows);
        int stored = 0;
        QVERIFY(readSnapshotRows(kConn, [&](SnapshotEntry &&row) {
            if (!row.isFile)
                return;
            if (row.id > lastStored) {
                QCOMPARE(row.md5, QString());
                return;
            }
            QCOMPARE(row.md5, QString::fromLatin1(
                                  QCryptographicHash::hash(fileContent(row.path), QCryptographicHash::Md5).toHex()));
            ++stored;
        }));
        // Folder rows come first, so the nine of them take ids 1 to 9 and the ids up to 2500 cover
        // 2491 files. The bound of 2000 rules out a filling that lost a whole batch of stored rows
        // on failing.
        QVERIFY2(stored > 2000, qPrintable(QString::number(stored)));
    }

    // A file that changed between the walk's status and the end of its read has no digest: the
    // comparison takes it for changed, and the filling leaves its row without one, whatever its
    // content is now.
    void changedWhileDigestedHasNoDigest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("size"); // small files are read whole, large ones in pieces
        // Both sizes are multiples of 6, the length of the words "before" and "after!", so
        // repeating a word size / 6 times gives exactly that size.
        for (const int size : {6, 300 * 1024}) {
            const QByteArray kind = size < 1024 ? "small, " : "large, ";
            QTest::newRow(kind + "left alone") << QStringLiteral("none") << size;
            QTest::newRow(kind + "rewritten") << QStringLiteral("rewrite") << size;
            QTest::newRow(kind + "rewritten, same size") << QStringLiteral("rewrite same size") << size;
            QTest::newRow(kind + "grown") << QStringLiteral("grow") << size;
            QTest::newRow(kind + "replaced") << QStringLiteral("replace") << size;
            QTest::newRow(kind + "removed") << QStringLiteral("remove") << size;
        }
    }

    void changedWhileDigestedHasNoDigest()
    {
        QFETCH(QString, change);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QByteArray before = QByteArray("before").repeated(size / 6);
        const QString file = writeFile(dir.path() + QStringLiteral("/f.bin"), before);
        // Taken before the change and handed to the digests through walked below. The change thus
        // falls between the walk's status and the read without any race of threads.
        const fs::Status walked = fs::statPath(file);
        if (change == QStringLiteral("rewrite")) {
            writeFile(file, "after, and longer");
        } else if (change == QStringLiteral("rewrite same size")) {
            // The same size: only the times tell.
            writeFile(file, QByteArray("after!").repeated(size / 6));
        } else if (change == QStringLiteral("grow")) {
            QFile grown(file);
            QVERIFY(grown.open(QIODevice::Append));
            QVERIFY(grown.write("+") == 1);
        } else if (change == QStringLiteral("replace")) {
            const QString other = writeFile(dir.path() + QStringLiteral("/g.bin"), QByteArray("after!").repeated(size / 6));
            // The rename puts another file of the same size under the old name, so the size alone
            // gives nothing away.
            QVERIFY(std::rename(qPrintable(other), qPrintable(file)) == 0);
        } else if (change == QStringLiteral("remove")) {
            QVERIFY(QFile::remove(file));
        }
        Listed l;
        addFile(l, file);
        l.walked.insert("f.bin", walked);
        const SourceTree tree = l.tree(true);
        tree.digests()->finish();
        const qint32 at = tree.findPath(file);
        const bool same = change == QStringLiteral("none");
        QCOMPARE(tree.digests()->state(at), same ? WalkDigests::State::Read : WalkDigests::State::Unusable);

        SnapshotEntry row = fileRow(1, file);
        // The row gets the digest of the content as it is now. A comparison that simply read the
        // file again would find it unchanged, so a reported change can come only from the unusable
        // digest.
        row.md5 = fileMd5(file);
        const Compared c = compare({row}, tree, true, false);
        QCOMPARE(c.changedFiles, same ? QStringList() : QStringList{file});

        SnapshotWriter writer(kConn);
        const std::atomic<bool> go{false};
        QVERIFY(!writer.buildFirstSnapshot(tree, false, go));
        QVERIFY(!writer.fillMd5(tree, go));
        QCOMPARE(queryOne(QStringLiteral("select md5 from main where path = ?"), kConn, {file})
                     .value(QStringLiteral("md5")).toString(),
                 same ? fileMd5(file) : QString());
    }

    void changedRowsUpdatedWithAllTheirTwins()
    {
        execSql(QStringLiteral("delete from main"), kConn);
        for (const char *path : {"/s/twin", "/s/twin", "/s/other"})
            execSql(QStringLiteral("insert into main (path,type,createTime,editTime,fileSize,md5) values (?,'file',1,1,1,'')"),
                    kConn, {QString::fromLatin1(path)});
        // A folder row with the same path as the twins. It must keep its editTime of 1 when the
        // file rows are updated, which shows that the type is matched as well as the path.
        execSql(QStringLiteral("insert into main (path,type,createTime,editTime) values ('/s/twin','dir',1,1)"), kConn);
        const QList<SnapshotEntry> rows = tableRows();
        QCOMPARE(rows.size(), 4);
        Listed l;
        // The twins' rows hold 1, 1, 1, so this stamp makes both changed, while "/s/other" agrees
        // with its row and stays out of the list.
        addFile(l, QStringLiteral("/s/twin"), {7, 8, 9});
        addFile(l, QStringLiteral("/s/other"), {1, 1, 1});
        const SourceTree tree = l.tree();
        ChangeSets changes;
        PassResult summary;
        const std::atomic<bool> go{false};
        QVERIFY(compareWithSnapshot(kConn, tree, false, false, go, changes, summary));
        QStringList changed;
        for (const ChangedEntry &c : changes.changedFiles)
            changed.append(tree.path(c.entry));
        QCOMPARE(changed, QStringList({"/s/twin", "/s/twin"}));
        CopyLog log;
        // One slot per tree entry, indexed like the tree, so it must have its full size before a
        // slot is set. Here only the twins' shared entry is marked as landed, and both of their
        // rows must then take the new stamp.
        log.landed.assign(size_t(tree.entryCount()), 0);
        log.landed[size_t(tree.findPath(QStringLiteral("/s/twin")))] = 1;
        SnapshotWriter(kConn).writeCopiedRows(changes, tree, false, log);
        QCOMPARE(queryOne(QStringLiteral("select count(*) as n from main where path = '/s/twin' and type = 'file' "
                                         "and createTime = 7 and editTime = 8 and fileSize = 9"),
                          kConn).value(QStringLiteral("n")).toInt(),
                 2);
        // The directory row of the same path is not a file row.
        QCOMPARE(queryOne(QStringLiteral("select editTime from main where type = 'dir'"), kConn)
                     .value(QStringLiteral("editTime")).toInt(),
                 1);
        execSql(QStringLiteral("delete from main"), kConn);
    }

    void directoriesAndDuplicateRows()
    {
        Listed l;
        addDir(l, QStringLiteral("/s/d"), {5, 6, 0});
        addFile(l, QStringLiteral("/s/f"), {1, 2, 3});
        SnapshotEntry dir;
        dir.id = 1;
        dir.path = QStringLiteral("/s/d");
        dir.isFile = false;
        dir.createTime = 5;
        // The tree's folder has editTime 6 and the same createTime, so the edit time alone makes
        // this row a changed one.
        dir.editTime = 7;
        // Two rows of one path both match it; the path leaves the new files once.
        const Compared r = compare({dir, fileRow(2, QStringLiteral("/s/f")), fileRow(3, QStringLiteral("/s/f"))},
                                   l.tree(), false, false);
        QCOMPARE(r.changedDirs, QStringList{"/s/d"});
        QVERIFY(r.newFiles.isEmpty());
        QVERIFY(r.deletedRows.isEmpty());
        QCOMPARE(r.changedFiles.size(), 2); // each row is judged on its own
        // One changed folder and two changed file rows: count follows the rows, not the distinct
        // paths.
        QCOMPARE(r.count, 3);
    }

    void summaryCapsAndBudget_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("rows");
        // How many of the first rows have no file in the tree and so count as deleted. The last
        // three columns are the entries expected in the published summary, while count is the
        // uncapped total.
        QTest::addColumn<int>("deletedFirst");
        QTest::addColumn<int>("newFiles");
        QTest::addColumn<int>("newDirs");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("listedRows");
        QTest::addColumn<int>("listedFiles");
        QTest::addColumn<int>("listedDirs");

        // In a full pass count is the surviving rows plus what is new, here 120 + 5. The list
        // stops at 100, which the rows use up before the new files get a turn.
        QTest::newRow("full: 120 rows, 5 new") << true << 120 << 0 << 5 << 0 << 125 << 100 << 0 << 0;
        // Deleted rows are not listed but still use up room: 50 rows leave 50 of the 100 places
        // for new files, so the list has 40 + 50 = 90 entries although 70 files are new.
        QTest::newRow("full: 50 rows, 10 deleted, 70 new") << true << 50 << 10 << 70 << 0 << 110 << 40 << 50 << 0;
        QTest::newRow("full: 30 rows, 90 new") << true << 30 << 0 << 90 << 0 << 120 << 30 << 70 << 0;
        // Rows, then new files, then new folders share the 100 places: 10 + 5 leaves 85 of the 200
        // folders.
        QTest::newRow("full: new dirs after new files") << true << 10 << 0 << 5 << 200 << 215 << 10 << 5 << 85;
        // Outside a full pass the new files are cut to 100 in a list of their own, so the three
        // folders still appear. The count keeps all 153.
        QTest::newRow("diff: 150 new files") << false << 0 << 0 << 150 << 3 << 153 << 0 << 100 << 3;
        // Deletions do not add to count, so a pass that finds nothing else reports 0.
        QTest::newRow("diff: deletions only") << false << 20 << 20 << 0 << 0 << 0 << 0 << 0 << 0;
    }

    void summaryCapsAndBudget()
    {
        QFETCH(bool, full);
        QFETCH(int, rows);
        QFETCH(int, deletedFirst);
        QFETCH(int, newFiles);
        QFETCH(int, newDirs);
        QFETCH(int, count);
        QFETCH(int, listedRows);
        QFETCH(int, listedFiles);
        QFETCH(int, listedDirs);

        QList<SnapshotEntry> snapshot;
        Listed l;
        for (int i = 0; i < rows; ++i) {
            snapshot.append(fileRow(i + 1, pathOf(QStringLiteral("old"), i)));
            // Rows below deletedFirst get no file in the tree, which is what makes them deleted.
            if (i >= deletedFirst)
                addFile(l, pathOf(QStringLiteral("old"), i));
        }
        for (int i = 0; i < newFiles; ++i)
            addFile(l, pathOf(QStringLiteral("new"), i));
        for (int i = 0; i < newDirs; ++i)
            addDir(l, pathOf(QStringLiteral("dir"), i));

        const Compared changes = compare(snapshot, l.tree(), false, full);
        QCOMPARE(changes.count, count);
        QCOMPARE(changes.deletedRows.size(), deletedFirst);
        QCOMPARE(changes.newFiles.size(), newFiles);
        const PassResult &summary = changes.summary;
        QCOMPARE(summary.count, count);
        // The summary's type carries no deleted rows: they never reach the window.

        QStringList listed;
        for (const QVariantMap &e : summary.fullList)
            listed.append(e.value(QStringLiteral("path")).toString());
        QCOMPARE(listed.filter(QStringLiteral("/old")).size(), listedRows);
        if (full) {
            QCOMPARE(listed.filter(QStringLiteral("/new")).size(), listedFiles);
            QCOMPARE(listed.filter(QStringLiteral("/dir")).size(), listedDirs);
            QVERIFY(summary.newFiles.isEmpty() && summary.newDirs.isEmpty());
            if (listedRows > 0) {
                // The list begins with the first row that survives. With ten rows deleted that is
                // index 10, the row with id 11.
                QCOMPARE(summary.fullList.first(), snapshot.at(deletedFirst).toMap());
                QCOMPARE(renewItems(summary).first().action, QStringLiteral("全量备份"));
            }
        } else {
            QVERIFY(summary.fullList.isEmpty());
            // The published files are the first ones of the full result in unchanged order, not
            // just any 100 of them.
            QCOMPARE(summary.newFiles, changes.newFiles.mid(0, listedFiles));
            QCOMPARE(summary.newDirs.size(), listedDirs);
        }
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc file
// included after it is needed because the Q_OBJECT class is defined in this source file rather
// than in a header.
QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
