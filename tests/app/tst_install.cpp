// What `cmake --install` puts in place: the program, its desktop entry and its icon in the theme.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Installs the build tree once into a temporary prefix, then checks the result by running the
// installed programs and reading the installed files. Qt Test calls initTestCase before the other
// slots and skips them if it fails, so they can rely on a finished install. They share the prefix
// and only read from it, so none depends on another having run. The temporary directory goes away
// with the test object.
class TestInstall : public QObject
{
    Q_OBJECT

    QTemporaryDir prefix;

    // The [Desktop Entry] group's keys, as written (no localised key merged into another).
    static QMap<QString, QString> desktopEntry(const QString &path)
    {
        QMap<QString, QString> keys;
        QFile f(path);
        // A file that can't be opened gives an empty map, so menuEntry fails at its first
        // comparison, with an empty Type.
        if (!f.open(QIODevice::ReadOnly))
            return keys;
        bool inEntry = false;
        for (const QString &raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            // Each group header sets the flag anew, so keys of a later group can't overwrite those
            // of the main one. A line is cut at its first '=': "Exec=a b=c" gives key "Exec" and
            // value "a b=c".
            if (line.startsWith(QLatin1Char('[')))
                inEntry = line == QLatin1String("[Desktop Entry]");
            else if (inEntry && line.contains(QLatin1Char('=')))
                keys.insert(line.section(QLatin1Char('='), 0, 0).trimmed(), line.section(QLatin1Char('='), 1).trimmed());
        }
        return keys;
    }

private slots:
    void initTestCase()
    {
        QProcess install;
        // --prefix overrides the prefix the build was configured with, which keeps the install
        // inside the temporary directory.
        install.start(QStringLiteral(QINGLAN_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(QINGLAN_BINARY_DIR), QStringLiteral("--prefix"), prefix.path()});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    }

    void program()
    {
        const QString exe = prefix.filePath(QStringLiteral("bin/qinglange-backup"));
        // Also false when the file is missing, so this covers presence as well as permission.
        QVERIFY(QFileInfo(exe).isExecutable());
        QProcess p;
        p.start(exe, {QStringLiteral("--version")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().startsWith("青岚鸽备份 qinglange-backup "));
    }

    // The command-line tool beside the program, its help naming the commands.
    void commandLineTool()
    {
        const QString exe = prefix.filePath(QStringLiteral("bin/qinglange-cli"));
        QVERIFY(QFileInfo(exe).isExecutable());
        QProcess p;
        p.start(exe, {QStringLiteral("--help")});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(p.readAllStandardOutput().contains("restore ID PATH"));
    }

    void menuEntry()
    {
        const QString path = prefix.filePath(QStringLiteral("share/applications/qinglange-backup.desktop"));
        const QMap<QString, QString> keys = desktopEntry(path);
        QCOMPARE(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("QingLanGe Backup"));
        QCOMPARE(keys.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("青岚鸽备份"));
        QCOMPARE(keys.value(QStringLiteral("Exec")), QStringLiteral("qinglange-backup"));
        QCOMPARE(keys.value(QStringLiteral("Icon")), QStringLiteral("qinglange-backup"));
        // A list such as "Utility;Archiving;" ends in a separator; skipping empty parts leaves two
        // entries. Order and further categories don't matter.
        const QStringList categories = keys.value(QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY(categories.contains(QStringLiteral("Utility")) && categories.contains(QStringLiteral("Archiving")));
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {path});
        // The wait also fails when the tool can't be started, so a machine without it fails the
        // test instead of skipping it.
        QVERIFY2(validate.waitForFinished(30000), "desktop-file-validate (desktop-file-utils, scripts/setup.sh) did not run");
        // Any text on standard output fails the test, even with exit code 0, and becomes the
        // failure message.
        const QByteArray said = validate.readAll();
        QVERIFY2(validate.exitCode() == 0 && said.isEmpty(), said.constData());
    }

    void themeIcons()
    {
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            // The single arg() fills both %1 places: 48 gives 48x48/apps.
            const QString icon = prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/qinglange-backup.png").arg(size));
            // A missing or undecodable icon loads as a null image of size 0x0, so it fails here
            // too.
            QCOMPARE(QImage(icon).size(), QSize(size, size));
        }
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
