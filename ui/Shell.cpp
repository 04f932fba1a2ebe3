#include "ui/Shell.h"

#include "common/Paths.h"
#include "platform/desktop/DesktopOpen.h"
#include "remote/SftpUrl.h"
#include "ui/Message.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

static void showOpenFailure(const QUrl &url, const QString &reason)
{
    const QString what = url.isLocalFile()
        ? QStringLiteral("无法打开文件夹：") + url.toLocalFile()
        : QStringLiteral("无法打开网页：") + url.toString();
    showMessage(QStringLiteral("温馨提示"), what + QStringLiteral("\n原因：") + reason, QStringLiteral("fail"));
}

// Through QDesktopServices, so that a handler set for the scheme (the desktop opener, or a test's) has
// the address; without one the toolkit's answer is all there is to judge.
static void openAddress(const QUrl &url)
{
    if (!QDesktopServices::openUrl(url))
        showOpenFailure(url, QStringLiteral("系统没有可以打开它的程序"));
}

void openFolder(const QString &path)
{
    // An sftp address is no path here: the file system never sees it.
    if (remote::isRemotePath(path)) {
        showMessage(QStringLiteral("温馨提示"), QStringLiteral("远程文件夹不能在本机打开：") + path,
                    QStringLiteral("information"));
        return;
    }
    if (isDir(path)) {
        openAddress(QUrl::fromLocalFile(path));
        return;
    }
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("文件夹不存在"), QStringLiteral("information"));
}

void openWebsite()
{
    openAddress(QUrl(QStringLiteral(QINGLAN_WEBSITE)));
}

namespace {

// QDesktopServices calls a handler by the name of a slot; its answer there only says the call was made.
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // Qt warns of a handler that goes while it is still named; this one goes with the application.
    ~DesktopOpener() override
    {
        for (const char *scheme : schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    static constexpr const char *schemes[] = {"file", "http", "https"};

public slots:
    void open(const QUrl &url)
    {
        openOnDesktop(url, [url](const QString &reason) { showOpenFailure(url, reason); });
    }
};

} // namespace

void installDesktopOpener()
{
    auto *opener = new DesktopOpener(QCoreApplication::instance());
    for (const char *scheme : DesktopOpener::schemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), opener, "open");
}

#include "Shell.moc"
