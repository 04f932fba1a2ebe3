/*
 * Carries a one-line request and its one-line answer between two processes over a local socket.
 * The listening side works by signals and needs a running event loop; askToShow blocks in waits
 * and needs none. Both sides use the same two constants.
 */
#include "app/InstanceChannel.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {
// The line break is part of the message: both sides wait for canReadLine().
const QByteArray request = "show\n";
const QByteArray answer = "shown\n";
} // namespace

InstanceChannel::InstanceChannel(QObject *parent) : QObject(parent), server(new QLocalServer(this))
{
    // Must be set before listen(), which applies it when the socket is made.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer]() {
                // A partial line stays buffered until a later readyRead completes it.
                if (!peer->canReadLine())
                    return;
                // Anything but the one request is not answered.
                if (peer->readLine(64) == request) {
                    emit showRequested();
                    peer->write(answer);
                    peer->flush();
                }
                peer->disconnectFromServer();
            });
        }
    });
}

bool InstanceChannel::listen(const QString &path)
{
    QLocalServer::removeServer(path);
    return server->listen(path);
}

bool askToShow(const QString &path, int timeoutMs)
{
    // timeoutMs limits each wait by itself, not their sum.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readLine(64) == answer;
}
