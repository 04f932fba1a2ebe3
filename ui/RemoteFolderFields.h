#pragma once
#include "remote/SftpUrl.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <optional>

class ConnectionCheck;
class KeyFileEdit;
class QLineEdit;
class QSpinBox;

// The fields of a copy folder on another machine, reached over SFTP: host, port (22 at first), user,
// the folder's path on the server, the key file, and 测试连接.
class RemoteFolderFields : public QWidget
{
    Q_OBJECT

public:
    explicit RemoteFolderFields(QWidget *parent = nullptr);

    // The folder the fields name; nothing, with *why the user's sentence, when they are empty or
    // malformed: no host or user, a path that is not absolute or holds "." or "..", characters an
    // sftp address cannot carry.
    std::optional<remote::SftpUrl> url(QString *why) const;
    // A folder's path on the server as the user typed it, its trailing slashes dropped; nothing, with
    // *why the user's sentence, when it is not absolute or holds "." or "..".
    static std::optional<QByteArray> serverPath(QString text, QString *why);
    // The key file; empty: the SSH agent.
    QString identity() const;
    // The 测试连接 of these fields, for a check of them before they are used.
    ConnectionCheck *check() const { return connectionCheck; }

private:
    void test();

    QLineEdit *host;
    QSpinBox *port;
    QLineEdit *user;
    QLineEdit *path;
    KeyFileEdit *key;
    ConnectionCheck *connectionCheck;
};
