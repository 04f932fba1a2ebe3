#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

// The running instance's private channel for a second start: a local socket in the user's own runtime
// folder (beside the single-instance lock), which only that user can reach.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit InstanceChannel(QObject *parent = nullptr);

    // Serves path; called by the holder of the single-instance lock only, so a socket file left by a
    // killed instance is removed first. False when the socket cannot be made.
    bool listen(const QString &path);

signals:
    // A second start asked for the window.
    void showRequested();

private:
    QLocalServer *server;
};

// A second start's request: asks the instance serving path to show its window and waits up to
// timeoutMs for its answer. False when no instance answered.
bool askToShow(const QString &path, int timeoutMs = 3000);
