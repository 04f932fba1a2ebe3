/*
 * Carries numbered request packets over one SSH channel and matches the server's answers to them.
 * Callers on other threads append a packet to a shared buffer and register a callback under the
 * mutex, then wake the channel's thread through a queued call to serve. That thread alone writes,
 * reads, cuts the buffered bytes into packets and runs the callbacks, always with the mutex
 * released. A blocking call is built on the same path, with callbacks that fill a shared record.
 * Any failure ends in breakOff, which makes the cut permanent and answers whatever is still
 * pending with type 0.
 */
#include "remote/SftpChannel.h"

#include "remote/SftpWire.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <chrono>

namespace remote {

namespace {

// The steady clock is unaffected by changes to the system time, so such a change cannot look like
// a silence.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// How often the thread looks for silence (and retries what the server's window held back).
constexpr int kTickMs = 200;

} // namespace

// The start-up work is queued to pump before anyone else can post, so it runs ahead of every later
// serve. It ends with a serve of its own because bytes libssh took off the socket before the
// hand-over would not trigger the notifier.
SftpChannel::SftpChannel(ssh_session s, ssh_channel c) : session(s), channel(c)
{
    thread = new QThread;
    thread->setObjectName(QStringLiteral("sftp"));
    pump = new QObject;
    pump->moveToThread(thread);
    thread->start();
    QMetaObject::invokeMethod(pump, [this] {
        // The thread never blocks in libssh: writes go as far as the server's window lets them, the
        // rest waits for its next window adjustment (which arrives as something to read).
        ssh_set_blocking(session, 0);
        readable = new QSocketNotifier(qintptr(ssh_get_fd(session)), QSocketNotifier::Read, pump);
        QObject::connect(readable, &QSocketNotifier::activated, pump, [this] { serve(); });
        tick = new QTimer(pump);
        tick->setInterval(kTickMs);
        QObject::connect(tick, &QTimer::timeout, pump, [this] { checkSilence(); });
        serve();
    }, Qt::QueuedConnection);
}

// Must not run on the channel's thread, for instance from a done: the blocking call would wait for
// the very thread it stands on. pump is deleted only after its thread has ended.
SftpChannel::~SftpChannel()
{
    QMetaObject::invokeMethod(pump, [this] { tearDown(); }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete pump;
    delete thread;
}

void SftpChannel::tearDown()
{
    qDeleteAll(pump->children());
    // breakOff, called further down, tests this pointer before it touches the notifier.
    readable = nullptr;
    tick = nullptr;
    if (!cut.exchange(true)) {
        ssh_channel_send_eof(channel);
        ssh_channel_close(channel);
    }
    breakOff(QStringLiteral("连接已关闭"));
    ssh_channel_free(channel);
    ssh_disconnect(session);
    ssh_free(session);
}

bool SftpChannel::call(quint8 type, const QByteArray &body, Answer &answer)
{
    std::vector<Answer> answers;
    const bool ok = callAll({{type, body, 0}}, answers);
    answer = answers.front();
    return ok;
}

// Not to be called from a done: the wait would block the thread that delivers the answers. An
// empty list returns true at once.
bool SftpChannel::callAll(const std::vector<Request> &requests, std::vector<Answer> &answers)
{
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        size_t open = 0;
        std::vector<Answer> answers;
    };
    // Shared with the callbacks, since an answer that comes after the timed wait has given up
    // still writes here when the caller's stack frame is gone.
    auto wait = std::make_shared<Wait>();
    wait->answers.resize(requests.size());
    answers.assign(requests.size(), Answer());
    for (size_t i = 0; i < requests.size(); ++i) {
        {
            // Counted before posting, because the answer may arrive before post returns.
            std::lock_guard<std::mutex> lock(wait->m);
            ++wait->open;
        }
        // The caller is woken once, by its last answer.
        const bool posted = post(requests[i].type, requests[i].body, requests[i].bytes, [wait, i](const Answer &a) {
            std::lock_guard<std::mutex> lock(wait->m);
            wait->answers[i] = a;
            if (--wait->open == 0)
                wait->cv.notify_one();
        });
        // A refused post never runs its callback, so its count is taken back here. A cut is final,
        // so the remaining requests are not tried and keep type 0.
        if (!posted) {
            std::lock_guard<std::mutex> lock(wait->m);
            --wait->open;
            break;
        }
    }
    std::unique_lock<std::mutex> lock(wait->m);
    // The thread answers or cuts within kAnswerTimeoutMs of silence; the bound here only guards
    // against a thread that stopped serving.
    if (!wait->cv.wait_for(lock, std::chrono::milliseconds(3 * kAnswerTimeoutMs), [&] { return wait->open == 0; }))
        return false;
    answers = wait->answers;
    for (const Answer &a : answers)
        if (a.type == 0)
            return false;
    return true;
}

bool SftpChannel::post(quint8 type, const QByteArray &body, qint64 bytes, std::function<void(const Answer &)> done)
{
    return queue(type, body, bytes, std::move(done), true);
}

bool SftpChannel::postFollowing(quint8 type, const QByteArray &body, qint64 bytes,
                                std::function<void(const Answer &)> done)
{
    return queue(type, body, bytes, std::move(done), false);
}

bool SftpChannel::queue(quint8 type, const QByteArray &body, qint64 bytes, std::function<void(const Answer &)> done,
                        bool waitForRoom)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        // With 900000 bytes in flight, a request of 200000 would pass the limit of 1048576 and
        // waits until 524288 or fewer remain. With nothing in flight a request goes out whatever
        // its size, or one larger than the limit would wait forever.
        if (waitForRoom && !cut.load() && bytesInFlight > 0 && bytesInFlight + bytes > kBytesInFlight) {
            // Woken once half the room is free, not at every answer.
            ++roomWaiters;
            roomFreed.wait(lock, [&] { return cut.load() || bytesInFlight <= kBytesInFlight / 2; });
            --roomWaiters;
        }
        // Tested under the mutex: breakOff sets cut before it takes the mutex to empty pending, so
        // a request is either refused here or registered in time to be failed there.
        if (cut.load())
            return false;
        const quint32 id = nextId++;
        wire::Writer head;
        // The length leaves out its own four bytes but counts type and id: a body of 10 bytes
        // gives 15, and 19 bytes on the wire.
        head.u32(quint32(body.size() + 5)).u8(type).u32(id);
        queued += head.bytes();
        queued += body;
        // Idle time is no silence: the count starts anew when nothing else was waiting.
        if (pending.empty())
            lastHeardMs = nowMs();
        pending.emplace(id, Pending{std::move(done), bytes});
        bytesInFlight += bytes;
    }
    // One queued serve covers all requests added before it runs.
    if (!servePosted.exchange(true))
        QMetaObject::invokeMethod(pump, [this] { serve(); }, Qt::QueuedConnection);
    return true;
}

qint64 SftpChannel::dataInFlight() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bytesInFlight;
}

QString SftpChannel::cutText() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return why;
}

void SftpChannel::serve()
{
    // Cleared before the queue is emptied, so a request added from now on posts a new serve rather
    // than being left behind.
    servePosted.store(false);
    // Reading may open the server's window again, and sending may bring answers: a few rounds while
    // either moves.
    for (int round = 0; round < 4 && !cut.load(); ++round) {
        const qsizetype before = unsent.size() + incoming.size();
        if (!sendQueued() || !readAnswers())
            return;
        if (unsent.isEmpty() || unsent.size() + incoming.size() == before)
            break;
    }
    // The timer looks for silence while anything waits for the server, and sleeps otherwise.
    if (tick && !tick->isActive() && !cut.load() && waitsForServer())
        tick->start();
}

bool SftpChannel::waitsForServer()
{
    std::lock_guard<std::mutex> lock(mutex);
    return !pending.empty() || !unsent.isEmpty();
}

bool SftpChannel::sendQueued()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        unsent += queued;
        queued.clear();
    }
    qsizetype sent = 0;
    while (sent < unsent.size()) {
        const int n = ssh_channel_write(channel, unsent.constData() + sent, uint32_t(qMin<qsizetype>(unsent.size() - sent, 256 * 1024)));
        if (n == SSH_ERROR) {
            breakOff(QString::fromUtf8(ssh_get_error(session)));
            return false;
        }
        // Nothing taken for now; the rest stays in unsent, ahead of later packets, so a packet cut
        // in the middle continues where it stopped.
        if (n <= 0)
            break;
        sent += n;
    }
    unsent.remove(0, sent);
    return true;
}

bool SftpChannel::readAnswers()
{
    char buffer[64 * 1024];
    for (;;) {
        const int available = ssh_channel_poll(channel, 0);
        if (available == SSH_ERROR) {
            breakOff(QString::fromUtf8(ssh_get_error(session)));
            return false;
        }
        if (available == SSH_EOF) {
            breakOff(QStringLiteral("服务器关闭了连接"));
            return false;
        }
        if (available <= 0)
            break;
        const int n = ssh_channel_read_nonblocking(channel, buffer, uint32_t(qMin<int>(available, sizeof buffer)), 0);
        if (n == SSH_ERROR) {
            breakOff(QString::fromUtf8(ssh_get_error(session)));
            return false;
        }
        if (n <= 0)
            break;
        incoming.append(buffer, n);
        // Any byte counts as a sign of life, even part of a packet.
        std::lock_guard<std::mutex> lock(mutex);
        lastHeardMs = nowMs();
    }
    // What the server writes to its error stream is dropped, read all the same: left in libssh's
    // buffer it would use up the channel's window.
    while (ssh_channel_poll(channel, 1) > 0 && ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1) > 0) {
    }
    qsizetype at = 0;
    while (incoming.size() - at >= 4 && !cut.load()) {
        const quint32 length = qFromBigEndian<quint32>(incoming.constData() + at);
        // Type and id alone take 5 bytes. Past a bad length the next packet's start cannot be
        // found, so the connection ends.
        if (length < 5 || length > wire::kMaxPacket) {
            breakOff(QStringLiteral("服务器发来了无法识别的数据"));
            return false;
        }
        // The packet is incomplete; its bytes stay in incoming until more arrive.
        if (quint64(incoming.size() - at - 4) < length)
            break;
        const quint8 type = quint8(incoming[at + 4]);
        const quint32 id = qFromBigEndian<quint32>(incoming.constData() + at + 5);
        QByteArray body = incoming.mid(at + 9, length - 5);
        // A length of 9 means a body of 4 bytes and a step of 13.
        at += 4 + qsizetype(length);
        route(id, type, std::move(body));
    }
    incoming.remove(0, at);
    return !cut.load();
}

void SftpChannel::route(quint32 id, quint8 type, QByteArray body)
{
    Pending p;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = pending.find(id);
        if (it == pending.end())
            return; // an answer to nothing we asked: ignored
        p = std::move(it->second);
        pending.erase(it);
        bytesInFlight -= p.bytes;
        wake = p.bytes > 0 && roomWaiters > 0 && bytesInFlight <= kBytesInFlight / 2;
    }
    if (wake)
        roomFreed.notify_all();
    // Runs without the mutex, since done may call postFollowing, which takes it.
    p.done(Answer{type, std::move(body)});
}

// Serves first, so that bytes already arrived are counted before the silence is measured.
void SftpChannel::checkSilence()
{
    serve();
    if (cut.load() || !waitsForServer()) {
        tick->stop();
        return;
    }
    bool silent = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        silent = !pending.empty() && nowMs() - lastHeardMs > kAnswerTimeoutMs;
    }
    if (silent)
        breakOff(QStringLiteral("服务器 %1 秒内没有回应").arg(kAnswerTimeoutMs / 1000));
}

// May run twice, as when tearDown follows a cut: the first reason is kept and the second pass
// finds nothing pending.
void SftpChannel::breakOff(const QString &reason)
{
    cut.store(true);
    // libssh closes the socket of a broken session: it is not watched any longer.
    if (readable)
        readable->setEnabled(false);
    std::unordered_map<quint32, Pending> failed;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (why.isEmpty())
            why = reason;
        // Moved out under the mutex and answered after it is released, so each callback runs once
        // and may post again, which is then refused.
        failed.swap(pending);
        queued.clear();
        bytesInFlight = 0;
    }
    roomFreed.notify_all();
    for (auto &entry : failed)
        entry.second.done(Answer());
}

} // namespace remote
