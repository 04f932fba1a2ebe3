/*
 * Drives openFolder, openWebsite and the installed opener and checks what reaches the user: the
 * text of a message, or the argument handed to a script named xdg-open. The tests that need the
 * script write it into a temporary folder and point PATH there around the call, so the real
 * desktop is not asked. The reply to a message is set up before the call that raises it. The
 * binary also has a second role: quitsSilently starts it again with an environment variable set,
 * and main then installs the opener and ends without running tests.
 */
#include "support/WindowSupport.h"

#include "ui/Shell.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        initTestEnvironment();
        installDesktopOpener();
    }

    void openFolderWarnsOfMissingFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/no/such/folder");
        QTest::newRow("empty") << QString();
        // The test binary surely exists but is not a folder, so existence alone must not be enough
        // for openFolder.
        QTest::newRow("a file") << QCoreApplication::applicationFilePath();
    }
    void openFolderWarnsOfMissingFolders()
    {
        QFETCH(QString, path);
        QString seen;
        answerNextMessage(QStringLiteral("确定"), &seen);
        openFolder(path);
        QCOMPARE(seen, QStringLiteral("文件夹不存在"));
    }

    // An sftp address is no folder here: even a folder of the working folder that its text would name
    // as a relative path is not opened; the message shows the address.
    void remoteAddressIsNotOpened()
    {
        QTemporaryDir tmp;
        const QString bin = tmp.filePath(QStringLiteral("bin"));
        const QString noted = tmp.filePath(QStringLiteral("argument"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(tmp.filePath(QStringLiteral("work/sftp:/me@nas/b"))));
        const QString xdgOpen = writeFile(bin + QStringLiteral("/xdg-open"),
                                          QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n").arg(noted).toUtf8());
        QVERIFY(QFile::setPermissions(xdgOpen, QFile::permissions(xdgOpen) | QFile::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        const QString oldCurrent = QDir::currentPath();
        qputenv("PATH", bin.toUtf8());
        QDir::setCurrent(tmp.filePath(QStringLiteral("work")));

        QString seen;
        answerNextMessage(QStringLiteral("确定"), &seen);
        openFolder(QStringLiteral("sftp://me@nas/b"));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        // The current folder and PATH belong to the whole process. They are put back ahead of the
        // comparisons, because a failing QCOMPARE leaves the function at once.
        QDir::setCurrent(oldCurrent);
        qputenv("PATH", oldPath);
        QCOMPARE(seen, QStringLiteral("远程文件夹不能在本机打开：sftp://me@nas/b"));
        // The script writes this file as its first step, so its absence shows that xdg-open was
        // not run.
        QVERIFY(!QFile::exists(noted));
    }

    // The opener runs xdg-open and judges how it ends. PATH holds only a folder with a stand-in xdg-open
    // (the row's shell script, none for an empty one) that notes its argument in a file.
    void desktopOpensOrSaysWhyNot_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("website");
        QTest::addColumn<QStringList>("message"); // parts of the message shown; none when it opened
        QTest::newRow("folder opened") << "exit 0" << false << QStringList();
        QTest::newRow("website opened") << "exit 0" << true << QStringList();
        QTest::newRow("no program for it")
            << "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3" << false
            << QStringList{"无法打开文件夹：", "原因：找不到打开它所需的程序（xdg-open 退出码 3）",
                           "xdg-open: no method available for opening"};
        QTest::newRow("browser failed") << "exit 4" << true
                                        << QStringList{"无法打开网页：http", "原因：打开的操作失败（xdg-open 退出码 4）"};
        // $$ is the shell's own process id, so the script kills itself and ends by a signal
        // instead of an exit code.
        QTest::newRow("xdg-open killed") << "kill -9 $$" << false << QStringList{"xdg-open 意外终止"};
        QTest::newRow("xdg-utils missing") << "" << false << QStringList{"找不到 xdg-open（请安装 xdg-utils）"};
    }
    void desktopOpensOrSaysWhyNot()
    {
        QFETCH(QString, script);
        QFETCH(bool, website);
        QFETCH(QStringList, message);
        QTemporaryDir tmp;
        const QString bin = tmp.filePath(QStringLiteral("bin"));
        // The space shows that the path arrives as one argument; split at the space, $1 would end
        // in "folder".
        const QString folder = tmp.filePath(QStringLiteral("folder 1"));
        const QString noted = tmp.filePath(QStringLiteral("argument"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(folder));
        if (!script.isEmpty()) {
            // The argument is noted before the row's script runs, so failing rows record it too.
            // echo, exit and kill are built into the shell, which is why PATH needs no other
            // folder.
            const QString xdgOpen = writeFile(bin + QStringLiteral("/xdg-open"),
                                              QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n%2\n").arg(noted, script).toUtf8());
            QVERIFY(QFile::setPermissions(xdgOpen, QFile::permissions(xdgOpen) | QFile::ExeOwner));
        }
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8());

        QString seen;
        if (message.isEmpty()) {
            onNextModal([&seen](QWidget *w) {
                seen = QStringLiteral("a window came up");
                w->close();
            }, 1000);
        } else {
            answerNextMessage(QStringLiteral("确定"), &seen);
        }
        if (website)
            openWebsite();
        else
            openFolder(folder);
        if (message.isEmpty()) {
            QTRY_VERIFY(QFile::exists(noted));
            // Goes on past the 1000 given to onNextModal, so that a window coming up after the
            // script ran still lands in seen.
            QTest::qWait(1200);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        }
        qputenv("PATH", oldPath);

        for (const QString &part : message)
            QVERIFY2(seen.contains(part), qPrintable(seen));
        if (message.isEmpty())
            QVERIFY2(seen.isEmpty(), qPrintable(seen));
        if (!message.isEmpty() && !website)
            QVERIFY(seen.contains(folder));
        if (!script.isEmpty()) {
            QFile f(noted);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // echo ends the line with a newline, which trimmed takes off before the comparison.
            const QString argument = QString::fromUtf8(f.readAll()).trimmed();
            if (website)
                QVERIFY2(argument.startsWith(QLatin1String("http")), qPrintable(argument));
            else
                QCOMPARE(argument, folder);
        }
    }

    // An application that installed the opener ends without a word from the toolkit.
    void quitsSilently()
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QINGLAN_TEST_OPENER_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(child.readAllStandardError()), QString());
    }
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Tested after the QApplication exists, so the child goes through a real start and end with
    // the opener installed. Returning here also keeps the child from reaching quitsSilently and
    // starting a child of its own.
    if (qEnvironmentVariableIsSet("QINGLAN_TEST_OPENER_CHILD")) {
        installDesktopOpener();
        return 0;
    }
    TestShell test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shell.moc"
