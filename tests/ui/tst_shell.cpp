#include "support/TestSupport.h"

#include "ui/Shell.h"

#include <QApplication>
#include <QTest>

class TestShell : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { initTestEnvironment(); }

    void openFolderWarnsOfMissingFolders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing") << QStringLiteral("/no/such/folder");
        QTest::newRow("empty") << QString();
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
};

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
