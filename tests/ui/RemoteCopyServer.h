#pragma once
// The window tests' sshd: a server of the test's own with a folder "copy" on its side.
#include "support/SshServer.h"

#include <QDir>
#include <QTest>

// Declares server, started, with its folder "copy" made; skips the test where no sshd can run.
#define START_SERVER_WITH_COPY_FOLDER(server)                                                                       \
    SshServer server;                                                                                              \
    if (QString why; !server.start(&why))                                                                          \
        QSKIP(qPrintable(why));                                                                                    \
    QVERIFY(QDir().mkpath(server.remoteFolder() + QStringLiteral("/copy")))
