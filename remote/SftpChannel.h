#pragma once
#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class QObject;
class QSocketNotifier;
class QThread;
class QTimer;

namespace remote {

// An answer of the server to one request: its type and its body after the request id. Type 0: none
// came, the connection was cut.
struct Answer {
    quint8 type = 0;
    QByteArray body;
};

// The SFTP channel of one SSH session, served by one thread of its own: libssh sessions are not
// thread-safe, so only that thread touches the session after the hand-over. Requests from any thread
// are numbered, queued and sent by it; answers are routed to their requests by id, so that many
// requests are in flight at once. A request that waits longer than kAnswerTimeoutMs while the
// server sends nothing at all cuts the connection, and a cut fails every waiting and later request.
class SftpChannel
{
public:
    static constexpr int kAnswerTimeoutMs = 10000;
    // What may be in flight at once, in bytes of file data (written, or asked to be read): below the
    // windows of both sides of the SSH channel, so that neither side ever stops reading the other.
    static constexpr qint64 kBytesInFlight = 1024 * 1024;

    // Takes over session and channel (connected, authenticated, SFTP version agreed, nothing more
    // asked) and starts the thread; the destructor ends the channel and the session.
    SftpChannel(ssh_session session, ssh_channel channel);
    ~SftpChannel();
    SftpChannel(const SftpChannel &) = delete;
    SftpChannel &operator=(const SftpChannel &) = delete;

    // Sends a request and waits for its answer; false (answer of type 0) when the connection is cut.
    bool call(quint8 type, const QByteArray &body, Answer &answer);
    // A request: its type, its body after the id, and its bytes of file data (as post counts them).
    struct Request {
        quint8 type = 0;
        QByteArray body;
        qint64 bytes = 0;
    };
    // Sends requests back to back and waits for all their answers, in the order of requests; false
    // (the missing answers of type 0) when the connection is cut.
    bool callAll(const std::vector<Request> &requests, std::vector<Answer> &answers);
    // Sends a request without waiting for its answer: done runs on the channel's thread with the answer
    // (type 0 when cut). bytes counts against kBytesInFlight until then: post waits for room first.
    // false, and done never runs, when the connection is cut.
    bool post(quint8 type, const QByteArray &body, qint64 bytes, std::function<void(const Answer &)> done);
    // As post, but never waits for room: for a request that an answer leads to, sent from a done on
    // the channel's thread, where waiting would hold back the very answers that free the room. Its
    // bytes count all the same; the caller reserved them with the request that began the exchange.
    bool postFollowing(quint8 type, const QByteArray &body, qint64 bytes, std::function<void(const Answer &)> done);

    // Bytes of file data in flight now (see post).
    qint64 dataInFlight() const;
    bool isCut() const { return cut.load(); }
    // Why the connection was cut, in the library's or our words.
    QString cutText() const;

private:
    struct Pending {
        std::function<void(const Answer &)> done;
        qint64 bytes = 0;
    };
    bool queue(quint8 type, const QByteArray &body, qint64 bytes, std::function<void(const Answer &)> done,
               bool waitForRoom);
    void serve();                       // on the thread: sends what is queued, reads what came
    bool sendQueued();
    bool readAnswers();
    void route(quint32 id, quint8 type, QByteArray body);
    void checkSilence();
    bool waitsForServer();              // a request unanswered, or bytes the window held back
    void breakOff(const QString &why);  // on the thread
    void tearDown();                    // on the thread

    ssh_session session;
    ssh_channel channel;
    QThread *thread = nullptr;
    QObject *pump = nullptr; // lives on thread: the socket notifier, the timer
    QSocketNotifier *readable = nullptr; // thread only
    QTimer *tick = nullptr;              // thread only: runs while anything waits for the server

    mutable std::mutex mutex;
    std::condition_variable roomFreed;
    int roomWaiters = 0; // posts waiting for room: the only ones an answer needs to wake
    quint32 nextId = 1;
    QByteArray queued;      // packets not yet given to libssh
    QByteArray unsent;      // given but not taken (the server's window was full); thread only
    QByteArray incoming;    // thread only
    std::unordered_map<quint32, Pending> pending;
    qint64 bytesInFlight = 0;
    qint64 lastHeardMs = 0; // the server's last byte, or the first request after a silence
    QString why;
    std::atomic<bool> cut{false};
    std::atomic<bool> servePosted{false};
};

} // namespace remote
