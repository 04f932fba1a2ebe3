#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Test mode for standard paths and the database driver registered. Call in initTestCase.
void initTestEnvironment();

// Makes the test executable's folder current with a fresh data/ (main.db with its tables and rows),
// the way the application finds it beside its executable. Any connection "main" is closed first.
QString freshAppFolder();

// Writes a file (making its folders) and returns its path.
QString writeFile(const QString &path, const QByteArray &content = QByteArray());
// The content of a file, or "<missing>" when it cannot be read.
QByteArray fileContent(const QString &path);

// Sets the modification time of a file or folder (links followed) that many seconds into the past, so
// that a change made a moment later is seen at the stamps' whole-second resolution without sleeping.
bool backdate(const QString &path, int seconds);

// A folder below /tmp that every user can reach, removed with the object: what a test runs or prepares
// as another user goes there, since the build folder (and the test's own temporary folder) may lie
// below a home only its owner can enter.
class SharedTempDir
{
public:
    SharedTempDir();
    ~SharedTempDir();
    bool isValid() const { return !folder.isEmpty(); }
    QString path() const { return folder; }
    QString filePath(const QString &name) const { return folder + QLatin1Char('/') + name; }

private:
    QString folder;
};

// A copy of program (the running test program when none is given) in dir, for running it as another
// user; empty on failure.
QString copyOfProgram(const SharedTempDir &dir, const QString &program = QString());

// What an outside program did: ok only when it started, ended within the time and exited 0; error then
// names the program and says what went wrong, for QVERIFY2(run.ok, qPrintable(run.error)).
struct ProgramRun
{
    bool ok = false;
    bool ended = false; // started and ended by itself, whatever its exit code
    int exitCode = -1;
    QString output; // standard output, then standard error
    QString error;
};

// Runs program with args, writing input to its standard input, and waits for its end.
ProgramRun runProgram(const QString &program, const QStringList &args, const QByteArray &input = QByteArray(),
                      int timeoutMs = 60000);

// A mount that lasts as long as the object: a size-limited tmpfs on a folder, a folder bound onto
// itself read-only, or an exFAT file system (it folds case and keeps no modes) in a 64 MiB image file
// on a loop device through exfat-fuse. Without the right to mount (not root), or without the programs
// an exFAT mount needs, nothing is mounted and ok() is false; the caller skips. Unmounted (detached),
// and its loop device let go, when it goes.
class TestMount
{
public:
    static TestMount tmpfs(const QString &dir, const QByteArray &size);
    static TestMount readOnly(const QString &dir);
    static TestMount exfat(const QString &image, const QString &dir);
    TestMount(TestMount &&other) noexcept : path(std::move(other.path)), device(std::move(other.device))
    {
        other.path.clear();
        other.device.clear();
    }
    TestMount(const TestMount &) = delete;
    TestMount &operator=(const TestMount &) = delete;
    ~TestMount();
    bool ok() const { return !path.isEmpty(); }

private:
    explicit TestMount(const QString &mounted, const QString &loop = QString()) : path(mounted), device(loop) {}
    QString path;
    QString device;
};
