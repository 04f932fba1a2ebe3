#include "app/SingleInstance.h"
#include "store/SqlCipherDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QSharedMemory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    registerSqlCipherDriver();

    static QSharedMemory guard(QString::fromLatin1(singleInstanceKey));
    if (!claimSingleInstance(guard))
        return 0;

    MainWindow window;
    window.show();
    return app.exec();
}
