#pragma once
#include "remote/SftpConnection.h"

#include <QString>

namespace remote {

// A failure and the server's or the library's text of it.
struct Failed {
    RemoteFailure failure = RemoteFailure::None;
    QString text;
};

// Leaves failed for SftpConnection::failure() and failureText() of the calling thread; false, so that
// a failing call can end in return noteFailure(...).
bool noteFailure(const Failed &failed);

// The user's sentence of a failure on the connection to where ("user@host:port"), with the detail
// (the fingerprint of a host key, the library's text, a path) when there is one.
QString failureSentence(RemoteFailure failure, const QString &where, const QString &detail);

} // namespace remote
