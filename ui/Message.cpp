#include "ui/Message.h"

#include "common/AppConstants.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSpacerItem>

// The box measures its title in a font of its own guess and leaves out the window manager's icon and
// buttons beside it, so a short box clips "温馨提示" to "温…". Its width is at least this.
static int minimumWidthFor(const QString &title)
{
    const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(title) * 3 / 2;
    return qMax(320, titleWidth + 200);
}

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
    // The box fixes its own size when shown; a spacer across its grid is what raises that size.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(minimumWidthFor(title), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    const int ret = box.exec();
    if (kind == QLatin1String("question"))
        return ret == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
    return QMessageBox::Yes;
}
