#include "app/SingleInstance.h"
#include "store/SqlCipherDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QLockFile>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    registerSqlCipherDriver();

    static QLockFile guard(singleInstanceLockPath());
    if (!claimSingleInstance(guard))
        return 0;

    MainWindow window;
    window.show();
    return app.exec();
}
