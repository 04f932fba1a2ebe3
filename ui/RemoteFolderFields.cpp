/*
 * Builds the input fields for an SFTP folder and turns what was typed into a checked SftpUrl. url
 * is the gate: it cleans the host and user, has serverPath check the path, then writes the address
 * as text and parses it back to see that nothing was lost. The test button goes through the same
 * url, so it refuses the same input. The first problem found is the one reported, as a sentence in
 * *why; the key file is not part of the address and is read separately by identity.
 */
#include "ui/RemoteFolderFields.h"

#include "ui/ConnectionCheck.h"
#include "ui/KeyFileEdit.h"
#include "ui/Message.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

// The caption becomes the accessible name because the visible caption is a separate label that is
// not tied to the line edit.
QLineEdit *field(QWidget *parent, const char *name, const QString &caption, const QString &example)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(QLatin1String(name));
    line->setAccessibleName(caption);
    line->setPlaceholderText(example);
    line->setMinimumHeight(26);
    return line;
}

} // namespace

RemoteFolderFields::RemoteFolderFields(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("remoteFields"));
    host = field(this, "remoteHostLine", QStringLiteral("远程主机"), QStringLiteral("服务器的名称或地址"));
    user = field(this, "remoteUserLine", QStringLiteral("用户名"), QStringLiteral("登录服务器的用户"));
    path = field(this, "remotePathLine", QStringLiteral("远程路径"), QStringLiteral("服务器上的文件夹，例如 /srv/backup"));
    port = new QSpinBox(this);
    port->setObjectName(QStringLiteral("remotePortSpin"));
    port->setAccessibleName(QStringLiteral("端口"));
    // Port 0 cannot be entered, so url has no need to check the port. 22 is the standard SSH port,
    // which SFTP uses.
    port->setRange(1, 65535);
    port->setValue(22);
    port->setMinimumHeight(26);
    key = new KeyFileEdit(this);
    auto *testButton = new QPushButton(QStringLiteral("测试连接"), this);
    testButton->setObjectName(QStringLiteral("remoteTestBtn"));
    // Buttons inside a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then start a connection test.
    testButton->setAutoDefault(false);
    testButton->setMinimumHeight(28);
    connectionCheck = new ConnectionCheck(testButton);
    connect(testButton, &QPushButton::clicked, this, &RemoteFolderFields::test);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto caption = [this](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    auto *hostRow = new QHBoxLayout;
    // The stretch of 1 gives spare width to the host line; the port keeps its own size.
    hostRow->addWidget(host, 1);
    hostRow->addWidget(new QLabel(QStringLiteral("端口"), this));
    hostRow->addWidget(port);
    grid->addWidget(caption(QStringLiteral("远程主机")), 0, 0);
    grid->addLayout(hostRow, 0, 1);
    grid->addWidget(caption(QStringLiteral("用户名")), 1, 0);
    grid->addWidget(user, 1, 1);
    grid->addWidget(caption(QStringLiteral("远程路径")), 2, 0);
    grid->addWidget(path, 2, 1);
    grid->addWidget(caption(QStringLiteral("密钥文件")), 3, 0);
    grid->addWidget(key, 3, 1);
    grid->addWidget(testButton, 4, 1, Qt::AlignLeft);
    grid->setColumnMinimumWidth(0, 100);
}

// why must not be null, and it is written only on failure. Empty text fails too, since it does not
// start with a slash.
std::optional<QByteArray> RemoteFolderFields::serverPath(QString text, QString *why)
{
    // "/srv/backup//" becomes "/srv/backup". The size test keeps the root: "/" stays "/" instead
    // of becoming empty.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    // Whole parts are compared, so "/a/../b" is refused while "/a..b" passes.
    const QStringList parts = text.split(QLatin1Char('/'));
    if (!text.startsWith(QLatin1Char('/')))
        *why = QStringLiteral("远程路径须是以 / 开头的完整路径");
    else if (parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        *why = QStringLiteral("远程路径不能含有 . 或 .. 目录");
    else
        return text.toUtf8();
    return std::nullopt;
}

// why must not be null; it is left untouched when an address is returned.
std::optional<remote::SftpUrl> RemoteFolderFields::url(QString *why) const
{
    remote::SftpUrl u;
    u.host = host->text().trimmed();
    // An IPv6 address may come as it stands in an address, in brackets.
    if (u.host.startsWith(QLatin1Char('[')) && u.host.endsWith(QLatin1Char(']')))
        u.host = u.host.mid(1, u.host.size() - 2);
    u.user = user->text().trimmed();
    u.port = port->value();
    // Tested after the brackets are removed, so "[]" counts as an empty host as well.
    if (u.host.isEmpty()) {
        *why = QStringLiteral("请填写远程主机");
        return std::nullopt;
    }
    if (u.user.isEmpty()) {
        *why = QStringLiteral("请填写登录远程主机的用户名");
        return std::nullopt;
    }
    // The path goes in as typed, without the trimming that host and user get, so spaces at its
    // ends are kept. serverPath has already set *why when it gives nothing.
    const std::optional<QByteArray> folder = serverPath(path->text(), why);
    if (!folder)
        return std::nullopt;
    u.path = *folder;
    // What the address cannot carry ("/" in the host, control characters) does not read back; a user
    // with ":" would read as one with a password, one with "@" as a host.
    const std::optional<remote::SftpUrl> back = remote::parseSftpUrl(remote::sftpUrlText(u));
    if (back && *back == u && !u.user.contains(QLatin1Char(':')) && !u.user.contains(QLatin1Char('@')))
        return u;
    *why = QStringLiteral("远程主机、用户名或路径中含有不能使用的字符");
    return std::nullopt;
}

QString RemoteFolderFields::identity() const
{
    return key->file();
}

// The check runs on the values the fields hold at the click; with bad input only the message
// appears and no connection is tried.
void RemoteFolderFields::test()
{
    QString why;
    const std::optional<remote::SftpUrl> target = url(&why);
    if (!target) {
        showMessage(QStringLiteral("温馨提示"), why, QStringLiteral("information"));
        return;
    }
    connectionCheck->start(*target, remote::SftpAccess{identity()}, true);
}
