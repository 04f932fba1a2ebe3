// The folder tests of a new task where the dialog's and the tool's own tests do not reach: folders on
// servers against other tasks' folders on servers, this machine's server by two names, and addresses
// whose text would read as a local path.
#include "engine/FolderConflicts.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(FolderConflict)

class TestFolderConflicts : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    // text with "TMP" as the test's temporary folder and "CWD" as the working folder.
    QString placed(QString text) const
    {
        return text.replace(QStringLiteral("TMP"), tmp.path()).replace(QStringLiteral("CWD"), QDir::currentPath());
    }

private slots:
    void check_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("versions");       // the new task's version folder, on when set
        QTest::addColumn<QString>("storedCopy");     // the stored task 7's copy folder
        QTest::addColumn<QString>("storedVersions"); // its version folder, on when set
        QTest::addColumn<FolderConflict>("conflict");
        const QString none;
        // The source is TMP/src; the stored task's source TMP/other.
        QTest::newRow("this machine by two names") << "sftp://me@localhost/TMP/old/b" << none
                                                   << "sftp://you@127.0.0.1:2022/TMP/old" << none
                                                   << FolderConflict::TaskFolders;
        QTest::newRow("this machine by its IPv6 name") << "sftp://me@[::1]/TMP/other/b" << none << "TMP/old" << none
                                                       << FolderConflict::TaskFolders;
        QTest::newRow("same server, another port") << "sftp://me@nas:2022/b" << none << "sftp://me@nas/b" << none
                                                   << FolderConflict::None;
        QTest::newRow("same server, a sibling path") << "sftp://me@nas/b2" << none << "sftp://me@nas/b" << none
                                                     << FolderConflict::None;
        QTest::newRow("server paths in letter case") << "sftp://me@nas/B" << none << "sftp://me@nas/b" << none
                                                     << FolderConflict::None;
        QTest::newRow("inside a stored version folder on the server")
            << "sftp://me@NAS/v/b" << none << "sftp://me@nas/b" << "sftp://me@nas/v" << FolderConflict::CopyAndTaskVersions;
        QTest::newRow("a stored version folder on a server is no local path")
            << "CWD/sftp:/me@nas/v" << none << "sftp://me@nas/b" << "sftp://me@nas/v" << FolderConflict::None;
        // No user: no pass reaches it, and it is no folder of this machine either.
        QTest::newRow("a malformed address nests with nothing") << "TMP/bak/b" << none << "sftp://localhost/TMP/bak"
                                                                << none << FolderConflict::None;
        QTest::newRow("own version folder on this machine's server")
            << "TMP/bak" << "sftp://me@localhost/TMP/src/v" << "TMP/old" << none << FolderConflict::SourceAndVersions;
        QTest::newRow("own version folder on the copy's server")
            << "sftp://me@nas/b" << "sftp://me@nas/b/v" << "TMP/old" << none << FolderConflict::CopyAndVersions;
    }

    void check()
    {
        QFETCH(QString, copy);
        QFETCH(QString, versions);
        QFETCH(QString, storedCopy);
        QFETCH(QString, storedVersions);
        QFETCH(FolderConflict, conflict);
        QVERIFY(tmp.isValid());
        TaskSetting setting;
        setting.version.enable = !versions.isEmpty();
        setting.version.saveDir = placed(versions);
        TaskRecord stored;
        stored.id = 7;
        stored.targetPath = placed(QStringLiteral("TMP/other"));
        stored.savePath = placed(storedCopy);
        stored.setting.version.enable = !storedVersions.isEmpty();
        stored.setting.version.saveDir = placed(storedVersions);

        const FolderCheck found = checkNewTaskFolders(placed(QStringLiteral("TMP/src")), placed(copy), setting, {stored});
        QCOMPARE(found.conflict, conflict);
        const bool ofTask = conflict == FolderConflict::TaskFolders || conflict == FolderConflict::CopyAndTaskVersions;
        QCOMPARE(found.taskId, ofTask ? 7 : 0);
    }
};

QTEST_GUILESS_MAIN(TestFolderConflicts)
#include "tst_folderconflicts.moc"
