#include "app/SingleInstance.h"
#include "common/AppConstants.h"
#include "store/DataFolder.h"
#include "store/SqlCipherDriver.h"
#include "ui/Message.h"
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

    // A data folder that another user could have filled is never run.
    setupWorkingDirectory();
    const QString unsafe = dataFolderProblem();
    if (!unsafe.isEmpty()) {
        showMessage(QStringLiteral("温馨提示"), unsafe, QStringLiteral("fail"));
        return 1;
    }

    MainWindow window;
    window.show();
    return app.exec();
}
