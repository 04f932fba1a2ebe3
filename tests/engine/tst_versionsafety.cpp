#include "common/Time.h"
#include "engine/Restore.h"
#include "engine/Versions.h"
#include "store/Database.h"
#include "store/Sql.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The version step never writes where it must not and never leaves half a version: a version
// folder that resolves into or around the task's folders gets nothing, and a version cut off by a
// kill leaves only its temporary name, which the next pass removes.
class TestVersionSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void saveDirNestedByAnyPathGetsNoVersion_data();
    void saveDirNestedByAnyPathGetsNoVersion();
    void foreignLinkGetsNoVersion_data();
    void foreignLinkGetsNoVersion();
    void editInPlaceChangesNoOtherVersion();
    void killDuringVersionLeavesNoHalfVersion();
    void nextPassRemovesOnlyOurLeftovers();

private:
    QTemporaryDir *m_tmp = nullptr;
    QString m_src, m_copy, m_saveDir, m_outside, m_mount;
    TaskRecord m_task;
    std::atomic<bool> m_stop{false};

    QStringList entries(const QString &dir) const;
    int rowCount() const;
};

static const QString kConnection = QStringLiteral("main");
static const char *kChildVariable = "QINGLAN_VERSION_CHILD";

// The task the tests and the killed child share.
static TaskRecord taskFor(const QString &src, const QString &copy, const QString &saveDir)
{
    TaskRecord task;
    task.id = 7;
    task.targetPath = src;
    task.savePath = copy;
    task.fullScan = true;
    task.setting.version.enable = true;
    task.setting.version.num = 3;
    task.setting.version.day = 0;
    task.setting.version.hour = 0;
    task.setting.version.minute = 0;
    task.setting.version.saveDir = saveDir;
    task.setting.version.nameTpl = "mmdd-hhiiss";
    return task;
}

void TestVersionSafety::initTestCase()
{
    initTestEnvironment();
}

void TestVersionSafety::init()
{
    freshAppFolder();
    openDatabase(kConnection);
    m_tmp = new QTemporaryDir;
    QVERIFY(m_tmp->isValid());
    m_src = m_tmp->filePath("src");
    m_copy = m_tmp->filePath("copy");
    m_saveDir = m_tmp->filePath("versions");
    m_outside = m_tmp->filePath("outside");
    writeFile(m_src + "/keep.txt", "source");
    QVERIFY(QDir().mkpath(m_src + "/sub"));
    writeFile(m_copy + "/keep.txt", "source");
    writeFile(m_copy + "/a/b.txt", "b");
    writeFile(m_outside + "/precious.txt", "precious");
    QVERIFY(QDir().mkpath(m_saveDir));
    m_task = taskFor(m_src, m_copy, m_saveDir);
    m_stop = false;
}

void TestVersionSafety::cleanup()
{
    if (!m_mount.isEmpty())
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    m_mount.clear();
    closeDatabase(kConnection);
    delete m_tmp;
    m_tmp = nullptr;
}

QStringList TestVersionSafety::entries(const QString &dir) const
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int TestVersionSafety::rowCount() const
{
    return int(queryAll("select * from ver where tid = 7", kConnection).size());
}

void TestVersionSafety::saveDirNestedByAnyPathGetsNoVersion_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("refused");
    QTest::newRow("link into the source") << "linkIntoSource" << true;
    QTest::newRow("link into the copy folder") << "linkIntoCopy" << true;
    QTest::newRow("link to the folder around the source") << "linkAround" << true;
    QTest::newRow("path through .. into the source") << "dotDot" << true;
    QTest::newRow("source itself a link to where the versions go") << "sourceLink" << true;
    QTest::newRow("bind mount of the source") << "bindMount" << true;
    QTest::newRow("bind mount of a folder above the source") << "bindAbove" << true;
    QTest::newRow("a link to a folder of its own") << "linkElsewhere" << false;
}

// Each pass used to copy the copy folder into the source through such a link (6, 12, 24, 48 files):
// now no version is made, nothing is written there, and the result says why.
void TestVersionSafety::saveDirNestedByAnyPathGetsNoVersion()
{
    QFETCH(QString, layout);
    QFETCH(bool, refused);
    const QString link = m_tmp->filePath("versionLink");
    QString saveDir = link;
    if (layout == "linkIntoSource") {
        QVERIFY(QFile::link(m_src + "/sub", link));
    } else if (layout == "linkIntoCopy") {
        QVERIFY(QDir().mkpath(m_copy + "/v"));
        QVERIFY(QFile::link(m_copy + "/v", link));
    } else if (layout == "linkAround") {
        QVERIFY(QFile::link(m_tmp->path(), link));
    } else if (layout == "dotDot") {
        saveDir = m_saveDir + "/../src/sub";
    } else if (layout == "sourceLink") {
        // The source is reached through a link to the folder that holds the versions.
        QVERIFY(QFile::link(m_saveDir, link));
        m_task.targetPath = link;
        writeFile(m_saveDir + "/keep.txt", "source");
        m_src = m_saveDir;
        saveDir = m_saveDir + "/sub";
        QVERIFY(QDir().mkpath(saveDir));
    } else if (layout == "bindMount" || layout == "bindAbove") {
        if (::geteuid() != 0)
            QSKIP("bind mounts need root");
        QVERIFY(QDir().mkpath(link));
        const QString shown = layout == "bindMount" ? m_src + "/sub" : m_tmp->path();
        if (::mount(QFile::encodeName(shown).constData(), QFile::encodeName(link).constData(), nullptr, MS_BIND,
                    nullptr) != 0)
            QSKIP("cannot bind-mount here");
        m_mount = link;
        if (layout == "bindAbove")
            saveDir = link + "/" + QFileInfo(m_src).fileName() + "/sub";
    } else if (layout == "linkElsewhere") {
        QVERIFY(QFile::link(m_outside, link));
    }
    m_task.setting.version.saveDir = saveDir;
    const QStringList sourceBefore = entries(m_src);

    for (int pass = 0; pass < 3; ++pass) {
        execSql("update ver set time = time - 100", kConnection);
        const VersionResult r = makeVersion(makePassPlan(m_task), 1, m_stop);
        QCOMPARE(r.outcome, refused ? VersionResult::Outcome::Failed : VersionResult::Outcome::Made);
        QCOMPARE(r.reason.contains("相互包含"), refused);
    }
    QCOMPARE(rowCount(), refused ? 0 : 3);
    QCOMPARE(entries(m_src), sourceBefore);
    QCOMPARE(entries(m_src + "/sub"), QStringList());
    if (!refused)
        QCOMPARE(entries(m_outside).size(), 4); // precious.txt and three versions
}

void TestVersionSafety::foreignLinkGetsNoVersion_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("another user's link as the version folder") << "versions";
    QTest::newRow("another user's link on the way to the version folder") << "way";
    QTest::newRow("another user's link as the copy folder") << "copy";
}

// Another user swapped the version folder (or a folder on its way, or the copy folder) for a link to
// root's private folder: root's pass made its version there. Now no version is made, the pass is
// told why, and the private folder stays as it was.
void TestVersionSafety::foreignLinkGetsNoVersion()
{
    QFETCH(QString, where);
    if (::geteuid() != 0)
        QSKIP("needs root to give a link to another user");
    const QString victim = m_tmp->filePath("rootonly");
    writeFile(victim + "/secret.txt", "root's own");
    QVERIFY(QDir().mkpath(victim + "/versions"));
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), 0700) == 0);
    QString link = m_saveDir;
    if (where == "way") {
        link = m_tmp->filePath("home");
        m_task.setting.version.saveDir = link + "/versions";
    } else if (where == "copy") {
        link = m_copy;
        QVERIFY(QDir().rename(m_copy, victim + "/copy"));
    }
    if (QFileInfo::exists(link))
        QVERIFY(QDir(link).removeRecursively());
    QVERIFY(QFile::link(where == "copy" ? victim + "/copy" : victim, link));
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    const QStringList before = entries(victim) + entries(victim + "/versions");

    const VersionResult r = makeVersion(makePassPlan(m_task), 1, m_stop);
    QCOMPARE(r.outcome, VersionResult::Outcome::Failed);
    QVERIFY2(r.reason.contains("其他用户的链接") && r.reason.contains(link), qPrintable(r.reason));
    QCOMPARE(rowCount(), 0);
    QCOMPARE(entries(victim) + entries(victim + "/versions"), before);
}

// Three versions share report.txt by hard links; its owner (not root) appends to it in one version,
// as an editor writing in place would: that changed all three. Now the versions' files are kept
// without write permission, so the edit changes nothing, and a restore gives the file its own mode
// back.
void TestVersionSafety::editInPlaceChangesNoOtherVersion()
{
    if (::geteuid() != 0)
        QSKIP("needs root to edit as the versions' owner");
    SharedTempDir shared;
    QVERIFY(shared.isValid());
    const QString copy = shared.filePath("copy");
    const QString saveDir = shared.filePath("versions");
    writeFile(copy + "/report.txt", "the report");
    QVERIFY(QDir().mkpath(saveDir));
    QVERIFY(::chmod(QFile::encodeName(copy + "/report.txt").constData(), 0640) == 0);
    QVERIFY(::chown(QFile::encodeName(copy + "/report.txt").constData(), 65534, 65534) == 0);
    backdate(copy + "/report.txt", 60);
    TaskRecord task = taskFor(m_src, copy, saveDir);
    for (int pass = 0; pass < 3; ++pass) {
        execSql("update ver set time = time - 100", kConnection);
        const VersionResult r = makeVersion(makePassPlan(task), 1, m_stop);
        QVERIFY2(r, qPrintable(r.reason));
    }
    const QStringList versions = entries(saveDir);
    QCOMPARE(versions.size(), 3);
    QCOMPARE(QFileInfo(saveDir + "/" + versions.last() + "/report.txt").size(), qint64(10));

    const QString edited = saveDir + "/" + versions.at(1) + "/report.txt";
    ProgramRun edit = runProgram("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c",
                                             "echo edited >> \"$1\"", "sh", edited});
    QVERIFY(edit.ended);
    for (const QString &v : {versions.first(), versions.last()}) {
        QFile f(saveDir + "/" + v + "/report.txt");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the report"));
    }

    // A restore from a version gives the file its own mode back.
    RestoreRequest request;
    request.point = RestorePoint{versions.first(), 1, saveDir + "/" + versions.first()};
    request.items = {"report.txt"};
    request.target = shared.filePath("back");
    request.keepPaths = false;
    request.keptRoots = {copy, saveDir};
    QVERIFY(QDir().mkpath(request.target));
    const PassReport back = runRestore(planRestore(request, m_stop), m_stop);
    QCOMPARE(back.outcome, Outcome::Success);
    QCOMPARE(QFileInfo(request.target + "/report.txt").permissions() & 0x7777,
             QFileInfo(copy + "/report.txt").permissions() & 0x7777);
}

// A child process makes a version of a copy folder large enough to be caught in the middle; it is
// frozen there, looked at, and killed. The next pass removes what it left and makes the version.
void TestVersionSafety::killDuringVersionLeavesNoHalfVersion()
{
    const QString temp = m_saveDir + "/.qinglan-version-7.part";
    bool caught = false;
    for (int attempt = 0, files = 2000; attempt < 4 && !caught; ++attempt, files *= 2) {
        QVERIFY(execSql("delete from ver", kConnection));
        QDir(m_saveDir).removeRecursively();
        QVERIFY(QDir().mkpath(m_saveDir));
        const QByteArray content(16 * 1024, 'c');
        for (int i = 0; i < files; ++i)
            writeFile(m_copy + QString("/d%1/f%2.bin").arg(i % 50).arg(i), content);

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVariable, m_src + "\n" + m_copy + "\n" + m_saveDir);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QDeadlineTimer deadline(60000);
        while (child.state() == QProcess::Running && !deadline.hasExpired()) {
            if (QDir(temp + "/d0").exists() && QDir(temp + "/d0").count() > 2) {
                ::kill(pid_t(child.processId()), SIGSTOP);
                break;
            }
            QThread::usleep(200);
        }
        if (child.state() == QProcess::Running && rowCount() == 0 && QFileInfo::exists(temp)) {
            caught = true;
            // Frozen in the middle of its copy: no version name, no row, only the temporary.
            QCOMPARE(entries(m_saveDir), QStringList{".qinglan-version-7.part"});
            QCOMPARE(rowCount(), 0);
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished();
    }
    if (!caught)
        QSKIP("the version was always complete before the child could be stopped");
    QCOMPARE(entries(m_saveDir), QStringList{".qinglan-version-7.part"});

    const VersionResult next = makeVersion(makePassPlan(m_task), 1, m_stop);
    QVERIFY2(next, qPrintable(next.reason));
    const QList<QVariantMap> rows = queryAll("select * from ver where tid = 7", kConnection);
    QCOMPARE(rows.size(), 1);
    const QString name = rows.first().value("name").toString();
    QCOMPARE(entries(m_saveDir), QStringList{name});
    QCOMPARE(QProcess::execute("diff", {"-r", m_copy, m_saveDir + "/" + name}), 0);
}

// Leftovers under this task's temporary names go (a link there as the link alone), even on a pass
// that makes no version; another task's temporaries and names that merely look alike stay.
void TestVersionSafety::nextPassRemovesOnlyOurLeftovers()
{
    writeFile(m_saveDir + "/.qinglan-version-7.gone/half.txt", "half of a removed version");
    QVERIFY(QFile::link(m_outside, m_saveDir + "/.qinglan-version-7.gone/toOutside"));
    QVERIFY(QFile::link(m_outside, m_saveDir + "/.qinglan-version-7.part"));
    writeFile(m_saveDir + "/.qinglan-version-8.part/other.txt", "another task's version in the making");
    writeFile(m_saveDir + "/x.qinglan-version-7.part/user.txt", "the user's");
    writeFile(m_saveDir + "/.qinglan-version-7.part.keep", "the user's");
    QVERIFY(isVersionTempName(".qinglan-version-7.part", 7));
    QVERIFY(!isVersionTempName(".qinglan-version-8.part", 7));

    m_task.fullScan = false;
    QCOMPARE(makeVersion(makePassPlan(m_task), 0, m_stop).outcome, VersionResult::Outcome::NotDue);

    QCOMPARE(entries(m_saveDir),
             (QStringList{".qinglan-version-7.part.keep", ".qinglan-version-8.part", "x.qinglan-version-7.part"}));
    QCOMPARE(entries(m_outside), QStringList{"precious.txt"});
    QCOMPARE(rowCount(), 0);
}

// The child of killDuringVersionLeavesNoHalfVersion: makes one version of the task given in the
// environment, against the test's own data folder.
static int makeVersionAsChild()
{
    const QStringList paths = qEnvironmentVariable(kChildVariable).split('\n');
    initTestEnvironment();
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    std::atomic<bool> stop{false};
    makeVersion(makePassPlan(taskFor(paths.value(0), paths.value(1), paths.value(2))), 1, stop);
    return 0;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kChildVariable))
        return makeVersionAsChild();
    TestVersionSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_versionsafety.moc"
