#include "ui/Message.h"

#include "common/AppConstants.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

int showMessage(const QString &title, const QString &text, const QString &kind)
{
    QString picture;
    if (kind == QLatin1String("success"))
        picture = QStringLiteral(":/icons/images/img-3.png");
    else if (kind == QLatin1String("fail"))
        picture = QStringLiteral(":/icons/images/img-4.png");
    else if (kind == QLatin1String("information"))
        picture = QStringLiteral(":/icons/images/img-5.png");
    else if (kind == QLatin1String("question"))
        picture = QStringLiteral(":/icons/images/img-6.png");
    else
        return 0;

    QMessageBox box;
    box.setWindowFlags(Qt::WindowCloseButtonHint);
    box.setWindowIcon(QIcon(AppConstants(QStringLiteral("headIcon"))));
    box.setIconPixmap(QPixmap(picture));
    if (kind == QLatin1String("question")) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
        box.button(QMessageBox::No)->setText(QStringLiteral("否"));
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Yes);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("确定"));
        box.setEscapeButton(QMessageBox::Yes);
    }
    box.setWindowTitle(title);
    box.setText(text);
    const int ret = box.exec();
    if (kind == QLatin1String("question"))
        return ret == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::Yes;
}
