#include "app/SingleInstance.h"
#include "common/Message.h"
#include "store/SqlCipherDriver.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QSharedMemory>

int main(int argc, char *argv[])
{
    // The pictures live in the static core library: naming them links them in (they unregister at exit).
    Q_INIT_RESOURCE(resources);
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
