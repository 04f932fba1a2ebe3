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

} // namespace remote
