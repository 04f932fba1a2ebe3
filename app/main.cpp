#include "app/SingleInstance.h"
#include "common/Message.h"
#include "store/SqlCipherDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QSharedMemory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    registerSqlCipherDriver();

    static QSharedMemory guard(QString::fromLatin1(singleInstanceKey));
    if (!acquireSingleInstance(guard)) {
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("软件运行中，请不要重复打开"),
                    QStringLiteral("information"));
        return 0;
    }

    MainWindow window;
    window.show();
    return app.exec();
}
