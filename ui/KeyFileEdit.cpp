/*
 * Joins a text line and a file chooser into one field. The line's text is the only state: file()
 * reads it, and both setFile() and the chooser write it, so a typed path and a picked one are
 * treated alike.
 */
#include "ui/KeyFileEdit.h"

#include "common/Paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

KeyFileEdit::KeyFileEdit(QWidget *parent) : QWidget(parent)
{
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    line = new QLineEdit(this);
    line->setObjectName(QStringLiteral("remoteKeyLine"));
    line->setAccessibleName(QStringLiteral("密钥文件"));
    line->setPlaceholderText(QStringLiteral("留空则用 SSH 代理"));
    line->setMinimumHeight(26);
    auto *button = new QPushButton(QStringLiteral("选择…"), this);
    button->setObjectName(QStringLiteral("remoteKeyBtn"));
    button->setAccessibleName(QStringLiteral("选择密钥文件"));
    // In a dialog a push button is auto-default, so Enter in the line could open the chooser.
    button->setAutoDefault(false);
    button->setMinimumHeight(28);
    box->addWidget(line, 1);
    box->addWidget(button);
    connect(button, &QPushButton::clicked, this, &KeyFileEdit::pick);
}

QString KeyFileEdit::file() const
{
    // Spaces around a pasted path are dropped, and a line of spaces counts as empty.
    return line->text().trimmed();
}

void KeyFileEdit::setFile(const QString &file)
{
    line->setText(file);
}

void KeyFileEdit::pick()
{
    // Keys live in ~/.ssh, which a chooser hides as a dot folder: it opens there, or beside the chosen key.
    const QString current = file();
    const QString ssh = QDir::homePath() + QStringLiteral("/.ssh");
    const QString start = !current.isEmpty() && isFile(current) ? QFileInfo(current).absolutePath()
                          : isDir(ssh)                          ? ssh
                                                                : QDir::homePath();
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("选择私钥文件"), start,
                                                        QStringLiteral("所有文件(*)"));
    // A cancelled chooser returns an empty string, and the line then keeps what it had.
    if (!chosen.isEmpty())
        line->setText(chosen);
}
