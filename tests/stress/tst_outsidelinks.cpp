// Symbolic links in the task's folders that lead outside them, and a source that loops back into
// itself: passes end, and nothing outside the task's folders changes.
#include "StressSupport.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "store/Sql.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A folder outside every task folder, with something in it to lose.
struct Outside {
    QTemporaryDir dir;
    QString keep;   // a folder with files
    QString victim; // a single file
    QMap<QString, QByteArray> before;

    Outside()
    {
        keep = dir.path() + QStringLiteral("/keep");
        victim = dir.path() + QStringLiteral("/victim.txt");
        writeFile(keep + QStringLiteral("/a.txt"), "outside a");
        writeFile(keep + QStringLiteral("/sub/b.txt"), "outside b");
        writeFile(victim, "outside victim");
        before = stress::treeImage(dir.path());
    }
    bool unchanged() const { return changes().isEmpty(); }
    // The outside entries that a pass added, removed or rewrote.
    QString changes() const
    {
        const QMap<QString, QByteArray> now = stress::treeImage(dir.path());
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (now.value(it.key()) != it.value())
                changed << it.key();
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!before.contains(it.key()))
                changed << it.key();
        return changed.join(QStringLiteral(", "));
    }
};

} // namespace

class TestOutsideLinks : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private:
    QTemporaryDir base;
    QString source;
    QString copy;

    void prepareFolders()
    {
        source = base.path() + QStringLiteral("/src");
        copy = base.path() + QStringLiteral("/copy");
        QDir(source).removeRecursively();
        QDir(copy).removeRecursively();
        writeFile(source + QStringLiteral("/f.txt"), "source f");
        writeFile(source + QStringLiteral("/shared/x.txt"), "source x");
        QDir().mkpath(copy);
    }

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        QVERIFY(base.isValid());
    }

    void init() { freshAppFolder(); }

    void copyFolderLinksToOutside_data()
    {
        QTest::addColumn<bool>("recycle");
        QTest::newRow("deleted at once") << false;
        QTest::newRow("recycled") << true;
    }

    // Links in the copy folder: one that is redundant, one standing where a source folder goes and
    // one standing where a source file goes. Whatever the pass does with them, it does not reach
    // through them.
    void copyFolderLinksToOutside()
    {
        QFETCH(bool, recycle);
        Outside outside;
        prepareFolders();
        QVERIFY(QFile::link(outside.keep, copy + QStringLiteral("/gone")));
        QVERIFY(QFile::link(outside.keep, copy + QStringLiteral("/shared")));
        QVERIFY(QFile::link(outside.victim, copy + QStringLiteral("/f.txt")));
        clock.letFilesAge();

        TaskSetting setting;
        setting.redundance.atOnce = !recycle;
        setting.redundance.recycle = recycle;
        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy, setting);
        const stress::PassOutcome first = stress::runPass(task, true);
        QVERIFY(first.ended);
        QVERIFY2(outside.unchanged(), qPrintable(QStringLiteral("changed outside: ") + outside.changes()));
        QVERIFY(!QFileInfo(copy + QStringLiteral("/gone")).isSymLink());
        QCOMPARE(stress::filesImage(copy), stress::filesImage(source));
        // The outside folder, still linked to nothing of ours, survives a second pass too.
        stress::runPass(task, false);
        QVERIFY(outside.unchanged());
    }

    // Version folders whose old members are a link to an outside folder, and a folder holding such
    // a link: rotating them out removes the links, not what they point to.
    void versionFolderLinksToOutside()
    {
        Outside outside;
        prepareFolders();
        const QString versions = base.path() + QStringLiteral("/versions");
        QDir(versions).removeRecursively();
        QDir().mkpath(versions + QStringLiteral("/old-dir"));
        QVERIFY(QFile::link(outside.keep, versions + QStringLiteral("/old-link")));
        QVERIFY(QFile::link(outside.keep, versions + QStringLiteral("/old-dir/inner")));
        QVERIFY(QFile::link(outside.victim, versions + QStringLiteral("/old-dir/file")));
        clock.letFilesAge();

        TaskSetting setting;
        setting.version.enable = true;
        setting.version.num = 2;
        setting.version.minute = 0; // due on every pass
        setting.version.saveDir = versions;
        setting.version.nameTpl = QStringLiteral("mmdd-hhiiss");
        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy, setting);
        const QString id = QString::number(task.id);
        QVERIFY(execSql(QStringLiteral("insert into ver(tid, name, time) values (?, ?, ?)"), QStringLiteral("main"),
                        {id, QStringLiteral("old-link"), QStringLiteral("100")}));
        QVERIFY(execSql(QStringLiteral("insert into ver(tid, name, time) values (?, ?, ?)"), QStringLiteral("main"),
                        {id, QStringLiteral("old-dir"), QStringLiteral("200")}));

        stress::runPass(task, true); // a third version: the link version goes
        QVERIFY(outside.unchanged());
        QVERIFY(!QFileInfo(versions + QStringLiteral("/old-link")).isSymLink());
        clock.advance(1100); // the next version takes the next second
        stress::runPass(task, true); // a fourth: the folder holding links goes
        QVERIFY(outside.unchanged());
        QVERIFY(!QFileInfo::exists(versions + QStringLiteral("/old-dir")));
        const QList<QVariantMap> rows = queryAll(QStringLiteral("select * from ver where tid = ") + id,
                                                 QStringLiteral("main"));
        QCOMPARE(rows.size(), 2);
        for (const QVariantMap &row : rows)
            QCOMPARE(stress::filesImage(versions + QLatin1Char('/') + row.value(QStringLiteral("name")).toString()),
                     stress::filesImage(copy));
    }

    // A source with a link back to its own root, one to its own sub-folder, one to a file outside and
    // a named pipe: the pass ends, each real folder is copied once, and the outside file is read, never changed.
    void sourceLinkLoopAndOutsideFile()
    {
        Outside outside;
        prepareFolders();
        QVERIFY(QFile::link(source, source + QStringLiteral("/loop")));
        QVERIFY(QFile::link(source + QStringLiteral("/shared"), source + QStringLiteral("/shared/again")));
        QVERIFY(QFile::link(outside.victim, source + QStringLiteral("/outside.txt")));
        // A named pipe, and a link to one: opening either to read would wait for a writer forever.
        QCOMPARE(::mkfifo(QFile::encodeName(source + QStringLiteral("/pipe")).constData(), 0644), 0);
        QVERIFY(QFile::link(source + QStringLiteral("/pipe"), source + QStringLiteral("/pipe-link")));
        clock.letFilesAge();

        MainWindow window;
        TaskRecord task = stress::createTask(window, source, copy);
        const stress::PassOutcome full = stress::runPass(task, true);
        QVERIFY2(full.ended, "a pass over a source holding a link loop did not end");
        QVERIFY(full.keywords.endsWith(QStringLiteral("bak_over")));
        QCOMPARE(stress::readFile(copy + QStringLiteral("/outside.txt")), QByteArray("outside victim"));
        QCOMPARE(stress::readFile(copy + QStringLiteral("/shared/x.txt")), QByteArray("source x"));
        QVERIFY(!QFileInfo(copy + QStringLiteral("/outside.txt")).isSymLink());
        QVERIFY(outside.unchanged());

        // The link gone from the source: its copy is removed, the file it pointed to stays.
        QVERIFY(QFile::remove(source + QStringLiteral("/outside.txt")));
        const stress::PassOutcome diff = stress::runPass(task, false);
        QVERIFY(diff.ended);
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral("/outside.txt")));
        QVERIFY(outside.unchanged());
    }
};

QTEST_MAIN(TestOutsideLinks)
#include "tst_outsidelinks.moc"
