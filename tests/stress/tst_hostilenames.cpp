// Names that break careless code: quotes, percent signs, backslashes, newlines, leading dashes,
// emoji, names of 255 bytes and paths of more than 4,000 bytes, in the task's own folders too.
// They are stored, compared and backed up exactly.
#include "StressSupport.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Folder names that pile up to a path of at least minBytes under root, 200-byte names each.
QString deepFolder(const QString &root, int minBytes)
{
    QString path = root;
    int level = 0;
    while (path.toUtf8().size() + 200 < minBytes) {
        const QString stem = QStringLiteral("deep%1_").arg(level++);
        path += QLatin1Char('/') + stem + QString(200 - stem.size(), QLatin1Char('d'));
    }
    const int left = minBytes - path.toUtf8().size() - 1;
    return path + QLatin1Char('/') + QString(qMax(1, left), QLatin1Char('e'));
}

QStringList sourcePaths(const QList<QVariantMap> &rows, const QString &type)
{
    QStringList paths;
    for (const QVariantMap &row : rows) {
        if (row.value(QStringLiteral("type")).toString() == type)
            paths.append(row.value(QStringLiteral("path")).toString());
    }
    paths.sort();
    return paths;
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase() { initTestEnvironment(); }

    void backsUpHostileNamesExactly()
    {
        QTemporaryDir base;
        // Source and copy roots of the same length, so that the deepest copy is as long as its source.
        const QString folder = QStringLiteral("/it's 100%% \"q\" \\ -x 😀");
        const QString source = base.path() + QStringLiteral("/src") + folder;
        const QString copy = base.path() + QStringLiteral("/dst") + folder;
        const QStringList names = {
            QStringLiteral("it's.txt"),
            QStringLiteral("say \"hi\".txt"),
            QStringLiteral("100%.txt"),
            QStringLiteral("%s%n%d%%.txt"),
            QStringLiteral("back\\slash.txt"),
            QStringLiteral("new\nline.txt"),
            QStringLiteral("-rf"),
            QStringLiteral("--help.txt"),
            QStringLiteral("emoji 😀🎉.txt"),
            QStringLiteral("tab\tand trailing space "),
            QStringLiteral("x'); drop table main; --.txt"),
            QStringLiteral("?*:<>|.txt"),
            QString(251, QLatin1Char('n')) + QStringLiteral(".txt"), // 255 bytes
            QString(85, QChar(0x540d)),                              // 255 bytes of UTF-8
        };
        QStringList files;
        for (const QString &name : names) {
            files << source + QLatin1Char('/') + name;
            files << source + QStringLiteral("/-dir 'q' \"%\" \\\n") + QLatin1Char('/') + name;
        }
        const QString deep = deepFolder(source, 4000) + QStringLiteral("/deep.txt");
        QVERIFY(deep.toUtf8().size() > 4000);
        files << deep;
        for (const QString &f : std::as_const(files))
            QVERIFY2(QFileInfo(writeFile(f, f.toUtf8())).isFile(), qPrintable(f));
        clock.letFilesAge(); // new files are left for a later pass while younger than 2 seconds

        freshAppFolder();
        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy);
        QVERIFY(task.id > 0);

        const stress::PassOutcome first = stress::runPass(task, true);
        QVERIFY(first.ended);
        QCOMPARE(stress::filesImage(copy), stress::filesImage(source));
        QStringList expected = files;
        expected.sort();
        QCOMPARE(sourcePaths(stress::snapshotRows(task.id), QStringLiteral("file")), expected);

        // Changed contents are found under the same names, and nothing else is taken for changed.
        const QStringList changed = {files.at(0), files.at(11), files.at(24), deep};
        for (const QString &f : changed)
            writeFile(f, "changed: " + f.toUtf8());
        const stress::PassOutcome second = stress::runPass(task, false);
        QCOMPARE(stress::filesImage(copy), stress::filesImage(source));
        QStringList seen = second.result.changedFiles;
        seen.sort();
        QStringList want = changed;
        want.sort();
        QCOMPARE(seen, want);
        QVERIFY(second.result.newFiles.isEmpty());

        const stress::PassOutcome third = stress::runPass(task, false);
        QCOMPARE(third.result.count, 0);

        // Removed in the source, removed from the copy; the rest stays.
        QVERIFY(QFile::remove(files.at(10)));
        QVERIFY(QDir(source + QStringLiteral("/-dir 'q' \"%\" \\\n")).removeRecursively());
        stress::runPass(task, false);
        QCOMPARE(stress::treeImage(copy), stress::treeImage(source));
    }
};

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
