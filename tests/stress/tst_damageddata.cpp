// Start-up on damaged or foreign stored data: the window comes up, shows the tasks it can read,
// runs their passes to an end, and leaves every file it cannot read exactly as it was.
#include "StressSupport.h"
#include "support/MockClock.h"
#include "support/TestSupport.h"

#include "store/Sql.h"
#include "engine/WorkerBackup.h"
#include "store/Database.h"
#include "store/TaskSetting.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

const QString kBuild = QStringLiteral("stress_build");

// What a case leaves in data/ before the window starts.
enum class MainDb { Good, RandomBytes, PlainSqlite, OtherPassword, NoTaskTable, NoGloRows };
enum class TaskDb { Good, Missing, RandomBytes, PlainSqlite, OtherPassword };

QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray fileSum(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("missing");
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&f);
    return hash.result().toHex();
}

// Writes a database with the sqlcipher shell: plain SQLite without a key, else encrypted with it.
ProgramRun shellDatabase(const QString &file, const QString &key, const QString &sql)
{
    QFile::remove(file);
    const QString script = key.isEmpty() ? QString() : QStringLiteral("PRAGMA key='%1';\n").arg(key);
    ProgramRun run = runProgram(QStringLiteral("sqlcipher"), {QStringLiteral("-batch"), file},
                                (script + sql + QStringLiteral("\n.quit\n")).toUtf8());
    if (run.ok && QFileInfo(file).size() == 0) {
        run.ok = false;
        run.error = QStringLiteral("the program 'sqlcipher' wrote nothing to ") + file;
    }
    return run;
}

QString mainSchema()
{
    return QStringLiteral("create table task(id integer primary key autoincrement, targetPath text, savePath text, "
                          "note text, setting text, lastTime integer default 0);"
                          "create table glo(name text unique, intVal integer, txtVal text);"
                          "create table ver(id integer primary key autoincrement, tid integer, name text, time integer);"
                          "insert into task(targetPath, savePath, note, setting) values ('/a', '/b', 'n', '');");
}

} // namespace

class TestDamagedData : public QObject
{
    Q_OBJECT

    MockClock clock; // files age by moving it, not by sleeping

private slots:
    void initTestCase() { initTestEnvironment(); }

    void startsOnDamagedData_data()
    {
        QTest::addColumn<int>("mainDb");
        QTest::addColumn<int>("taskDb");
        QTest::addColumn<QString>("setting"); // stored text of the task's setting; "-" for NULL
        QTest::addColumn<bool>("nullColumns");
        QTest::addColumn<int>("tasksShown");

        const QString good = settingToJson(TaskSetting());
        QTest::newRow("random bytes main.db") << int(MainDb::RandomBytes) << int(TaskDb::Good) << good << false << 0;
        QTest::newRow("plain SQLite main.db") << int(MainDb::PlainSqlite) << int(TaskDb::Good) << good << false << 0;
        QTest::newRow("main.db of another password")
            << int(MainDb::OtherPassword) << int(TaskDb::Good) << good << false << 0;
        QTest::newRow("no table task") << int(MainDb::NoTaskTable) << int(TaskDb::Good) << good << false << 0;
        QTest::newRow("no glo rows") << int(MainDb::NoGloRows) << int(TaskDb::Good) << good << false << 1;
        QTest::newRow("setting not JSON") << int(MainDb::Good) << int(TaskDb::Good) << QStringLiteral("{\"autoBak\":{")
                                          << false << 1;
        QTest::newRow("setting members of wrong types")
            << int(MainDb::Good) << int(TaskDb::Good)
            << QStringLiteral("{\"autoBak\":{\"second\":\"15\",\"hour\":1.5,\"whenStart\":1},\"contrast\":[true],"
                              "\"exclPaths\":{\"path\":1},\"version\":{\"num\":1e12,\"saveDir\":7},"
                              "\"redundance\":\"atOnce\",\"exclude\":null}")
            << false << 1;
        QTest::newRow("NULL columns") << int(MainDb::Good) << int(TaskDb::Good) << QStringLiteral("-") << true << 1;
        QTest::newRow("task database missing") << int(MainDb::Good) << int(TaskDb::Missing) << good << false << 1;
        QTest::newRow("task database random bytes")
            << int(MainDb::Good) << int(TaskDb::RandomBytes) << good << false << 1;
        QTest::newRow("task database plain SQLite")
            << int(MainDb::Good) << int(TaskDb::PlainSqlite) << good << false << 1;
        QTest::newRow("task database of another password")
            << int(MainDb::Good) << int(TaskDb::OtherPassword) << good << false << 1;
        TaskSetting autoStart;
        autoStart.autoBak.whenStart = true;
        autoStart.autoBak.second = 1;
        QTest::newRow("automatic start on a damaged task database")
            << int(MainDb::Good) << int(TaskDb::RandomBytes) << settingToJson(autoStart) << false << 1;
    }

    // The window starts, lists what it can read, a manual pass of every listed task ends, and the
    // files it could not read are byte for byte as before.
    void startsOnDamagedData()
    {
        QFETCH(int, mainDb);
        QFETCH(int, taskDb);
        QFETCH(QString, setting);
        QFETCH(bool, nullColumns);
        QFETCH(int, tasksShown);

        QTemporaryDir folders;
        const QString source = folders.path() + QStringLiteral("/src");
        writeFile(source + QStringLiteral("/a.txt"), "alpha");
        writeFile(source + QStringLiteral("/sub/b.txt"), "beta");
        const QString copy = folders.path() + QStringLiteral("/copy");

        freshAppFolder();
        const QString snapshotSql = QStringLiteral("create table main(id integer primary key autoincrement, path "
                                                   "varchar(250), type varchar(50), createTime long default 0, "
                                                   "editTime long default 0, fileSize long default 0, md5 varchar(50));");
        const QString mainFile = QStringLiteral("data/main.db");
        const QString taskFile = QStringLiteral("data/bak_1.db");
        {
            openDatabase(QStringLiteral("main"), kBuild);
            if (nullColumns) {
                QVERIFY(execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting, lastTime) "
                                               "values (NULL, NULL, NULL, NULL, NULL)"),
                                kBuild));
            } else {
                QVERIFY(execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting) values (?, ?, ?, ?)"),
                                kBuild,
                                {source, copy, QStringLiteral("note"),
                                 setting == QLatin1String("-") ? QVariant() : QVariant(setting)}));
            }
            if (TaskDb(taskDb) == TaskDb::Good) {
                openDatabase(QStringLiteral("bak_1"), kBuild + QStringLiteral("_task"));
                QVERIFY(execSql(snapshotSql, kBuild + QStringLiteral("_task")));
                closeDatabase(kBuild + QStringLiteral("_task"));
            }
            if (MainDb(mainDb) == MainDb::NoTaskTable)
                QVERIFY(execSql(QStringLiteral("drop table task"), kBuild));
            if (MainDb(mainDb) == MainDb::NoGloRows)
                QVERIFY(execSql(QStringLiteral("delete from glo"), kBuild));
            closeDatabase(kBuild);
        }
        switch (MainDb(mainDb)) {
        case MainDb::RandomBytes:
            writeFile(mainFile, randomBytes(64 * 1024));
            break;
        case MainDb::PlainSqlite:
            if (const ProgramRun run = shellDatabase(mainFile, QString(), mainSchema()); !run.ok)
                QFAIL(qPrintable(run.error));
            break;
        case MainDb::OtherPassword:
            if (const ProgramRun run = shellDatabase(mainFile, QStringLiteral("not-our-password"), mainSchema()); !run.ok)
                QFAIL(qPrintable(run.error));
            break;
        default:
            break;
        }
        switch (TaskDb(taskDb)) {
        case TaskDb::Good:
        case TaskDb::Missing:
            break;
        case TaskDb::RandomBytes:
            writeFile(taskFile, randomBytes(16 * 1024));
            break;
        case TaskDb::PlainSqlite:
            if (const ProgramRun run = shellDatabase(taskFile, QString(), snapshotSql); !run.ok)
                QFAIL(qPrintable(run.error));
            break;
        case TaskDb::OtherPassword:
            if (const ProgramRun run = shellDatabase(taskFile, QStringLiteral("not-our-password"), snapshotSql); !run.ok)
                QFAIL(qPrintable(run.error));
            break;
        }
        const bool mainUnreadable = MainDb(mainDb) == MainDb::RandomBytes || MainDb(mainDb) == MainDb::PlainSqlite
            || MainDb(mainDb) == MainDb::OtherPassword;
        const bool taskUnreadable = TaskDb(taskDb) != TaskDb::Good && TaskDb(taskDb) != TaskDb::Missing;
        const QByteArray mainBefore = fileSum(mainFile);
        const QByteArray taskBefore = fileSum(taskFile);

        // Any message box the start brings up is answered, so that nothing waits for a user.
        QStringList messages;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&messages]() {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                messages.append(modal->windowTitle());
                modal->close();
            }
        });
        answerer.start(50);
        {
            MainWindow window;
            window.show();
            QCoreApplication::processEvents();
            QCOMPARE(window.taskList().size(), tasksShown);
            for (const TaskRecord &task : window.taskList()) {
                QVERIFY(window.rowOfTask(task.id) >= 0);
                if (nullColumns) {
                    QCOMPARE(task.lastTime, 0);
                    QVERIFY(task.targetPath.isEmpty());
                } else {
                    QCOMPARE(task.targetPath, source);
                    QCOMPARE(task.setting, settingFromJson(setting));
                }
                // A row without folders is only shown: a pass over empty paths would work on the
                // current folder and the file-system root.
                if (nullColumns)
                    continue;
                if (!task.setting.autoBak.whenStart) {
                    // Files younger than two seconds wait for a later pass; this row counts them.
                    if (TaskDb(taskDb) == TaskDb::Missing)
                        clock.letFilesAge();
                    window.runner().startManualBackup(task.id);
                    QTRY_VERIFY_WITH_TIMEOUT(window.runner().workerList().isEmpty(), 60000);
                    // A task database that is simply gone is made anew: without its snapshot every
                    // later pass would take every file for a new one.
                    if (TaskDb(taskDb) == TaskDb::Missing)
                        QCOMPARE(stress::snapshotRows(task.id).size(), 3);
                } else {
                    QTest::qWait(2500);
                }
            }
        }
        answerer.stop();
        // A file of tasks that cannot be read is said at start, not shown as an empty list.
        QCOMPARE(messages.contains(QStringLiteral("任务数据库无法读取")),
                 mainUnreadable || MainDb(mainDb) == MainDb::NoTaskTable);
        if (mainUnreadable)
            QCOMPARE(fileSum(mainFile), mainBefore);
        if (taskUnreadable)
            QCOMPARE(fileSum(taskFile), taskBefore);
        // The source is read, never written.
        QCOMPARE(stress::treeImage(source).size(), 3);
    }

    // A first start killed while it made data/main.db leaves a readable database without tables. The
    // next start must still be able to keep tasks, or the installation stays unusable for good.
    void firstStartCutOffIsCompleted()
    {
        freshAppFolder();
        if (const ProgramRun run = shellDatabase(QStringLiteral("data/main.db"), databasePassword(),
                                                 QStringLiteral("PRAGMA user_version = 0;"));
            !run.ok)
            QFAIL(qPrintable(run.error));
        QTemporaryDir folders;
        TaskRecord record;
        record.targetPath = folders.path() + QStringLiteral("/src");
        record.savePath = folders.path() + QStringLiteral("/copy");
        QDir().mkpath(record.targetPath);
        {
            MainWindow window;
            window.storeNewTask(record);
            QCOMPARE(window.taskList().size(), 1);
        }
        MainWindow again;
        QCOMPARE(again.taskList().size(), 1);
    }
};

QTEST_MAIN(TestDamagedData)
#include "tst_damageddata.moc"
