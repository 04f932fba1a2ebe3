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

// The toolkit's messages while the application object is made, held back: a platform plugin that
// cannot start (a display that answers but refuses us, say) ends the program with the sentence alone
// and exit code 1 instead of the toolkit's advice and an abort; otherwise they are let out afterwards.
struct HeldMessage {
    QtMsgType type;
    QString text;
};
static QList<HeldMessage> heldMessages;

static void startupMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtFatalMsg && message.contains(QLatin1String("platform plugin"))) {
        std::fprintf(stderr, "%s\n", noDisplaySentence().toUtf8().constData());
        std::_Exit(1);
    }
    heldMessages.append({type, message});
}

static void releaseStartupMessages()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &m : std::as_const(heldMessages)) {
        if (previousHandler)
            previousHandler(m.type, QMessageLogContext(), m.text);
        else
            std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    }
    heldMessages.clear();
}

int main(int argc, char *argv[])
{
    const int answered = answerCommandLine(argc, argv);
    if (answered >= 0)
        return answered;

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!displayReachable(args, QProcessEnvironment::systemEnvironment())) {
        std::fprintf(stderr, "%s\n", noDisplaySentence().toUtf8().constData());
        return 1;
    }

    previousHandler = qInstallMessageHandler(startupMessages);
    QApplication app(argc, argv);
    releaseStartupMessages();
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
