/*
 * Checks how a TaskSetting becomes JSON text and is read back, and how that text is read from the
 * database: from the glo row named 'setting' and from the setting column of table task. Qt Test
 * fills the two table-driven slots from the slot of the same name ending in _data. Much turns on
 * two different fallbacks: a default TaskSetting when nothing is stored, and allEmpty() when
 * something is stored but holds nothing usable. The database slots each start in a fresh app
 * folder and open and close connection "main" themselves.
 */
#include "support/TestSupport.h"

#include "store/Sql.h"
#include "store/Database.h"
#include "store/TaskRecord.h"
#include "store/GlobalTable.h"
#include "store/TaskSetting.h"

#include <QSqlDatabase>
#include <QTest>

// Lets QTest::addColumn and QFETCH carry a TaskSetting as a column of test data.
Q_DECLARE_METATYPE(TaskSetting)

namespace {
// Compared as a whole string, so member order and the lack of spaces count. Groups such as guard,
// verify and remote are absent here: the writer leaves them out for a default record.
const char *defaultJson =
    "{\"admit\":{\"enable\":false,\"ext\":\"\"},"
    "\"autoBak\":{\"hour\":0,\"minute\":0,\"second\":15,\"whenStart\":false},"
    "\"contrast\":{\"info\":true,\"md5\":false},"
    "\"exclPaths\":[],"
    "\"exclude\":{\"enable\":true,\"ext\":\"\",\"hide\":true,\"lnk\":true,\"sub\":false},"
    "\"redundance\":{\"atOnce\":true,\"notDel\":false,\"recycle\":false},"
    "\"version\":{\"day\":0,\"enable\":false,\"hour\":0,\"minute\":5,\"nameTpl\":\"\",\"num\":5,\"saveDir\":\"\"}}";

// The record every missing member leads to: all bools false, all numbers 0, all strings empty; the
// deletion guard, younger than the rest, keeps its defaults.
TaskSetting allEmpty()
{
    TaskSetting s;
    s.contrast = {false, false};
    // The short brace list leaves later members, such as times, days and catchUp, at their
    // declared defaults.
    s.autoBak = {0, 0, 0, false};
    s.version = {false, 0, 0, 0, 0, QString(), QString()};
    s.redundance = {false, false, false};
    s.admit = {false, QString()};
    s.exclude = {false, false, false, false, QString()};
    return s;
}
} // namespace

class TestTaskSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void defaultRecordJson()
    {
        QCOMPARE(settingToJson(TaskSetting()), QString::fromUtf8(defaultJson));
    }

    void roundTrip_data()
    {
        QTest::addColumn<TaskSetting>("setting");
        QTest::newRow("defaults") << TaskSetting();
        QTest::newRow("all empty") << allEmpty();
        TaskSetting full;
        full.contrast = {false, true};
        // Holds the largest int, and the times and days are in ascending order because the reader
        // sorts them; an unsorted list would not come back equal.
        full.autoBak = {23, 59, 2147483647, true, {QTime(0, 0), QTime(12, 30), QTime(23, 59)}, {1, 5, 7}, false, true};
        // The odd numbers, -3 and 400, must survive unchanged: neither writing nor reading clamps
        // them. The quotes and non-ASCII text test the escaping.
        full.version = {true, -3, 400, 1, 0, QStringLiteral("E:/版本 \"备份\""), QStringLiteral("mm-dd-hh-ii-ss"),
                        24, 7, 4, 12};
        full.redundance = {false, false, true};
        full.verify.percent = 25;
        full.admit = {true, QStringLiteral("txt doc")};
        full.exclude = {true, false, true, true, QStringLiteral("tmp\\ bak")};
        // These numbers must be ones the reader accepts; a negative minCount, for example, would
        // come back as its default.
        full.guard = {false, 3, 90, 20000};
        full.remote.identity = QStringLiteral("/home/me/.ssh/备份 key");
        // The last entry is empty on both sides and must still come back as an entry, not be
        // dropped.
        full.exclPaths = {{QStringLiteral("dir"), QStringLiteral("D:/src/缓存")},
                          {QStringLiteral("file"), QStringLiteral("D:/src/a'b.txt")},
                          {QString(), QString()}};
        QTest::newRow("every field set") << full;
        TaskSetting minimum;
        // Written as a subtraction because the literal 2147483648 does not fit an int.
        minimum.autoBak.hour = -2147483647 - 1;
        QTest::newRow("lowest int") << minimum;
    }
    void roundTrip()
    {
        QFETCH(TaskSetting, setting);
        const QString json = settingToJson(setting);
        QCOMPARE(settingFromJson(json), setting);
        // The record's own flag is never written, and parsing never sets it.
        setting.enable = true;
        QCOMPARE(settingToJson(setting), json);
        QVERIFY(!settingFromJson(json).enable);
    }

    void missingOrWrongMembers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TaskSetting>("expected");
        // Each row below copies this record and changes only what its text validly supplies.
        const TaskSetting empty = allEmpty();
        QTest::newRow("empty text") << QString() << empty;
        // The text breaks off after a readable member, yet nothing of it is kept.
        QTest::newRow("malformed") << QStringLiteral("{\"contrast\":{\"info\":true") << empty;
        QTest::newRow("array") << QStringLiteral("[{\"contrast\":{\"info\":true}}]") << empty;
        QTest::newRow("number") << QStringLiteral("42") << empty;
        QTest::newRow("empty object") << QStringLiteral("{}") << empty;
        QTest::newRow("groups not objects")
            << QStringLiteral("{\"contrast\":true,\"autoBak\":[1,2],\"exclPaths\":{\"type\":\"dir\"}}") << empty;

        TaskSetting hourOnly = empty;
        // A group that is present but incomplete is not topped up from the defaults: second
        // becomes 0, not 15.
        hourOnly.autoBak.hour = 3;
        QTest::newRow("autoBak with hour only") << QStringLiteral("{\"autoBak\":{\"hour\":3}}") << hourOnly;

        // Only JSON true is true; only whole numbers within 32 bits are numbers.
        QTest::newRow("loose types")
            << QStringLiteral("{\"contrast\":{\"info\":1,\"md5\":\"true\"},\"autoBak\":{\"hour\":1.5,"
                              "\"minute\":\"5\",\"second\":2147483648,\"whenStart\":null},"
                              "\"version\":{\"num\":-2147483649,\"day\":1e300,\"saveDir\":7,\"nameTpl\":false}}")
            << empty;
        TaskSetting whole = empty;
        whole.autoBak.second = 20;
        // The lowest int is still accepted, while -2147483649 in the row above is one too low and
        // reads as 0.
        whole.version.num = -2147483647 - 1;
        QTest::newRow("whole numbers written as reals")
            << QStringLiteral("{\"autoBak\":{\"second\":20.0},\"version\":{\"num\":-2147483648}}") << whole;

        TaskSetting guardPart = empty;
        // Members are judged one by one: 80 and false are taken, while -4 and the text "9" each
        // give way to the default.
        guardPart.guard.percent = 80;
        guardPart.guard.enable = false;
        QTest::newRow("guard members missing or wrong read as defaults")
            << QStringLiteral("{\"guard\":{\"percent\":80,\"enable\":false,\"minCount\":-4,\"maxCount\":\"9\"}}")
            << guardPart;
        TaskSetting schedule = empty;
        // "7:05" and "07:05" are the same time and count once; "bad", "24:00" and 3 are dropped.
        // Of the days, 0, 8, 1.5 and "2" are dropped and the second 3 is a repeat, leaving 1 and
        // 3.
        schedule.autoBak.times = {QTime(7, 5), QTime(22, 0)};
        schedule.autoBak.days = {1, 3};
        QTest::newRow("schedule sorted, repeats and wrong values left out")
            << QStringLiteral("{\"autoBak\":{\"times\":[\"22:00\",\"bad\",\"7:05\",\"07:05\",\"24:00\",3,\"22:00\"],"
                              "\"days\":[3,0,8,1.5,\"2\",1,3],\"catchUp\":\"no\"}}")
            << schedule;
        TaskSetting noCatchUp = empty;
        noCatchUp.autoBak.catchUp = false;
        QTest::newRow("catch-up off") << QStringLiteral("{\"autoBak\":{\"catchUp\":false}}") << noCatchUp;

        TaskSetting key = empty;
        key.remote.identity = QStringLiteral("/k");
        QTest::newRow("remote key file") << QStringLiteral("{\"remote\":{\"identity\":\"/k\"}}") << key;
        QTest::newRow("remote key not text")
            << QStringLiteral("{\"remote\":{\"identity\":5}}") << empty;

        TaskSetting paths = empty;
        // Every array element yields an entry: "D:/y" is no object and gives an empty pair, the
        // path 3 becomes empty text, and the unknown type "odd" is kept.
        paths.exclPaths = {{QString(), QStringLiteral("D:/x")}, {QString(), QString()},
                           {QStringLiteral("odd"), QString()}};
        QTest::newRow("exclPaths elements as they are")
            << QStringLiteral("{\"exclPaths\":[{\"path\":\"D:/x\"},\"D:/y\",{\"type\":\"odd\",\"path\":3}]}")
            << paths;
    }
    void missingOrWrongMembers()
    {
        QFETCH(QString, text);
        QFETCH(TaskSetting, expected);
        QCOMPARE(settingFromJson(text), expected);
    }

    // The steps build on each other, and the first needs connection "main" to be closed.
    // defaultSetting() must see each change to the row at once.
    void defaultSettingFromGlo()
    {
        // No connection at all: the built-in defaults.
        QCOMPARE(defaultSetting(), TaskSetting());

        freshAppFolder();
        openDatabase(QStringLiteral("main"));
        QCOMPARE(defaultSetting(), TaskSetting());

        TaskSetting stored;
        stored.contrast = {false, true};
        stored.exclPaths = {{QStringLiteral("dir"), QStringLiteral("D:/a")}};
        QVERIFY(execSql(QStringLiteral("update glo set txtVal = ? where name = 'setting'"), QStringLiteral("main"),
                        {settingToJson(stored)}));
        QCOMPARE(defaultSetting(), stored);

        // A row with empty or null text gives the all-empty record; only a missing row, tested
        // last, brings back the built-in defaults.
        QVERIFY(execSql(QStringLiteral("update glo set txtVal = '' where name = 'setting'"), QStringLiteral("main")));
        QCOMPARE(defaultSetting(), allEmpty());
        QVERIFY(execSql(QStringLiteral("update glo set txtVal = null where name = 'setting'"), QStringLiteral("main")));
        QCOMPARE(defaultSetting(), allEmpty());

        QVERIFY(execSql(QStringLiteral("delete from glo where name = 'setting'"), QStringLiteral("main")));
        QCOMPARE(defaultSetting(), TaskSetting());
        closeDatabase(QStringLiteral("main"));
    }

    void taskFromRows()
    {
        freshAppFolder();
        openDatabase(QStringLiteral("main"));
        TaskSetting setting;
        setting.version.saveDir = QStringLiteral("F:/版本");
        // The explicit null overrides any column default, so the check of lastTime below shows
        // that null reads as 0.
        QVERIFY(execSql(QStringLiteral("insert into task(targetPath, savePath, note, setting, lastTime) values (?, ?, ?, ?, null)"),
                        QStringLiteral("main"),
                        {QStringLiteral("D:/源"), QStringLiteral("E:/copy"), QStringLiteral("n'1"), settingToJson(setting)}));
        const TaskRecord r = taskFromRow(queryOne(QStringLiteral("select * from task"), QStringLiteral("main")));
        QVERIFY(r.id > 0);
        QCOMPARE(r.targetPath, QStringLiteral("D:/源"));
        QCOMPARE(r.savePath, QStringLiteral("E:/copy"));
        QCOMPARE(r.note, QStringLiteral("n'1"));
        QCOMPARE(r.lastTime, 0);
        QCOMPARE(r.setting, setting);
        // The insert names no scan or enable column; these values come from the record, not from
        // the stored row.
        QVERIFY(r.fullScan);
        QVERIFY(!r.diffScan);
        QVERIFY(!r.enable);
        closeDatabase(QStringLiteral("main"));

        // Absent columns, a null id and the non-numeric "soon" all fall back to 0 or empty, and an
        // absent setting reads like an empty one.
        const TaskRecord missing = taskFromRow(QVariantMap{{QStringLiteral("lastTime"), QStringLiteral("soon")},
                                                           {QStringLiteral("id"), QVariant()}});
        QCOMPARE(missing.id, 0);
        QCOMPARE(missing.lastTime, 0);
        QVERIFY(missing.targetPath.isEmpty());
        QCOMPARE(missing.setting, allEmpty());
        QVERIFY(missing.fullScan);

        // Ids stored as text and times held as 64-bit integers are converted too.
        const TaskRecord text = taskFromRow(QVariantMap{{QStringLiteral("id"), QStringLiteral("12")},
                                                        {QStringLiteral("lastTime"), qint64(1700000000)}});
        QCOMPARE(text.id, 12);
        QCOMPARE(text.lastTime, 1700000000);
    }
};

QTEST_MAIN(TestTaskSetting)
#include "tst_tasksetting.moc"
