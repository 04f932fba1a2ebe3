#pragma once
#include "remote/SftpConnection.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// An OpenSSH server of the test's own on a free loopback port: host key, client key, authorized_keys
// and sshd_config in a temporary folder, SFTP served by internal-sftp, logins by key only, as the
// user the test runs as. What the server writes is read back in its folder (remoteFolder()), since the
// server's side runs as that same user on this machine.
class SshServer
{
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer &) = delete;
    SshServer &operator=(const SshServer &) = delete;

    // Starts sshd and waits until it listens; false with *why when it cannot run here (no sshd, no
    // privilege-separation folder without root): the caller skips.
    bool start(QString *why = nullptr);
    // Ends the server and every connection it serves (SIGTERM, then SIGKILL).
    void stop();
    // Stops (SIGSTOP) the server and every connection it serves, or lets them go on (SIGCONT).
    void pause();
    void resume();
    // Stops and starts again on the same port, with the same host key or a new one.
    bool restart(bool newHostKey = false);

    int port() const { return serverPort; }
    // The folder below which the tests' remote folders lie, on the server's side.
    QString remoteFolder() const;
    // sftp://USER@127.0.0.1:PORT/<remoteFolder>/relative (relative may be empty).
    remote::SftpUrl url(const QString &relative = QString()) const;
    // The client's private key (no passphrase), authorized on the server.
    QString identityFile() const;
    // A further key pair in the temporary folder, with passphrase (empty: none), authorized or not.
    QString makeKey(const QString &name, const QString &passphrase, bool authorize);
    // The host key's fingerprint as ssh-keygen -lf prints it ("SHA256:...").
    QString hostKeyFingerprint() const;
    // The known_hosts line of the host key for [127.0.0.1]:PORT.
    QByteArray knownHostsLine() const;
    // Writes home/.ssh/known_hosts with the host key (the folder made as needed).
    bool trustIn(const QString &home) const;

private:
    bool makeHostKey();
    bool writeConfig();
    bool launch(QString *why);
    QList<qint64> processes() const; // the server and the processes of its connections

    QTemporaryDir dir;
    QString user;
    int serverPort = 0;
    std::unique_ptr<QProcess> sshd;
};

// An ssh-agent of the test's own holding the given keys, named by SSH_AUTH_SOCK while it lives (the
// variable's earlier value comes back afterwards).
class SshAgent
{
public:
    explicit SshAgent(const QString &socketFolder);
    ~SshAgent();
    bool isRunning() const { return running; }
    bool add(const QString &keyFile);

private:
    QString socket;
    QProcess agent;
    QByteArray previous;
    bool hadPrevious = false;
    bool running = false;
};
