#include "store/Sql.h"
#include "common/Time.h"
#include "engine/Copying.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <sys/mount.h>

// Version folders against a real encrypted main.db and real folders: when one is due, what it holds,
// how the series rotates, and that a version that cannot be made costs nothing.
class TestVersions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void namesFromTemplates_data();
    void namesFromTemplates();
    void versionHoldsTheCopyFolder();
    void dueOnlyWhenThePassQualifies_data();
    void dueOnlyWhenThePassQualifies();
    void oneVersionPerInterval();
    void rotationRemovesOneOldest_data();
    void rotationRemovesOneOldest();
    void rulesByAgeRemoveWhatTheyNoLongerKeep();
    void takenNameMovesToNextFreeSecond();
    void searchEndsForEveryTemplate_data();
    void searchEndsForEveryTemplate();
    void failedVersionCostsNothing_data();
    void failedVersionCostsNothing();

private:
    QTemporaryDir *m_tmp = nullptr;
    QString m_copy, m_saveDir, m_outside, m_mount;
    TaskRecord m_task;
    std::atomic<bool> m_stop{false};

    QList<QVariantMap> rows() const;
    QStringList versionFolders() const;
    void seedVersion(const QString &name, qint64 time);
};

static const QString kConnection = QStringLiteral("main");

static qint64 nowWhole()
{
    return qint64(std::trunc(nowSeconds()));
}

static QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void TestVersions::initTestCase()
{
    initTestEnvironment();
}

void TestVersions::init()
{
    freshAppFolder();
    openDatabase(kConnection);
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_copy = m_tmp->filePath("copy");
    m_saveDir = m_tmp->filePath("versions");
    m_outside = m_tmp->filePath("outside");
    QVERIFY(QDir().mkpath(m_saveDir));
    writeFile(m_copy + "/top.txt", "top");
    writeFile(m_copy + "/.hidden", "hidden");
    writeFile(m_copy + "/a/b/deep.txt", "deep");
    writeFile(m_outside + "/precious.txt", "precious");

    m_task = TaskRecord();
    m_task.id = 7;
    m_task.savePath = m_copy;
    m_task.targetPath = m_tmp->filePath("src");
    m_task.fullScan = false;
    m_task.setting.version.enable = true;
    m_task.setting.version.num = 3;
    m_task.setting.version.day = 0;
    m_task.setting.version.hour = 0;
    m_task.setting.version.minute = 5;
    m_task.setting.version.saveDir = m_saveDir;
    m_task.setting.version.nameTpl = "mmdd-hhiiss";
    m_stop = false;
}

void TestVersions::cleanup()
{
    if (!m_mount.isEmpty())
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    m_mount.clear();
    QVERIFY(!QSqlDatabase::contains("t_main_7"));
    closeDatabase(kConnection);
    delete m_tmp;
    m_tmp = nullptr;
}

QList<QVariantMap> TestVersions::rows() const
{
    return queryAll("select * from ver where tid = 7 order by time desc", kConnection);
}

QStringList TestVersions::versionFolders() const
{
    return QDir(m_saveDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// An earlier version: its folder (with a link out of it) and its row.
void TestVersions::seedVersion(const QString &name, qint64 time)
{
    writeFile(m_saveDir + "/" + name + "/old.txt", name.toUtf8());
    QFile::link(m_outside, m_saveDir + "/" + name + "/toOutside");
    QVERIFY(execSql("insert into ver(tid, name, time) values (?, ?, ?)", kConnection,
                    {QString::number(7), name, QString::number(time)}));
}

void TestVersions::namesFromTemplates_data()
{
    QTest::addColumn<QString>("tpl");
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("name");
    const QDateTime may20(QDate(2024, 5, 20), QTime(13, 14, 20));
    const QDateTime jan3(QDate(2025, 1, 3), QTime(9, 5, 7));
    QTest::newRow("mmdd-hhiiss") << "mmdd-hhiiss" << may20 << "0520-131420";
    QTest::newRow("mm-dd-hh-ii-ss") << "mm-dd-hh-ii-ss" << may20 << "05-20-13-14-20";
    QTest::newRow("mmddhhiiss") << "mmddhhiiss" << may20 << "0520131420";
    QTest::newRow("mm-dd-hh-ii-ss, January") << "mm-dd-hh-ii-ss" << jan3 << "01-03-09-05-07";
}

void TestVersions::namesFromTemplates()
{
    QFETCH(QString, tpl);
    QFETCH(QDateTime, when);
    QFETCH(QString, name);
    QCOMPARE(versionFolderName(tpl, when.toSecsSinceEpoch()), name);
}

// Every file of the copy folder, hidden ones too; a link stays a link and is never followed.
void TestVersions::versionHoldsTheCopyFolder()
{
    QVERIFY(QDir().mkpath(m_copy + "/emptyDir"));
    QVERIFY(QFile::link(m_outside, m_copy + "/a/toOutside"));
    QVERIFY(QFile::link("../top.txt", m_copy + "/a/relative"));
    QVERIFY(QFile::link(m_copy, m_copy + "/loop")); // would never end if walked
    const QString leftover = ".qinglan-0123456789abcdef.part"; // a copy cut off by a crash
    QVERIFY(isCopyTempName(leftover));
    writeFile(m_copy + "/a/" + leftover, "half");
    const qint64 before = nowWhole();

    QVERIFY(makeVersion(makePassPlan(m_task), 4, m_stop));

    const QList<QVariantMap> r = rows();
    QCOMPARE(r.size(), 1);
    const QString name = r.first().value("name").toString();
    const qint64 time = r.first().value("time").toLongLong();
    QVERIFY(time >= before && time <= nowWhole());
    QCOMPARE(name, versionFolderName("mmdd-hhiiss", time));
    QCOMPARE(versionFolders(), QStringList{name});
    const QString v = m_saveDir + "/" + name;
    QCOMPARE(contentOf(v + "/top.txt"), QByteArray("top"));
    QCOMPARE(contentOf(v + "/.hidden"), QByteArray("hidden"));
    QCOMPARE(contentOf(v + "/a/b/deep.txt"), QByteArray("deep"));
    QVERIFY(!QFileInfo::exists(v + "/emptyDir"));
    QVERIFY(!QFileInfo::exists(v + "/a/" + leftover));
    QCOMPARE(QFileInfo(v + "/a/toOutside").symLinkTarget(), m_outside);
    QVERIFY(QFileInfo(v + "/a/relative").isSymLink());
    QCOMPARE(contentOf(v + "/a/relative"), QByteArray("top"));
    QVERIFY(QFileInfo(v + "/loop").isSymLink());
    QVERIFY(QFileInfo(v + "/a/toOutside").isSymLink());
    QCOMPARE(QDir(m_outside).entryList(QDir::Files), QStringList{"precious.txt"});
}

void TestVersions::dueOnlyWhenThePassQualifies_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("fullScan");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("made");
    QTest::newRow("differential with changes") << true << false << 3 << true;
    QTest::newRow("differential that only deletes") << true << false << 0 << false;
    QTest::newRow("full pass without change") << true << true << 0 << true;
    QTest::newRow("versions off") << false << true << 10 << false;
}

void TestVersions::dueOnlyWhenThePassQualifies()
{
    QFETCH(bool, enabled);
    QFETCH(bool, fullScan);
    QFETCH(int, count);
    QFETCH(bool, made);
    m_task.setting.version.enable = enabled;
    m_task.fullScan = fullScan;
    QCOMPARE(bool(makeVersion(makePassPlan(m_task), count, m_stop)), made);
    QCOMPARE(rows().size(), made ? 1 : 0);
    QCOMPARE(versionFolders().size(), made ? 1 : 0);
}

// Frequent passes with changes make one version per interval, counted from the newest version.
void TestVersions::oneVersionPerInterval()
{
    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));
    QVERIFY(!makeVersion(makePassPlan(m_task), 1, m_stop));
    m_task.fullScan = true;
    QVERIFY(!makeVersion(makePassPlan(m_task), 1, m_stop));
    QCOMPARE(rows().size(), 1);

    // The newest version made four minutes ago: still not due; six minutes ago: due.
    QVERIFY(execSql("update ver set time = ?", kConnection, {QString::number(nowWhole() - 240)}));
    QVERIFY(!makeVersion(makePassPlan(m_task), 1, m_stop));
    QVERIFY(execSql("update ver set time = ?", kConnection, {QString::number(nowWhole() - 360)}));
    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));
    QCOMPARE(rows().size(), 2);
    QCOMPARE(versionFolders().size(), 2);
}

void TestVersions::rotationRemovesOneOldest_data()
{
    QTest::addColumn<int>("existing");
    QTest::addColumn<int>("num");
    QTest::newRow("fewer than num: nothing removed") << 2 << 3;
    QTest::newRow("num 3, the fourth removes the first") << 3 << 3;
    QTest::newRow("more than num: still only one removed") << 5 << 3;
}

void TestVersions::rotationRemovesOneOldest()
{
    QFETCH(int, existing);
    QFETCH(int, num);
    m_task.setting.version.num = num;
    const qint64 now = nowWhole();
    for (int i = 0; i < existing; ++i)
        seedVersion(QString("old%1").arg(i), now - 100000 + i * 1000); // old0 is the oldest

    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));

    const QList<QVariantMap> r = rows();
    const bool rotated = existing >= num;
    QCOMPARE(r.size(), rotated ? existing : existing + 1);
    QCOMPARE(QFileInfo::exists(m_saveDir + "/old0"), !rotated);
    bool oldestRow = false;
    for (const QVariantMap &row : r)
        oldestRow |= row.value("name").toString() == "old0";
    QCOMPARE(oldestRow, !rotated);
    for (int i = 1; i < existing; ++i)
        QVERIFY(QFileInfo::exists(m_saveDir + QString("/old%1/old.txt").arg(i)));
    QCOMPARE(r.first().value("name").toString(), versionFolderName("mmdd-hhiiss", r.first().value("time").toLongLong()));
    // The removed version held a link out of the version folder: what it pointed to is untouched.
    QCOMPARE(contentOf(m_outside + "/precious.txt"), QByteArray("precious"));
}

// With rules by age the count of versions no longer decides: the version step removes every
// version the rules no longer keep, folder and row, and keeps the rest whole.
void TestVersions::rulesByAgeRemoveWhatTheyNoLongerKeep()
{
    m_task.setting.version.num = 1;
    m_task.setting.version.keepHours = 2;
    m_task.setting.version.keepDays = 3;
    const qint64 now = nowWhole();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(now);
    // Noon of the day before yesterday and of a week ago, an hour ago, and a second version of the
    // day before yesterday an hour before its noon.
    const auto noon = [&](int daysAgo) { return QDateTime(local.date().addDays(-daysAgo), QTime(12, 0)).toSecsSinceEpoch(); };
    seedVersion("week", noon(7));
    seedVersion("twoDaysEarly", noon(2) - 3600);
    seedVersion("twoDays", noon(2));
    seedVersion("hour", now - 3600);

    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));

    QStringList left;
    for (const QVariantMap &row : rows())
        left.append(row.value("name").toString());
    QCOMPARE(left.size(), 3);
    QCOMPARE(left.mid(1), (QStringList{"hour", "twoDays"}));
    QCOMPARE(versionFolders(), (QStringList{left.first(), "hour", "twoDays"}));
    QCOMPARE(contentOf(m_saveDir + "/twoDays/old.txt"), QByteArray("twoDays"));
    QCOMPARE(contentOf(m_outside + "/precious.txt"), QByteArray("precious"));
}

// Two versions due in one second, or a folder of the same name left from a year before: the next
// free second names the folder and is recorded as its time.
void TestVersions::takenNameMovesToNextFreeSecond()
{
    m_task.setting.version.minute = 0; // due on every pass
    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));
    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));
    const QList<QVariantMap> two = rows();
    QCOMPARE(two.size(), 2);
    const qint64 first = two.last().value("time").toLongLong();
    const qint64 second = two.first().value("time").toLongLong();
    QVERIFY(second > first);
    for (const QVariantMap &row : two)
        QVERIFY(QFileInfo::exists(m_saveDir + "/" + versionFolderName("mmdd-hhiiss", row.value("time").toLongLong())
                                  + "/top.txt"));

    // Leftover folders for this second and the next ones: the first free second is taken.
    QVERIFY(execSql("delete from ver", kConnection));
    const qint64 t = nowWhole();
    for (qint64 s = t; s <= t + 3; ++s)
        QDir(m_saveDir).mkdir(versionFolderName("mmdd-hhiiss", s));
    QVERIFY(makeVersion(makePassPlan(m_task), 1, m_stop));
    QCOMPARE(rows().size(), 1);
    QCOMPARE(rows().first().value("time").toLongLong(), t + 4);
    QCOMPARE(rows().first().value("name").toString(), versionFolderName("mmdd-hhiiss", t + 4));
    QVERIFY(QFileInfo::exists(m_saveDir + "/" + versionFolderName("mmdd-hhiiss", t + 4) + "/top.txt"));
}

void TestVersions::searchEndsForEveryTemplate_data()
{
    QTest::addColumn<QString>("tpl");
    QTest::addColumn<bool>("firstMade");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("constant name") << "kopie" << true;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot-dot") << ".." << false;
    QTest::newRow("a path") << "mm/dd" << false;
}

// A template whose name is empty, escapes saveDir or never changes must end the search and make
// nothing more; never a folder outside saveDir.
void TestVersions::searchEndsForEveryTemplate()
{
    QFETCH(QString, tpl);
    QFETCH(bool, firstMade);
    m_task.setting.version.nameTpl = tpl;
    m_task.setting.version.minute = 0;
    QCOMPARE(bool(makeVersion(makePassPlan(m_task), 1, m_stop)), firstMade);
    QVERIFY(!makeVersion(makePassPlan(m_task), 1, m_stop));
    QCOMPARE(rows().size(), firstMade ? 1 : 0);
    QCOMPARE(versionFolders(), firstMade ? QStringList{tpl} : QStringList());
    QCOMPARE(QDir(m_tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{"copy", "outside", "versions"}));
}

void TestVersions::failedVersionCostsNothing_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("saveDir gone") << "gone";
    QTest::newRow("saveDir too small for the copy") << "full";
    QTest::newRow("stopped") << "stop";
    QTest::newRow("copy folder gone") << "nocopy";
    QTest::newRow("main.db unreadable") << "nodb";
}

// The series is full: a version that cannot be made must not eat the oldest good one nor leave a
// row or a partial folder. The next due pass tries again.
void TestVersions::failedVersionCostsNothing()
{
    QFETCH(QString, failure);
    const qint64 now = nowWhole();
    for (int i = 0; i < 3; ++i)
        seedVersion(QString("old%1").arg(i), now - 100000 + i * 1000);
    if (failure == "gone") {
        QDir(m_saveDir).removeRecursively();
    } else if (failure == "full") {
        if (::mount("tmpfs", QFile::encodeName(m_saveDir).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here");
        m_mount = m_saveDir;
        for (int i = 0; i < 3; ++i)
            writeFile(m_saveDir + QString("/old%1/old.txt").arg(i), "kept");
        writeFile(m_copy + "/big.bin", QByteArray(3 * 1024 * 1024, 'b'));
    } else if (failure == "stop") {
        m_stop = true;
    } else if (failure == "nocopy") {
        QDir(m_copy).removeRecursively();
    } else if (failure == "nodb") {
        closeDatabase(kConnection);
        QVERIFY(QFile::remove("data/main.db"));
        writeFile("data/main.db", "not a database");
    }
    const QStringList before = versionFolders();

    QVERIFY(!makeVersion(makePassPlan(m_task), 1, m_stop));

    QCOMPARE(versionFolders(), before);
    if (failure == "gone")
        QVERIFY(!QFileInfo::exists(m_saveDir));
    if (failure == "nodb")
        return;
    QCOMPARE(rows().size(), 3);
    QCOMPARE(rows().last().value("name").toString(), QString("old0"));
}

QTEST_GUILESS_MAIN(TestVersions)
#include "tst_versions.moc"
