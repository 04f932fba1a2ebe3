// Qt's own texts in Chinese: the file picker and the standard buttons of the toolkit's dialogs.
#include "app/QtTranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QDir>

class TestQtTranslation : public QObject
{
    Q_OBJECT

    static QStringList texts(const QList<QAbstractButton *> &buttons)
    {
        QStringList t;
        for (QAbstractButton *b : buttons)
            t << b->text().remove(QLatin1Char('&'));
        t.sort();
        return t;
    }

private slots:
    void initTestCase() { QVERIFY(installQtTranslation()); }

    void standardButtons()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
        QCOMPARE(texts(box.buttons()), (QStringList{"保存", "取消", "确定"}));
    }

    // The pickers of the new-task and settings dialogs: a folder picker and a file picker of Qt's own.
    void filePicker_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("accept");
        QTest::newRow("folder") << int(QFileDialog::Directory) << QStringLiteral("选择(C)");
        QTest::newRow("files") << int(QFileDialog::ExistingFiles) << QStringLiteral("打开(O)");
    }
    void filePicker()
    {
        QFETCH(int, mode);
        QFETCH(QString, accept);
        QFileDialog picker;
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::FileMode(mode));
        picker.show();
        auto *buttons = picker.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QStringList expected{accept, QStringLiteral("取消")};
        expected.sort();
        QCOMPARE(texts(buttons->buttons()), expected);
        QCOMPARE(picker.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(), QStringLiteral("查找范围："));
    }

    // The kind of each item the picker lists: "文件夹", not "Folder" (Qt asks under a context the
    // catalogue does not have).
    void itemKinds()
    {
        QTemporaryDir tmp;
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("sub"))));
        QFileDialog picker(nullptr, QString(), tmp.path());
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::Directory);
        picker.show();
        auto *view = picker.findChild<QTreeView *>();
        QVERIFY(view);
        QAbstractItemModel *model = view->model();
        QTRY_COMPARE(model->rowCount(view->rootIndex()), 1);
        QCOMPARE(model->index(0, 2, view->rootIndex()).data().toString(), QStringLiteral("文件夹"));
        QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
                 QStringLiteral("文件夹"));
    }
};

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
