#include "ui/Shell.h"

#include "common/Paths.h"
#include "ui/Message.h"

#include <QDesktopServices>
#include <QUrl>

void openFolder(const QString &path)
{
    if (isDir(path)) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        return;
    }
    showMessage(QStringLiteral("温馨提示"), QStringLiteral("文件夹不存在"), QStringLiteral("information"));
}
