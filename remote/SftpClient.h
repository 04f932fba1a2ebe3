#pragma once
#include "remote/RemoteFailures.h"
#include "remote/SftpChannel.h"
#include "remote/SftpConnection.h"
#include "remote/SftpWire.h"

#include <QHash>
#include <QSet>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace remote {

// The calls of SftpConnection as SFTP version 3 requests on one channel.
class SftpClient : public SftpConnection
{
public:
    SftpClient(ssh_session session, ssh_channel channel, QSet<QByteArray> extensions);

    bool stat(const QByteArray &path, bool followLink, RemoteStatus &out) override;
    bool listFolder(const QByteArray &path,
                    const std::function<void(const QByteArray &name, const RemoteStatus &status)> &visit) override;
    FileId openForReading(const QByteArray &path) override;
    FileId createFile(const QByteArray &path, quint32 mode) override;
    bool read(FileId file, qint64 offset, qint64 size, QByteArray &out) override;
    bool write(FileId file, qint64 offset, const QByteArray &data) override;
    bool closeFile(FileId file) override;
    bool rename(const QByteArray &from, const QByteArray &to, bool replace) override;
    bool hardLink(const QByteArray &from, const QByteArray &to) override;
    bool makeFolder(const QByteArray &path, quint32 mode) override;
    bool removeFolder(const QByteArray &path) override;
    bool removeFile(const QByteArray &path) override;
    bool setTimes(const QByteArray &path, qint64 accessedSecs, qint64 modifiedSecs) override;
    bool setMode(const QByteArray &path, quint32 mode) override;
    QByteArray readLink(const QByteArray &path) override;
    bool makeLink(const QByteArray &target, const QByteArray &path) override;
    bool hasHardLinks() const override;
    bool isCut() const override;

private:
    // An open file: its handle and what its queued writes came to.
    struct OpenFile {
        QByteArray handle;
        std::mutex mutex;
        std::condition_variable settled;
        qint64 bytesInFlight = 0;
        Failed firstFailure; // of a write
        quint32 firstCode = 0; // its status code
    };
    std::shared_ptr<OpenFile> fileOf(FileId file);
    FileId open(const QByteArray &path, quint32 flags, const wire::Attributes &attributes);
    // Sends a request and takes its answer; false with the failure noted when there is none or it
    // is a failing status.
    bool ask(quint8 type, const QByteArray &body, Answer &answer);
    // A request whose answer is a status.
    bool askDone(quint8 type, const QByteArray &body);
    bool extended(const QByteArray &name, const QByteArray &arguments);
    Failed cutFailure() const;
    bool noSpaceLeft(const QByteArray &handle);

    SftpChannel channel;
    const QSet<QByteArray> extensions;
    std::mutex filesMutex;
    QHash<FileId, std::shared_ptr<OpenFile>> files;
    FileId nextFile = 1;
};

} // namespace remote
