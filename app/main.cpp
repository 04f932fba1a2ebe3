#include "app/CommandLine.h"
#include "app/InstanceChannel.h"
#include "app/QtTranslation.h"
#include "app/SingleInstance.h"
#include "common/AppConstants.h"
#include "platform/desktop/Display.h"
#include "store/DataFolder.h"
#include "store/SqlCipherDriver.h"
#include "ui/MainWindow.h"
#include "ui/Message.h"
#include "ui/Shell.h"

#include <QApplication>
#include <QLockFile>
#include <cstdio>
#include <cstdlib>

static QtMessageHandler previousHandler = nullptr;

// While the application object is made: a platform plugin that cannot start (a display that is set but
// cannot be reached, say) ends the program with the sentence and exit code 1 instead of an abort.
static void startupMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (previousHandler)
        previousHandler(type, context, message);
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s\n", noDisplaySentence().toUtf8().constData());
        std::_Exit(1);
    }
}

int main(int argc, char *argv[])
{
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!displayAvailable(args, QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", noDisplaySentence().toUtf8().constData());
        return 1;
    }

    previousHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousHandler);
    installQtTranslation();
    registerSqlCipherDriver();

    static QLockFile guard(singleInstanceLockPath());
    if (!claimSingleInstance(guard))
        return 0;

    if (!setupWorkingDirectory() && isInstalledBuild()) {
        showMessage(QStringLiteral("温馨提示"),
                    QStringLiteral("无法建立数据文件夹：")
                        + chooseApplicationFolder(true, QString(), QString()),
                    QStringLiteral("fail"));
        return 1;
    }
    // A data folder that another user could have filled is never run.
    const QString unsafe = dataFolderProblem();
    if (!unsafe.isEmpty()) {
        showMessage(QStringLiteral("温馨提示"), unsafe, QStringLiteral("fail"));
        return 1;
    }
    installDesktopOpener();

    MainWindow window;
    window.show();
    // A second start brings this window back instead of a message.
    InstanceChannel channel;
    QObject::connect(&channel, &InstanceChannel::showRequested, &window, &MainWindow::bringToFront);
    channel.listen(singleInstanceSocketPath());
    return app.exec();
}
