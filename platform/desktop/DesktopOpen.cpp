#include "platform/desktop/DesktopOpen.h"

#include <QUrl>

#ifdef Q_OS_WIN

#include <QDesktopServices>

void openOnDesktop(const QUrl &url, const std::function<void(const QString &reason)> &failed)
{
    if (!QDesktopServices::openUrl(url))
        failed(QStringLiteral("系统没有可以打开它的程序"));
}

#else

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <memory>

// What xdg-open's exit codes mean (its manual page).
static QString exitReason(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("xdg-open 的参数有误");
    case 2:
        return QStringLiteral("文件或文件夹不存在");
    case 3:
        return QStringLiteral("找不到打开它所需的程序");
    case 4:
        return QStringLiteral("打开的操作失败");
    default:
        return QStringLiteral("xdg-open 出错");
    }
}

void openOnDesktop(const QUrl &url, const std::function<void(const QString &reason)> &failed)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (program.isEmpty()) {
        failed(QStringLiteral("找不到 xdg-open（请安装 xdg-utils）"));
        return;
    }
    // xdg-open may run the opening program in the foreground and only end with it: it is not waited for,
    // and what it writes is read as it comes so that a full pipe never stops the program.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setStandardOutputFile(QProcess::nullDevice());
    const auto lastError = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, lastError]() {
        *lastError += process->readAllStandardError();
        if (lastError->size() > 4096)
            *lastError = lastError->right(4096);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return; // a crash is judged when the process has finished
        failed(QStringLiteral("xdg-open 无法启动：") + process->errorString());
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, lastError, failed](int code, QProcess::ExitStatus status) {
        *lastError += process->readAllStandardError();
        const QString said = QString::fromLocal8Bit(*lastError).trimmed().section(QLatin1Char('\n'), -1).trimmed();
        process->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        QString reason = status == QProcess::NormalExit
            ? exitReason(code) + QStringLiteral("（xdg-open 退出码 %1）").arg(code)
            : QStringLiteral("xdg-open 意外终止");
        if (!said.isEmpty())
            reason += QLatin1Char('\n') + said;
        failed(reason);
    });
    process->start(program, {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

#endif
