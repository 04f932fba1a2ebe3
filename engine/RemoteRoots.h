#pragma once
#include "platform/FileSystem.h"
#include "store/TaskSetting.h"

#include <QString>

#include <memory>
#include <mutex>

namespace remote {
class ServerLink;
}

// The server a pass (a restore, a verify) reaches a task's folders on when they are sftp:// texts: one
// connection, made when a folder there is first opened and shared by every thread of the pass, made
// again once when it is cut. A task keeps its copy and version folders on one server: a text naming
// another server is refused.
class RemoteRoots
{
public:
    explicit RemoteRoots(const TaskSetting::Remote &setting);
    ~RemoteRoots();
    RemoteRoots(const RemoteRoots &) = delete;
    RemoteRoots &operator=(const RemoteRoots &) = delete;

    // The folder the sftp text names (a link there followed). Not open when the text is malformed,
    // the server cannot be reached or refuses (*why: the connection's sentence, or empty when the link
    // stands but no folder is there: fs::lastFailure tells), or names another server than the first.
    fs::Dir open(const QString &text, QString *why = nullptr);
    // The link was made and is lost now (cut, and not made again): *why gets what the connection
    // said. A link found cut is made again first, once per pass.
    bool lost(QString *why = nullptr);

private:
    const TaskSetting::Remote setting;
    std::mutex lock;
    std::shared_ptr<remote::ServerLink> link;
    QString refused; // the first connection's sentence: the pass does not ask again
};

// Whether text names a folder that a pass can take as a copy or version folder: an absolute local
// path (isUsableRoot) or a well-formed sftp:// text.
bool isUsableCopyRoot(const QString &text);
