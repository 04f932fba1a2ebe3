#pragma once
#include "remote/RemoteFailures.h"
#include "remote/SftpChannel.h"
#include "remote/SftpConnection.h"
#include "remote/SftpWire.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace remote {

// The calls of SftpConnection as SFTP version 3 requests on a few channels of the same server, each
// on an SSH session and a thread of its own (lanes): one session's encryption and one server process
// would otherwise bound the link. Files are opened on the lanes but the first in turn, and an open
// file or folder stays on the lane that opened it, whose session its handle belongs to. Every other
// call goes to the lane with the least file data in flight (the first, while files are written), so
// that a folder made or listed does not wait behind a megabyte of other files' writes; each call waits
// for its answer, so a thread's calls stay in order. A cut of any lane cuts the connection.
class SftpClient : public SftpConnection
{
public:
    // As SftpConnection::open, with laneCount lanes at most (one at least, or nothing).
    static std::shared_ptr<SftpConnection> open(const SftpUrl &url, const SftpAccess &access, HostKey *hostKey,
                                                QString *sentence, int laneCount);
    SftpClient(std::vector<std::unique_ptr<SftpChannel>> lanes, QSet<QByteArray> extensions);

    bool stat(const QByteArray &path, bool followLink, RemoteStatus &out) override;
    bool listFolder(const QByteArray &path,
                    const std::function<void(const QByteArray &name, const RemoteStatus &status)> &visit) override;
    FileId openForReading(const QByteArray &path) override;
    FileId createFile(const QByteArray &path, quint32 mode) override;
    bool read(FileId file, qint64 offset, qint64 size, QByteArray &out) override;
    bool write(FileId file, qint64 offset, const QByteArray &data) override;
    bool closeFile(FileId file, const Closing &given = Closing()) override;
    bool putFile(const QByteArray &temp, const QByteArray &data, const Closing &given, const QByteArray &final,
                 bool replace) override;
    bool rename(const QByteArray &from, const QByteArray &to, bool replace) override;
    bool hardLink(const QByteArray &from, const QByteArray &to) override;
    bool makeFolder(const QByteArray &path, quint32 mode, RemoteStatus *made = nullptr) override;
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
        SftpChannel *lane = nullptr;
        QByteArray path;
        QByteArray handle;
        std::mutex mutex;
        std::condition_variable settled;
        qint64 bytesInFlight = 0;
        int waiters = 0; // a write waiting for room, or the close: the only ones an answer wakes
        Failed firstFailure; // of a write
        quint32 firstCode = 0; // its status code
    };
    std::shared_ptr<OpenFile> fileOf(FileId file);
    FileId open(const QByteArray &path, quint32 flags, const wire::Attributes &attributes);
    SftpChannel &nextLane();  // for a call of a path
    SftpChannel &fileLane();  // for a file to open
    // Sends a request on lane and takes its answer; false with the failure noted when there is none
    // or it is a failing status.
    bool ask(SftpChannel &lane, quint8 type, const QByteArray &body, Answer &answer);
    // Whether an answer that came is one: false with the failure noted when it is a failing status.
    bool judge(const Answer &answer);
    // A request whose answer is a status.
    bool askDone(SftpChannel &lane, quint8 type, const QByteArray &body);
    bool askDone(quint8 type, const QByteArray &body) { return askDone(nextLane(), type, body); }
    bool extended(const QByteArray &name, const QByteArray &arguments);
    Failed cutFailure() const;
    // Whether a write to path on lane that failed with the plain "Failure" failed for want of room.
    bool noSpaceLeft(SftpChannel &lane, const QByteArray &path);

    const std::vector<std::unique_ptr<SftpChannel>> lanes;
    std::atomic<quint32> turn{0};
    std::atomic<quint32> fileTurn{0};
    const QSet<QByteArray> extensions;
    std::mutex filesMutex;
    QHash<FileId, std::shared_ptr<OpenFile>> files;
    FileId nextFile = 1;
};

} // namespace remote
