// Restores on real folders: from the copy folder and from a version, to the original place and to
// another folder, with each choice for existing files, folders with what they hold, a name that is
// not UTF-8, links standing in the target and in the kept state, the plan's counts, and a stop.
#include "engine/Restore.h"
#include "platform/FileSystem.h"
#include "support/ProcessUse.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray kGbkName("\xc4\xe3\xba\xc3.txt"); // 你好 in GBK

// The content of the file at path, its name taken in the file system's bytes (the reversible text
// form of a name that is not UTF-8 included).
QByteArray contentOf(const QString &path)
{
    const int fd = ::open(fs::encodePath(path).constData(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(fd);
    return out;
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::lstat(fs::encodePath(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// Sets the modification time of path (links not followed) to seconds since the epoch.
bool setTime(const QString &path, qint64 seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(seconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, fs::encodePath(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

qint64 timeOf(const QString &path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

// Every file and link below root with its content (a link: "-> target"), names in their text form.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        out.insert(path.mid(root.size() + 1),
                   info.isSymLink() ? "-> " + info.symLinkTarget().toUtf8() : contentOf(path));
    }
    return out;
}

QStringList reasonKeys(const PassReport &report)
{
    QStringList keys;
    for (const FailedItem &item : report.items)
        keys << reasonKey(item.reason);
    return keys;
}

// A mount made by a test, detached when it goes.
struct TestMountPoint {
    QString path;
    ~TestMountPoint()
    {
        if (!path.isEmpty())
            ::umount2(fs::encodePath(path).constData(), MNT_DETACH);
    }
};

} // namespace

class TestRestore : public QObject
{
    Q_OBJECT

    QTemporaryDir *tmp = nullptr;
    QString source, copy, version, other, outside;
    qint64 now = 0;
    std::atomic<bool> noStop{false};

    QString at(const QString &root, const QString &rel) const { return root + QLatin1Char('/') + rel; }

    RestoreRequest request(bool fromVersion, const QStringList &items, bool toOther, ExistingFiles existing) const
    {
        RestoreRequest r;
        r.point = fromVersion ? RestorePoint{QStringLiteral("0101-000000"), 1000, version}
                              : RestorePoint{QString(), 2000, copy};
        r.items = items;
        r.target = toOther ? other : source;
        r.keepPaths = !toOther;
        r.existing = existing;
        r.keptRoots = {copy, tmp->filePath(QStringLiteral("versions"))};
        return r;
    }

private slots:
    void initTestCase() { initTestEnvironment(); }

    // The copy holds the newest states, the version older ones and a file deleted since; the source
    // folder (the original place) holds only a file of its own (an empty one refuses restores, as an
    // unplugged drive's mount point would).
    void init()
    {
        tmp = new QTemporaryDir;
        now = QDateTime::currentSecsSinceEpoch();
        source = tmp->filePath(QStringLiteral("src"));
        copy = tmp->filePath(QStringLiteral("copy"));
        version = tmp->filePath(QStringLiteral("versions/0101-000000"));
        other = tmp->filePath(QStringLiteral("other"));
        outside = tmp->filePath(QStringLiteral("outside"));
        writeFile(at(source, QStringLiteral("own.txt")), "own");
        QDir().mkpath(other);
        writeFile(at(copy, QStringLiteral("docs/report.txt")), "report v3");
        writeFile(at(copy, QStringLiteral("docs/sub/deep.txt")), "deep");
        writeFile(at(copy, QStringLiteral("notes.txt")), "notes v2");
        const int fd = ::open((fs::encodePath(copy) + "/docs/" + kGbkName).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "gbk", 3) == 3);
        ::close(fd);
        QFile::setPermissions(at(copy, QStringLiteral("docs/report.txt")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QVERIFY(::chmod(fs::encodePath(at(copy, QStringLiteral("docs"))).constData(), 0750) == 0);
        QVERIFY(setTime(at(copy, QStringLiteral("docs/report.txt")), now - 100));
        QVERIFY(setTime(at(copy, QStringLiteral("notes.txt")), now - 100));
        writeFile(at(version, QStringLiteral("docs/report.txt")), "report v1");
        writeFile(at(version, QStringLiteral("docs/old.txt")), "old");
        writeFile(at(version, QStringLiteral("notes.txt")), "notes v1");
        QVERIFY(setTime(at(version, QStringLiteral("notes.txt")), now - 1000));
        writeFile(at(outside, QStringLiteral("secret.txt")), "secret");
        writeFile(at(outside, QStringLiteral("report.txt")), "outside's own");
    }

    void cleanup()
    {
        delete tmp;
        tmp = nullptr;
    }

    void cases_data()
    {
        QTest::addColumn<QString>("setup");      // what stands in the way before the restore
        QTest::addColumn<bool>("fromVersion");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("toOther");
        QTest::addColumn<int>("existing");
        QTest::addColumn<QStringList>("wanted");  // "root:path=content" of files after the restore
        QTest::addColumn<QStringList>("reasons"); // of the items not restored
        QTest::addColumn<int>("outcome");
        const int skip = int(ExistingFiles::Skip), older = int(ExistingFiles::ReplaceOlder),
                  replace = int(ExistingFiles::Replace);
        const int ok = int(Outcome::Success), warning = int(Outcome::Warning), failed = int(Outcome::Failed);

        QTest::newRow("from the copy") << "" << false << QStringList{"docs/report.txt"} << false << skip
                                       << QStringList{"src:docs/report.txt=report v3"} << QStringList() << ok;
        QTest::newRow("from an old version over a file") << "mine" << true << QStringList{"notes.txt"} << false << replace
                                                         << QStringList{"src:notes.txt=notes v1"} << QStringList() << ok;
        QTest::newRow("to another folder") << "" << false << QStringList{"docs/report.txt"} << true << skip
                                           << QStringList{"other:report.txt=report v3"} << QStringList() << ok;
        QTest::newRow("existing file skipped") << "mine" << false << QStringList{"notes.txt"} << false << skip
                                               << QStringList{"src:notes.txt=mine"} << QStringList{"target_exists"} << ok;
        QTest::newRow("older file replaced") << "mine, old" << true << QStringList{"notes.txt"} << false << older
                                             << QStringList{"src:notes.txt=notes v1"} << QStringList() << ok;
        QTest::newRow("newer file kept") << "mine" << true << QStringList{"notes.txt"} << false << older
                                         << QStringList{"src:notes.txt=mine"} << QStringList{"target_newer"} << ok;
        QTest::newRow("file replaced") << "mine" << false << QStringList{"notes.txt"} << false << replace
                                       << QStringList{"src:notes.txt=notes v2"} << QStringList() << ok;
        QTest::newRow("folder with nested files") << "" << false << QStringList{"docs"} << false << skip
                                                  << QStringList{"src:docs/report.txt=report v3", "src:docs/sub/deep.txt=deep",
                                                                 "src:docs/" + fs::decodeName(kGbkName) + "=gbk"}
                                                  << QStringList() << ok;
        QTest::newRow("whole version to another folder") << "" << true << QStringList{""} << true << skip
                                                         << QStringList{"other:docs/report.txt=report v1",
                                                                        "other:docs/old.txt=old", "other:notes.txt=notes v1"}
                                                         << QStringList() << ok;
        QTest::newRow("link below the target refused") << "docs is a link" << false << QStringList{"docs/report.txt"} << false
                                                       << replace << QStringList{"outside:report.txt=outside's own"}
                                                       << QStringList{"target_link"} << warning;
        QTest::newRow("picked target that is a link") << "other is a link" << false << QStringList{"notes.txt"} << true
                                                      << skip << QStringList{"other-real:notes.txt=notes v2"}
                                                      << QStringList() << ok;
        QTest::newRow("link in the kept state") << "kept link" << false << QStringList{"docs"} << false << skip
                                                << QStringList{"src:docs/report.txt=report v3"} << QStringList{"kept_link"}
                                                << warning;
        QTest::newRow("nothing kept at the path") << "" << false << QStringList{"nope.txt"} << false << skip
                                                  << QStringList() << QStringList() << failed;
    }
    void cases()
    {
        QFETCH(QString, setup);
        QFETCH(bool, fromVersion);
        QFETCH(QStringList, items);
        QFETCH(bool, toOther);
        QFETCH(int, existing);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, reasons);
        QFETCH(int, outcome);

        const QString otherReal = tmp->filePath(QStringLiteral("other-real"));
        if (setup.startsWith(QLatin1String("mine"))) {
            writeFile(at(source, QStringLiteral("notes.txt")), "mine");
            QVERIFY(setTime(at(source, QStringLiteral("notes.txt")), setup.endsWith(QLatin1String("old")) ? now - 5000 : now));
        } else if (setup == QLatin1String("docs is a link")) {
            QVERIFY(QFile::link(outside, at(source, QStringLiteral("docs"))));
        } else if (setup == QLatin1String("other is a link")) {
            QDir(other).removeRecursively();
            QDir().mkpath(otherReal);
            QVERIFY(QFile::link(otherReal, other));
        } else if (setup == QLatin1String("kept link")) {
            QVERIFY(QFile::link(at(outside, QStringLiteral("secret.txt")), at(copy, QStringLiteral("docs/evil.txt"))));
        }
        const QMap<QString, QByteArray> outsideBefore = treeOf(outside);

        const RestorePlan plan = planRestore(request(fromVersion, items, toOther, ExistingFiles(existing)), noStop);
        const PassReport report = runRestore(plan, noStop);
        QCOMPARE(report.kind, PassKind::Restore);
        QCOMPARE(int(report.outcome), outcome);
        QCOMPARE(reasonKeys(report), reasons);
        QCOMPARE(report.failedCount, int(reasons.size()));
        const QMap<QString, QString> roots{{"src", source}, {"other", other}, {"other-real", otherReal}, {"outside", outside}};
        for (const QString &w : wanted) {
            const QString root = roots.value(w.section(QLatin1Char(':'), 0, 0));
            const QString rel = w.section(QLatin1Char(':'), 1).section(QLatin1Char('='), 0, 0);
            const QByteArray content = w.section(QLatin1Char('='), 1).toUtf8();
            QCOMPARE(contentOf(at(root, rel)), content);
        }
        // Nothing outside the target changed, and no temporary file is left anywhere.
        QCOMPARE(treeOf(outside), outsideBefore);
        for (const QString &root : {source, other}) {
            for (const QString &rel : treeOf(root).keys())
                QVERIFY2(!rel.contains(QLatin1String(".qinglan-")), qPrintable(rel));
        }
        if (outcome == int(Outcome::Failed)) {
            QVERIFY(!report.failure.isEmpty());
            QCOMPARE(treeOf(source).keys(), QStringList{QStringLiteral("own.txt")});
        }
    }

    // What a restore keeps of a file and a folder: content, modification time, permission bits; a
    // folder made gets its kept mode once it is filled.
    void timesAndModes()
    {
        const RestorePlan plan = planRestore(request(false, {QStringLiteral("docs")}, false, ExistingFiles::Skip), noStop);
        QCOMPARE(plan.files, qint64(3));
        QCOMPARE(plan.bytes, qint64(9 + 4 + 3));
        QVERIFY(!plan.failed);
        const PassReport report = runRestore(plan, noStop);
        QCOMPARE(report.newItems, 3);
        QCOMPARE(report.bytesCopied, qint64(16));
        const QString restored = at(source, QStringLiteral("docs/report.txt"));
        QCOMPARE(timeOf(restored), now - 100);
        QCOMPARE(modeOf(restored), mode_t(0640));
        QCOMPARE(modeOf(at(source, QStringLiteral("docs"))), mode_t(0750));

        // The same again: every file stands there now, and is skipped as chosen.
        const RestorePlan again = planRestore(request(false, {QStringLiteral("docs")}, false, ExistingFiles::Skip), noStop);
        QCOMPARE(again.files, qint64(0));
        QCOMPARE(again.leftCount, 3);
        QCOMPARE(again.refusedCount, 0);
    }

    // A restore into a full disk says so, with the system's words: the write's own failure is the one
    // kept (a look at the name afterwards once made it "changed (No such file or directory)").
    void fullDiskIsTold()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a tmpfs");
        writeFile(at(copy, QStringLiteral("big.bin")), QByteArray(256 * 1024, 'b'));
        const QString small = tmp->filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(small));
        TestMount mount = TestMount::tmpfs(small, "64k");
        if (!mount.ok())
            QSKIP("cannot mount a tmpfs here");
        RestoreRequest r = request(false, {QStringLiteral("big.bin")}, true, ExistingFiles::Skip);
        r.target = small;
        const PassReport report = runRestore(planRestore(r, noStop), noStop);
        QCOMPARE(report.outcome, Outcome::Warning);
        QCOMPARE(reasonKeys(report), QStringList{QStringLiteral("no_space")});
        QVERIFY2(!report.items.value(0).systemError.isEmpty(), qPrintable(report.items.value(0).systemError));
        QVERIFY(!QFileInfo::exists(at(small, QStringLiteral("big.bin"))));
    }

    // Restoring into the task's own copy or version folder is refused before anything is read.
    void notIntoTheBackup()
    {
        RestoreRequest r = request(true, {QStringLiteral("notes.txt")}, true, ExistingFiles::Replace);
        r.target = at(copy, QStringLiteral("docs"));
        const RestorePlan plan = planRestore(r, noStop);
        QVERIFY(plan.failed);
        QCOMPARE(plan.failureReason, Reason::TargetInBackup);
        QCOMPARE(runRestore(plan, noStop).outcome, Outcome::Failed);
        QCOMPARE(contentOf(at(copy, QStringLiteral("notes.txt"))), QByteArray("notes v2"));
    }

    // A stop during a large file ends the restore within a second's work: cancelled, and the file that
    // was being written is not there under its name.
    void stop()
    {
        QFile big(at(copy, QStringLiteral("big.bin")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(4) << 30));
        big.close();
        std::atomic<bool> stop{false};
        std::atomic<bool> over{false};
        const RestorePlan plan = planRestore(request(false, {QStringLiteral("big.bin")}, false, ExistingFiles::Skip), stop);
        QElapsedTimer sinceStop;
        ProcessUse atStop;
        // The stop comes once the restore has read 64 MiB of the file.
        std::thread stopper([&, from = ProcessUse::now()]() {
            while (!over && ProcessUse::now().since(from).bytesRead < (qint64(64) << 20))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (over)
                return;
            sinceStop.start();
            atStop = ProcessUse::now();
            stop = true;
        });
        const PassReport report = runRestore(plan, stop);
        over = true;
        stopper.join();
        if (report.outcome == Outcome::Success)
            QSKIP("the 4 GiB were restored before 64 MiB of them were read");
        QVERIFY(sinceStop.isValid());
        // After the stop the restore reads less than 64 MiB more and spends a small part of a second of
        // processor time, where going on would copy the rest of the 4 GiB. The clock's time, which a
        // loaded machine stretches, is shown, not bounded.
        const ProcessUse used = ProcessUse::now().since(atStop);
        const QString seen = QStringLiteral("%1 ms on the clock, %2 ms of processor time, %3 bytes read")
                                 .arg(sinceStop.elapsed()).arg(used.cpuMSecs).arg(used.bytesRead);
        QVERIFY2(used.bytesRead >= 0 && used.bytesRead < (qint64(64) << 20), qPrintable(seen));
        QVERIFY2(used.cpuMSecs < 500, qPrintable(seen));
        QCOMPARE(report.outcome, Outcome::Cancelled);
        QCOMPARE(treeOf(source).keys(), QStringList{QStringLiteral("own.txt")});
    }

    // Another user's link where a restore writes (the source folder, or a folder on the way to it) or
    // reads (the copy folder, the version folder): root's restore wrote atk's files into root's
    // private folder and read root's files out to where atk reads them. Now the restore is refused
    // with a sentence, also when the link is swapped in after the plan, and nothing is written.
    void foreignLinks_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("afterPlan");
        QTest::newRow("at the source folder") << "source" << false;
        QTest::newRow("at the source folder, after the plan") << "source" << true;
        QTest::newRow("on the way to the source folder") << "way" << false;
        QTest::newRow("at the copy folder") << "copy" << false;
        QTest::newRow("at the copy folder, after the plan") << "copy" << true;
        QTest::newRow("at the version folder") << "versions" << false;
    }
    void foreignLinks()
    {
        QFETCH(QString, where);
        QFETCH(bool, afterPlan);
        if (::geteuid() != 0)
            QSKIP("needs root to give a link to another user");
        // Root's private folder, shaped like each of the places the link stands for.
        const QString victim = tmp->filePath(QStringLiteral("victim"));
        writeFile(at(victim, QStringLiteral("notes.txt")), "root's own");
        writeFile(at(victim, QStringLiteral("0101-000000/notes.txt")), "root's own");
        writeFile(at(victim, QStringLiteral("src/own.txt")), "root's own");
        QVERIFY(::chmod(fs::encodePath(victim).constData(), 0700) == 0);
        const QMap<QString, QByteArray> victimBefore = treeOf(victim);

        RestoreRequest r = request(where == QLatin1String("versions"), {QStringLiteral("notes.txt")}, false,
                                   ExistingFiles::Replace);
        QString link = where == QLatin1String("versions") ? tmp->filePath(QStringLiteral("versions"))
                     : where == QLatin1String("copy")     ? copy
                     : where == QLatin1String("way")      ? tmp->filePath(QStringLiteral("home"))
                                                          : source;
        if (where == QLatin1String("way"))
            r.target = at(link, QStringLiteral("src"));
        const auto plant = [&]() {
            if (QFileInfo::exists(link))
                QVERIFY(QDir().rename(link, link + QStringLiteral(".old")));
            QVERIFY(QFile::link(victim, link));
            QVERIFY(::lchown(fs::encodePath(link).constData(), 65534, 65534) == 0);
        };
        if (!afterPlan)
            plant();
        const RestorePlan plan = planRestore(r, noStop);
        if (afterPlan) {
            QVERIFY(!plan.failed);
            plant();
        } else {
            QVERIFY(plan.failed);
            QCOMPARE(plan.failureReason, Reason::ForeignLink);
            QVERIFY2(plan.failure.contains(link), qPrintable(plan.failure));
        }
        const PassReport report = runRestore(plan, noStop);
        QCOMPARE(report.outcome, Outcome::Failed);
        QCOMPARE(report.failureReason, Reason::ForeignLink);
        QCOMPARE(report.newItems + report.changedItems, 0);
        QCOMPARE(treeOf(victim), victimBefore);
        if (where == QLatin1String("copy") || where == QLatin1String("versions"))
            QCOMPARE(treeOf(source).keys(), QStringList{QStringLiteral("own.txt")});
    }

    // A folder below the target that is the task's copy or version folder, by its name or as a bind
    // mount: restoring the copy of a folder named "copy" into the folder around the copy folder
    // overwrote the copy's own files, which later passes trusted. Now such items are refused with
    // 恢复目标在备份目录内 and every kept file stays as it was.
    void notIntoTheBackupFromBelow_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("a kept folder named as the copy folder") << "copy";
        QTest::newRow("a kept folder named as the version folder") << "versions";
        QTest::newRow("a bind mount of the copy folder in the target") << "bound";
    }
    void notIntoTheBackupFromBelow()
    {
        QFETCH(QString, layout);
        QString target = tmp->path();
        if (layout == QLatin1String("versions"))
            writeFile(at(copy, QStringLiteral("versions/0101-000000/notes.txt")), "a source file of that name");
        else
            writeFile(at(copy, layout + QStringLiteral("/notes.txt")), "a source file of that name");
        TestMountPoint bound;
        if (layout == QLatin1String("bound")) {
            if (::geteuid() != 0)
                QSKIP("bind mounts need root");
            target = other;
            QVERIFY(QDir().mkpath(at(other, layout)));
            if (::mount(fs::encodePath(copy).constData(), fs::encodePath(at(other, layout)).constData(), nullptr, MS_BIND,
                        nullptr) != 0)
                QSKIP("cannot bind-mount here");
            bound.path = at(other, layout);
        }
        const QMap<QString, QByteArray> copyBefore = treeOf(copy);
        const QMap<QString, QByteArray> versionBefore = treeOf(version);
        RestoreRequest r = request(false, {layout}, true, ExistingFiles::Replace);
        r.target = target;
        const RestorePlan plan = planRestore(r, noStop);
        const PassReport report = runRestore(plan, noStop);
        QCOMPARE(report.outcome, Outcome::Warning);
        QVERIFY2(reasonKeys(report).contains(QStringLiteral("target_inside_kept")), qPrintable(reasonKeys(report).join(' ')));
        QCOMPARE(reasonText(Reason::TargetInsideKept), QStringLiteral("恢复目标在备份目录内"));
        QCOMPARE(treeOf(copy), copyBefore);
        QCOMPARE(treeOf(version), versionBefore);
    }

    // The original place of a drive that is not plugged in is an empty folder on the disk beneath:
    // what a restore wrote there was hidden once the drive came back. As a pass refuses an empty
    // source, the restore to the original place is refused with a sentence; the same folder picked as
    // another folder still gets the files.
    void emptyOriginalPlaceGetsNothing()
    {
        QVERIFY(QFile::remove(at(source, QStringLiteral("own.txt"))));
        const RestorePlan plan = planRestore(request(false, {QString()}, false, ExistingFiles::Skip), noStop);
        QVERIFY(plan.failed);
        QCOMPARE(plan.failureReason, Reason::SourceEmpty);
        QVERIFY2(plan.failure.contains(source), qPrintable(plan.failure));
        QCOMPARE(runRestore(plan, noStop).outcome, Outcome::Failed);
        QVERIFY(treeOf(source).isEmpty());

        RestoreRequest elsewhere = request(false, {QString()}, true, ExistingFiles::Skip);
        elsewhere.target = source;
        const PassReport report = runRestore(planRestore(elsewhere, noStop), noStop);
        QCOMPARE(report.outcome, Outcome::Success);
        QCOMPARE(contentOf(at(source, QStringLiteral("notes.txt"))), QByteArray("notes v2"));
    }
};

QTEST_GUILESS_MAIN(TestRestore)
#include "tst_restore.moc"
