#pragma once
#include "common/Language.h"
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

// failureSentence in language: the same sentence for Chinese, its English for English.
QString failureSentence(RemoteFailure failure, const SftpUrl &url, const QString &detail, Language language);

// sentence in language when it is the last one failureSentence made in Chinese on the calling thread
// (what probe and acceptHostKey give back); any other text as it is.
QString sentenceIn(const QString &sentence, Language language);

} // namespace remote
