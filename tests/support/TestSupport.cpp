/*
 * Gives tests their surroundings: a fresh application folder, files with chosen content and age,
 * outside programs, and temporary mounts. Failures come back as values (an empty path, false, a
 * filled error) for the test to judge. runProgram() is the shared way to run a tool, and the exFAT
 * mount builds on it for formatting, loop device and mounting. Folders and mounts belong to
 * objects whose destructors take them away again.
 */
#include "TestSupport.h"

#include "store/Database.h"
#include "store/SqlCipherDriver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>

#include <cstdlib>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

void initTestEnvironment()
{
    QStandardPaths::setTestModeEnabled(true);
    registerSqlCipherDriver();
}

QString freshAppFolder()
{
    // An open connection would go on using the deleted database file, which Linux keeps alive
    // until it is closed.
    if (QSqlDatabase::contains(QStringLiteral("main")))
        closeDatabase(QStringLiteral("main"));
    const QString dir = QCoreApplication::applicationDirPath();
    QDir::setCurrent(dir);
    QDir(dir + QStringLiteral("/data")).removeRecursively();
    ensureMainDatabase();
    return dir;
}

QString writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
    return path;
}

QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool backdate(const QString &path, int seconds)
{
    const qint64 when = QDateTime::currentSecsSinceEpoch() - seconds;
    struct timespec times[2];
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second.
    times[0].tv_sec = times[1].tv_sec = time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

SharedTempDir::SharedTempDir()
{
    QByteArray name = "/tmp/qinglan-test-XXXXXX";
    // mkdtemp fills in the X's in place and makes a folder only its owner may enter, so chmod
    // opens it to others. The folder is recorded only when both succeed, which is what isValid()
    // reports.
    if (::mkdtemp(name.data()) && ::chmod(name.constData(), 0755) == 0)
        folder = QString::fromLocal8Bit(name);
}

SharedTempDir::~SharedTempDir()
{
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

QString copyOfProgram(const SharedTempDir &dir, const QString &program)
{
    const QString original = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    const QString copy = dir.filePath(QFileInfo(original).fileName());
    // QFile::copy does not overwrite, so a second copy of the same name in one folder fails.
    if (!QFile::copy(original, copy)
        || !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                            | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                            | QFileDevice::ExeGroup))
        return QString();
    return copy;
}

// A program that can't start or runs out of time returns early with ended false and exitCode -1;
// only a full run has its output collected.
ProgramRun runProgram(const QString &program, const QStringList &args, const QByteArray &input, int timeoutMs)
{
    ProgramRun run;
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) {
        run.error = QStringLiteral("the program '%1' could not be started (%2); scripts/setup.sh installs it")
                        .arg(program, p.errorString());
        return run;
    }
    p.write(input);
    // Ends the program's input, so that a tool reading to the end of it doesn't wait until the
    // timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.error = QStringLiteral("the program '%1' did not end within %2 ms").arg(program).arg(timeoutMs);
        return run;
    }
    run.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    run.ended = p.exitStatus() == QProcess::NormalExit;
    // After a crash the exit code means nothing; -1 keeps ok false.
    run.exitCode = run.ended ? p.exitCode() : -1;
    run.ok = run.exitCode == 0;
    if (!run.ok)
        run.error = QStringLiteral("the program '%1' failed (exit %2): %3").arg(program).arg(run.exitCode).arg(run.output);
    return run;
}

TestMount TestMount::tmpfs(const QString &dir, const QByteArray &size)
{
    QDir().mkpath(dir);
    const QByteArray target = QFile::encodeName(dir);
    const QByteArray options = "size=" + size;
    if (::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) != 0)
        return TestMount(QString());
    return TestMount(dir);
}

TestMount TestMount::readOnly(const QString &dir)
{
    QDir().mkpath(dir);
    const QByteArray target = QFile::encodeName(dir);
    if (::mount(target.constData(), target.constData(), nullptr, MS_BIND, nullptr) != 0)
        return TestMount(QString());
    // Linux ignores the read-only flag when a bind mount is first made, so a second call sets it.
    // If that fails, the writable bind is taken off again.
    if (::mount(nullptr, target.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        ::umount2(target.constData(), MNT_DETACH);
        return TestMount(QString());
    }
    return TestMount(dir);
}

TestMount TestMount::exfat(const QString &image, const QString &dir)
{
    if (::geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/fuse"))
        || QStandardPaths::findExecutable(QStringLiteral("mount.exfat-fuse")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("mkfs.exfat")).isEmpty())
        return TestMount(QString());
    QDir().mkpath(dir);
    QFile img(image);
    // 64 << 20 is 67108864 bytes, or 64 MiB; the file must have its full size before mkfs.exfat
    // lays the file system out in it.
    if (!img.open(QIODevice::WriteOnly) || !img.resize(64 << 20))
        return TestMount(QString());
    img.close();
    if (!runProgram(QStringLiteral("mkfs.exfat"), {image}).ok)
        return TestMount(QString());
    // losetup picks a free loop device and prints its name, which is needed for mounting and for
    // letting it go.
    const ProgramRun loop = runProgram(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image});
    const QString device = loop.ok ? loop.output.trimmed() : QString();
    if (device.isEmpty())
        return TestMount(QString());
    if (!runProgram(QStringLiteral("mount.exfat-fuse"), {device, dir}).ok) {
        // No TestMount will own the device after this failure, so it is let go here.
        runProgram(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        return TestMount(QString());
    }
    return TestMount(dir, device);
}

TestMount::~TestMount()
{
    // The mount goes before its loop device, which it still uses. Detaching works even while files
    // are open in it, and a moved-from object has both names empty and does nothing.
    if (!path.isEmpty())
        ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    if (!device.isEmpty())
        runProgram(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
}
