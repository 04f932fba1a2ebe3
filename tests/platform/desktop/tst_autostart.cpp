// Start at logon through the XDG autostart entry: what is written, and what is read back.
#include "platform/desktop/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

// Writes, reads and removes the autostart entry, checking both the text on disk and the path read
// back. Everything goes through the one file that autostartEntryFile() names, so the tests share
// state on disk only. Test mode must be on before init() runs, because init() deletes the whole
// autostart folder ahead of each test function and data row. entryText() and writeEntry() go past
// the tested functions to the raw file, so that writing and reading can be checked apart.
class TestAutostart : public QObject
{
    Q_OBJECT

private:
    static QString entryText()
    {
        QFile f(autostartEntryFile());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    static void writeEntry(const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(autostartEntryFile()).absolutePath());
        QFile f(autostartEntryFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(autostartEntryFile().startsWith(QDir::homePath() + QLatin1Char('/')));
        QVERIFY(autostartEntryFile().endsWith(QStringLiteral("/autostart/QingLanGeBak.desktop")));
    }

    void init()
    {
        // removeRecursively() works on a folder only; a plain file of that name is left, which is
        // why unwritableFolder() deletes its own.
        QDir(QFileInfo(autostartEntryFile()).absolutePath()).removeRecursively();
    }

    void nothingRegistered()
    {
        QCOMPARE(autostartPath(), QString());
        // Removing with no entry present must be harmless; init() has just deleted the folder.
        removeAutostart();
        QCOMPARE(autostartPath(), QString());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("execLine");
        QTest::newRow("plain") << "/opt/qinglan/qinglange-backup" << "Exec=\"/opt/qinglan/qinglange-backup\"";
        QTest::newRow("spaces and CJK") << "/home/u/青岚 鸽/备份 程序" << "Exec=\"/home/u/青岚 鸽/备份 程序\"";
        // Two layers of escaping: the quoted argument puts a backslash before the quote, then the
        // desktop entry's string rule doubles that backslash, so the file holds two backslashes
        // and the quote.
        QTest::newRow("quote") << "/tmp/a\"b/app" << "Exec=\"/tmp/a\\\\\"b/app\"";
        QTest::newRow("dollar") << "/tmp/$HOME/app" << "Exec=\"/tmp/\\\\$HOME/app\"";
        QTest::newRow("backtick") << "/tmp/`id`/app" << "Exec=\"/tmp/\\\\`id\\\\`/app\"";
        // One backslash ends up as four: quoting makes it two, the string rule doubles both.
        QTest::newRow("backslash") << "/tmp/back\\slash/app" << "Exec=\"/tmp/back\\\\\\\\slash/app\"";
        QTest::newRow("percent") << "/tmp/100%u/app" << "Exec=\"/tmp/100%%u/app\"";
        // Only the string rule applies here: the file gets a backslash and an n, so Exec stays on
        // one line.
        QTest::newRow("newline") << "/tmp/two\nlines/app" << "Exec=\"/tmp/two\\nlines/app\"";
    }

    void roundTrip()
    {
        QFETCH(QString, path);
        QFETCH(QString, execLine);
        setAutostartPath(path);
        const QStringList lines = entryText().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        // Whole lines are compared, so anything appended after the closing quote, such as an
        // argument, fails the row.
        QVERIFY2(lines.contains(execLine), qPrintable(entryText()));
        QCOMPARE(autostartPath(), path);

        removeAutostart();
        QVERIFY(!QFileInfo::exists(autostartEntryFile()));
        QCOMPARE(autostartPath(), QString());
    }

    void rewriteReplacesPath()
    {
        setAutostartPath(QStringLiteral("/old/place/app"));
        setAutostartPath(QStringLiteral("/new/place/app"));
        QCOMPARE(autostartPath(), QStringLiteral("/new/place/app"));
    }

    // Entries written by hand or by another tool: the program is the first argument of Exec.
    void readsForeignEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("program");
        QTest::newRow("arguments") << QByteArray("[Desktop Entry]\nExec=/usr/bin/prog --tray %U\n") << "/usr/bin/prog";
        // Also covers a comment ahead of the group, blanks around the equals sign, and a quoted
        // blank that must not end the program path.
        QTest::newRow("spaced key, quoted") << QByteArray("# note\n[Desktop Entry]\nName=x\nExec = \"/a b/c\" -q\n")
                                            << "/a b/c";
        QTest::newRow("other group only") << QByteArray("[Desktop Action x]\nExec=/bin/other\n[Desktop Entry]\nName=x\n")
                                          << "";
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << "";
        QTest::newRow("CRLF") << QByteArray("[Desktop Entry]\r\nExec=\"/opt/x y/app\"\r\n") << "/opt/x y/app";
        QTest::newRow("not an entry") << QByteArray("\x01\x02garbage") << "";
    }

    void readsForeignEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, program);
        writeEntry(text);
        QCOMPARE(autostartPath(), program);
    }

    void unwritableFolder()
    {
        // A file where the autostart folder must go: nothing can be registered.
        const QString folder = QFileInfo(autostartEntryFile()).absolutePath();
        // Only the parent is made, which leaves the folder's own name free for the blocking file.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        setAutostartPath(QCoreApplication::applicationFilePath());
        QCOMPARE(autostartPath(), QString());
        QVERIFY(QFile::remove(folder));
    }

    void targetIsRunningExecutable()
    {
        QCOMPARE(autostartTarget(), QCoreApplication::applicationFilePath());
        QVERIFY(QFileInfo(autostartTarget()).isFile());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
