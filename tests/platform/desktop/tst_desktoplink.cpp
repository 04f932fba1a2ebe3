// The desktop link to the running executable: on Linux a launcher in the desktop folder that
// `xdg-user-dir` names (else the user-dirs configuration, else ~/Desktop), executable and marked
// trusted through gio. Fake xdg-user-dir and gio programs on PATH stand in for the desktop's, in the
// test's own home.
#include "platform/desktop/DesktopLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopLink : public QObject
{
    Q_OBJECT

    QTemporaryDir bin;
    QString home;
    QString gioLog;

    static void writeScript(const QString &path, const QByteArray &body)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // PATH holds the fake programs only: xdg-user-dir printing desktop (none when empty) and gio.
    void fakePrograms(const QString &desktop)
    {
        QFile::remove(bin.filePath(QStringLiteral("xdg-user-dir")));
        if (!desktop.isEmpty())
            writeScript(bin.filePath(QStringLiteral("xdg-user-dir")),
                        "[ \"$1\" = DESKTOP ] && printf '%s\\n' '" + desktop.toUtf8() + "'\n");
        qputenv("PATH", QFile::encodeName(bin.path()));
    }

    static QString configFile() { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"); }

    static QByteArray contentOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        home = QDir::homePath();
        QVERIFY2(home.startsWith(QCoreApplication::applicationDirPath() + QLatin1Char('/')),
                 "the test needs the home of its own that CTest gives it");
        QVERIFY(configFile().startsWith(home + QLatin1Char('/')));
        gioLog = bin.filePath(QStringLiteral("gio.log"));
        writeScript(bin.filePath(QStringLiteral("gio")), "printf '%s|' \"$@\" >> '" + gioLog.toUtf8() + "'\n");
    }

    void init()
    {
        QFile::remove(configFile());
        QFile::remove(gioLog);
        for (const QString &dir : {QStringLiteral("Desktop"), QStringLiteral("桌面"), QStringLiteral("elsewhere")}) {
            QFile::remove(home + QLatin1Char('/') + dir);
            QDir(home + QLatin1Char('/') + dir).removeRecursively();
        }
        fakePrograms(home + QStringLiteral("/桌面"));
    }

    // The launcher runs this executable with the program's icon, is executable and is marked trusted.
    void launcher()
    {
        QVERIFY(makeDesktopLink());
        const QString link = home + QStringLiteral("/桌面/qinglange-backup.desktop");
        QCOMPARE(desktopLinkPath(), link);
        const QString text = QString::fromUtf8(contentOf(link));
        QVERIFY2(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=青岚鸽备份\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + QStringLiteral("\"\n")),
                 qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("\nIcon=")));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo(link).permissions() & QFileDevice::ExeOwner);
        QCOMPARE(QString::fromUtf8(contentOf(gioLog)), QStringLiteral("set|%1|metadata::trusted|true|").arg(link));

        // Made again: the one launcher stays as it is.
        QVERIFY(makeDesktopLink());
        QCOMPARE(QDir(home + QStringLiteral("/桌面")).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("qinglange-backup.desktop")});
    }

    void existingFileIsKept()
    {
        QVERIFY(QDir().mkpath(home + QStringLiteral("/桌面")));
        QFile old(desktopLinkPath());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kept");
        old.close();
        QVERIFY(makeDesktopLink());
        QCOMPARE(contentOf(desktopLinkPath()), QByteArray("kept"));
    }

    // A missing desktop folder is made; a file in its place stays and no launcher is made.
    void noDesktopFolder_data()
    {
        QTest::addColumn<bool>("fileInItsPlace");
        QTest::newRow("missing") << false;
        QTest::newRow("a file in its place") << true;
    }
    void noDesktopFolder()
    {
        QFETCH(bool, fileInItsPlace);
        const QString desktop = home + QStringLiteral("/桌面");
        if (fileInItsPlace) {
            QFile blocker(desktop);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        QCOMPARE(makeDesktopLink(), !fileInItsPlace);
        QCOMPARE(QFileInfo(desktop).isFile(), fileInItsPlace);
        QCOMPARE(QFileInfo(desktopLinkPath()).isFile(), !fileInItsPlace);
    }

    // Where the launcher goes: what xdg-user-dir says; without it, or when it says the home itself,
    // the user-dirs configuration ("$HOME"-relative or absolute), else ~/Desktop. Without gio, no mark.
    void desktopFolder_data()
    {
        QTest::addColumn<QString>("says");     // xdg-user-dir's answer, "" for no such program ("~" the home)
        QTest::addColumn<QString>("line");     // of user-dirs.dirs; empty for no file
        QTest::addColumn<QString>("expected");
        QTest::newRow("xdg-user-dir") << "~/桌面" << "XDG_DESKTOP_DIR=\"$HOME/elsewhere\"" << "~/桌面";
        QTest::newRow("xdg-user-dir says the home") << "~" << "" << "~/Desktop";
        QTest::newRow("configuration, home-relative") << "" << "XDG_DESKTOP_DIR=\"$HOME/桌面\"" << "~/桌面";
        QTest::newRow("configuration, absolute") << "" << "XDG_DESKTOP_DIR=\"~/elsewhere/desk top\"" << "~/elsewhere/desk top";
        QTest::newRow("nothing") << "" << "" << "~/Desktop";
    }
    void desktopFolder()
    {
        QFETCH(QString, says);
        QFETCH(QString, line);
        QFETCH(QString, expected);
        for (QString *s : {&says, &line, &expected})
            s->replace(QLatin1Char('~'), home);
        fakePrograms(says);
        QFile::remove(bin.filePath(QStringLiteral("gio")) + QStringLiteral(".off"));
        if (says.isEmpty())
            QFile::rename(bin.filePath(QStringLiteral("gio")), bin.filePath(QStringLiteral("gio.off")));
        if (!line.isEmpty()) {
            QVERIFY(QDir().mkpath(QFileInfo(configFile()).absolutePath()));
            QFile f(configFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("# written by the test\n" + line + "\n").toUtf8());
        }
        const bool made = makeDesktopLink();
        QFile::rename(bin.filePath(QStringLiteral("gio.off")), bin.filePath(QStringLiteral("gio")));
        QCOMPARE(desktopLinkPath(), expected + QStringLiteral("/qinglange-backup.desktop"));
        QVERIFY(made);
        QVERIFY(QFileInfo(desktopLinkPath()).isFile());
        QCOMPARE(QFile::exists(gioLog), !says.isEmpty());
        QVERIFY(QDir(expected).removeRecursively());
    }
};

QTEST_GUILESS_MAIN(TestDesktopLink)
#include "tst_desktoplink.moc"
