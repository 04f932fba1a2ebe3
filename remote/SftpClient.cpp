#include "remote/SftpClient.h"

#include "remote/SftpListing.h"
#include "remote/SftpWire.h"

#include <chrono>
#include <future>
#include <limits>

namespace remote {

namespace {

// The data of one read or write request, the size every SFTP server takes.
constexpr qint64 kChunk = 32 * 1024;
// What may be written to one file and not yet answered: several files share the channel's room.
constexpr qint64 kFileBytesInFlight = 512 * 1024;

quint32 statusCode(const Answer &answer)
{
    wire::Reader r(answer.body);
    return r.u32();
}

Failed failureOf(const Answer &answer)
{
    if (answer.type == 0)
        return {RemoteFailure::Cut, QString()};
    if (answer.type != wire::Status)
        return {RemoteFailure::Other, QStringLiteral("服务器的回应无法识别")};
    wire::Reader r(answer.body);
    const quint32 code = r.u32();
    const QString text = QString::fromUtf8(r.string());
    switch (code) {
    case wire::NoSuchFile: return {RemoteFailure::NotFound, text};
    case wire::PermissionDenied: return {RemoteFailure::Permission, text};
    case wire::OpUnsupported: return {RemoteFailure::Unsupported, text};
    case wire::NoConnection:
    case wire::ConnectionLost: return {RemoteFailure::Cut, text};
    default: return {RemoteFailure::Other, text};
    }
}

Failed unexpected()
{
    return {RemoteFailure::Other, QStringLiteral("服务器的回应无法识别")};
}

QByteArray pathBody(const QByteArray &path)
{
    return wire::Writer().string(path).bytes();
}

quint32 secondsOnTheWire(qint64 secs)
{
    // SFTP version 3 carries unsigned 32-bit seconds: a time outside 1970..2106 is set to its nearest end.
    return quint32(qBound<qint64>(0, secs, std::numeric_limits<quint32>::max()));
}

wire::Attributes attributesOf(const SftpConnection::Closing &given)
{
    wire::Attributes attributes;
    if (given.mode) {
        attributes.flags |= wire::HasPermissions;
        attributes.permissions = *given.mode & 07777;
    }
    if (given.times) {
        attributes.flags |= wire::HasTimes;
        attributes.accessed = secondsOnTheWire(given.times->first);
        attributes.modified = secondsOnTheWire(given.times->second);
    }
    return attributes;
}

const QByteArray kPosixRename("posix-rename@openssh.com");

Failed lacking(const QByteArray &extension)
{
    return {RemoteFailure::Unsupported, QStringLiteral("服务器不支持 %1").arg(QString::fromLatin1(extension))};
}

QByteArray openBody(const QByteArray &path, quint32 flags, const wire::Attributes &attributes)
{
    return wire::Writer().string(path).u32(flags).attributes(attributes).bytes();
}

// A new file at path, failing when anything stands there.
QByteArray creating(const QByteArray &path, quint32 mode)
{
    return openBody(path, wire::ForWrite | wire::Creat | wire::Excl, wire::permissionsOnly(mode));
}

bool isOk(const Answer &answer)
{
    return answer.type == wire::Status && statusCode(answer) == wire::Ok;
}

// What a request that should have been answered with status OK came to.
Failed failedBy(const Answer &answer)
{
    return answer.type == wire::Status && statusCode(answer) == wire::Ok ? unexpected() : failureOf(answer);
}

// One putFile on its lane: every step after the first is sent by the answer before it, on the lane's
// thread, which alone touches this but for the outcome.
struct Put {
    struct Outcome {
        Failed failed;            // None: the file has its final name
        quint32 code = wire::Ok;  // the status code of a failed write
    };
    SftpChannel *lane = nullptr;
    QByteArray temp;
    QByteArray data;
    QByteArray final;
    bool replace = false;
    wire::Attributes attributes;
    bool triedAgain = false;
    QByteArray handle;
    bool allSent = false; // the writes and the close
    int unanswered = 0;   // of them
    Failed firstWrite;
    quint32 firstCode = wire::Ok;
    Failed closing;
    std::promise<Outcome> outcome;
};
using PutPtr = std::shared_ptr<Put>;

void opened(const PutPtr &p, const Answer &answer);

void end(const PutPtr &p, const Failed &failed, quint32 code = wire::Ok)
{
    p->outcome.set_value({failed, code});
}

void endCut(const PutPtr &p)
{
    end(p, {RemoteFailure::Cut, QString()});
}

bool sendOpen(const PutPtr &p)
{
    return p->lane->postFollowing(wire::Open, creating(p->temp, 0600), p->data.size(),
                                  [p](const Answer &answer) { opened(p, answer); });
}

void renamed(const PutPtr &p, const Answer &answer)
{
    end(p, isOk(answer) ? Failed() : failedBy(answer));
}

// Once the close and every write are answered: the rename only when all of them came back OK.
void settle(const PutPtr &p)
{
    if (!p->allSent || p->unanswered > 0)
        return;
    if (p->firstWrite.failure != RemoteFailure::None)
        return end(p, p->firstWrite, p->firstCode);
    if (p->closing.failure != RemoteFailure::None)
        return end(p, p->closing);
    const QByteArray names = wire::Writer().string(p->temp).string(p->final).bytes();
    const auto done = [p](const Answer &answer) { renamed(p, answer); };
    // The plain rename of OpenSSH's server refuses an existing target (it links, then unlinks).
    const bool sent = p->replace
        ? p->lane->postFollowing(wire::Extended, wire::Writer().string(kPosixRename).bytes() + names, 0, done)
        : p->lane->postFollowing(wire::Rename, names, 0, done);
    if (!sent)
        endCut(p);
}

void written(const PutPtr &p, const Answer &answer)
{
    --p->unanswered;
    if (!isOk(answer) && p->firstWrite.failure == RemoteFailure::None) {
        p->firstWrite = failedBy(answer);
        p->firstCode = answer.type == wire::Status ? statusCode(answer) : wire::ConnectionLost;
    }
    settle(p);
}

void closed(const PutPtr &p, const Answer &answer)
{
    --p->unanswered;
    if (!isOk(answer))
        p->closing = failedBy(answer);
    settle(p);
}

// The writes, the attributes and the close right behind each other: the server takes a channel's
// requests in order, so the attributes land after the last write.
void writeAll(const PutPtr &p)
{
    bool up = true;
    for (qint64 at = 0; up && at < p->data.size(); at += kChunk) {
        const qint64 n = qMin(kChunk, qint64(p->data.size()) - at);
        const QByteArray body = wire::Writer().string(p->handle).u64(quint64(at)).string(p->data.mid(at, n)).bytes();
        ++p->unanswered;
        up = p->lane->postFollowing(wire::Write, body, n, [p](const Answer &answer) { written(p, answer); });
        if (!up)
            --p->unanswered;
    }
    // Its answer is none of the copy's business: a server's file system may keep no modes.
    if (up && p->attributes.flags)
        up = p->lane->postFollowing(wire::Fsetstat, wire::Writer().string(p->handle).attributes(p->attributes).bytes(), 0,
                                    [](const Answer &) {});
    ++p->unanswered;
    if (!up || !p->lane->postFollowing(wire::Close, pathBody(p->handle), 0, [p](const Answer &answer) { closed(p, answer); })) {
        --p->unanswered;
        if (p->firstWrite.failure == RemoteFailure::None)
            p->firstWrite = {RemoteFailure::Cut, QString()};
    }
    p->allSent = true;
    settle(p);
}

void opened(const PutPtr &p, const Answer &answer)
{
    if (answer.type == wire::Handle) {
        p->handle = wire::Reader(answer.body).string();
        return writeAll(p);
    }
    const Failed failed = failedBy(answer);
    if (failed.failure == RemoteFailure::Cut || p->triedAgain)
        return end(p, failed);
    // A stale temporary file of a pass that was killed stands there: removed, then the create once more.
    p->triedAgain = true;
    const bool sent = p->lane->postFollowing(wire::Remove, pathBody(p->temp), 0, [p](const Answer &removed) {
        if (removed.type == 0 || !sendOpen(p))
            endCut(p);
    });
    if (!sent)
        endCut(p);
}

} // namespace

SftpClient::SftpClient(std::vector<std::unique_ptr<SftpChannel>> channels, QSet<QByteArray> names)
    : lanes(std::move(channels)), extensions(std::move(names))
{
}

SftpChannel &SftpClient::nextLane()
{
    // Among lanes as free of file data, the next in turn: calls spread over all lanes while no file
    // is written.
    const size_t first = turn.fetch_add(1, std::memory_order_relaxed) % lanes.size();
    SftpChannel *best = nullptr;
    qint64 least = 0;
    for (size_t i = 0; i < lanes.size(); ++i) {
        SftpChannel &lane = *lanes[(first + i) % lanes.size()];
        const qint64 data = lane.dataInFlight();
        if (!best || data < least) {
            best = &lane;
            least = data;
        }
        if (data == 0)
            break;
    }
    return *best;
}

SftpChannel &SftpClient::fileLane()
{
    if (lanes.size() == 1)
        return *lanes.front();
    return *lanes[1 + fileTurn.fetch_add(1, std::memory_order_relaxed) % (lanes.size() - 1)];
}

Failed SftpClient::cutFailure() const
{
    for (const auto &lane : lanes)
        if (lane->isCut())
            return {RemoteFailure::Cut, lane->cutText()};
    return {RemoteFailure::Cut, QString()};
}

bool SftpClient::ask(SftpChannel &lane, quint8 type, const QByteArray &body, Answer &answer)
{
    if (isCut() || !lane.call(type, body, answer))
        return noteFailure(cutFailure());
    return judge(answer);
}

bool SftpClient::judge(const Answer &answer)
{
    if (answer.type == wire::Status) {
        const quint32 code = statusCode(answer);
        if (code != wire::Ok && code != wire::Eof) {
            Failed failed = failureOf(answer);
            if (failed.failure == RemoteFailure::Cut)
                failed = cutFailure();
            return noteFailure(failed);
        }
    }
    return true;
}

bool SftpClient::askDone(SftpChannel &lane, quint8 type, const QByteArray &body)
{
    Answer answer;
    if (!ask(lane, type, body, answer))
        return false;
    if (answer.type != wire::Status || statusCode(answer) != wire::Ok)
        return noteFailure(unexpected());
    return true;
}

bool SftpClient::extended(const QByteArray &name, const QByteArray &arguments)
{
    if (!extensions.contains(name))
        return noteFailure(lacking(name));
    return askDone(nextLane(), wire::Extended, wire::Writer().string(name).bytes() + arguments);
}

bool SftpClient::stat(const QByteArray &path, bool followLink, RemoteStatus &out)
{
    Answer answer;
    if (!ask(nextLane(), followLink ? wire::Stat : wire::Lstat, pathBody(path), answer))
        return false;
    wire::Reader r(answer.body);
    if (answer.type != wire::Attrs)
        return noteFailure(unexpected());
    out = r.status();
    return r.ok() || noteFailure(unexpected());
}

bool SftpClient::listFolder(const QByteArray &path,
                            const std::function<void(const QByteArray &name, const RemoteStatus &status)> &visit)
{
    FolderAnswers answers;
    if (isCut() || !listOnLane(nextLane(), path, answers))
        return noteFailure(cutFailure());
    if (!answers.opened && answers.last.type == wire::Status && !judge(answers.last))
        return false;
    if (!answers.opened)
        return noteFailure(unexpected());
    for (const QByteArray &batch : answers.batches) {
        wire::Reader r(batch);
        const quint32 count = r.u32();
        for (quint32 i = 0; i < count && r.ok(); ++i) {
            const QByteArray name = r.string();
            r.string(); // the long name, as ls -l shows it
            const RemoteStatus status = r.status();
            if (r.ok() && name != "." && name != "..")
                visit(name, status);
        }
        if (!r.ok())
            return noteFailure(unexpected());
    }
    // Only the end tells that the listing is whole: a failing status or any other answer is a
    // listing cut off.
    if (!judge(answers.last))
        return false;
    if (answers.last.type != wire::Status || statusCode(answers.last) != wire::Eof)
        return noteFailure(unexpected());
    return true;
}

SftpConnection::FileId SftpClient::open(const QByteArray &path, quint32 flags, const wire::Attributes &attributes)
{
    Answer answer;
    SftpChannel &lane = fileLane();
    if (!ask(lane, wire::Open, openBody(path, flags, attributes), answer))
        return 0;
    if (answer.type != wire::Handle) {
        noteFailure(unexpected());
        return 0;
    }
    auto file = std::make_shared<OpenFile>();
    file->lane = &lane;
    file->path = path;
    file->handle = wire::Reader(answer.body).string();
    std::lock_guard<std::mutex> lock(filesMutex);
    const FileId id = nextFile++;
    files.insert(id, file);
    return id;
}

SftpConnection::FileId SftpClient::openForReading(const QByteArray &path)
{
    return open(path, wire::ForRead, wire::Attributes());
}

SftpConnection::FileId SftpClient::createFile(const QByteArray &path, quint32 mode)
{
    return open(path, wire::ForWrite | wire::Creat | wire::Excl, wire::permissionsOnly(mode));
}

std::shared_ptr<SftpClient::OpenFile> SftpClient::fileOf(FileId file)
{
    std::lock_guard<std::mutex> lock(filesMutex);
    return files.value(file);
}

bool SftpClient::read(FileId file, qint64 offset, qint64 size, QByteArray &out)
{
    out.clear();
    const std::shared_ptr<OpenFile> f = fileOf(file);
    if (!f)
        return noteFailure({RemoteFailure::Other, QStringLiteral("文件未打开")});
    // Every piece is asked for at once; the answers are put together in order.
    const qint64 count = (size + kChunk - 1) / kChunk;
    std::vector<SftpChannel::Request> requests;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 n = qMin(kChunk, size - i * kChunk);
        requests.push_back({wire::Read, wire::Writer().string(f->handle).u64(quint64(offset + i * kChunk)).u32(quint32(n)).bytes(), n});
    }
    std::vector<Answer> answers;
    if (isCut() || !f->lane->callAll(requests, answers))
        return noteFailure(cutFailure());
    for (qint64 i = 0; i < count; ++i) {
        const Answer &answer = answers[size_t(i)];
        if (answer.type == wire::Status && statusCode(answer) == wire::Eof)
            return true;
        if (answer.type != wire::Data)
            return noteFailure(failureOf(answer));
        wire::Reader r(answer.body);
        const QByteArray data = r.string();
        if (!r.ok())
            return noteFailure(unexpected());
        out += data;
        const qint64 asked = qMin(kChunk, size - i * kChunk);
        if (data.size() < asked) {
            // A short piece before the end: the rest is asked for again from where it stopped.
            while (out.size() < size) {
                Answer more;
                const qint64 want = qMin(kChunk, size - out.size());
                if (!ask(*f->lane, wire::Read, wire::Writer().string(f->handle).u64(quint64(offset + out.size())).u32(quint32(want)).bytes(), more))
                    return false;
                if (more.type == wire::Status)
                    return true; // the end
                if (more.type != wire::Data)
                    return noteFailure(unexpected());
                const QByteArray piece = wire::Reader(more.body).string();
                if (piece.isEmpty())
                    return true;
                out += piece;
            }
            return true;
        }
    }
    return true;
}

bool SftpClient::write(FileId file, qint64 offset, const QByteArray &data)
{
    const std::shared_ptr<OpenFile> f = fileOf(file);
    if (!f)
        return noteFailure({RemoteFailure::Other, QStringLiteral("文件未打开")});
    for (qint64 at = 0; at < data.size(); at += kChunk) {
        const qint64 n = qMin(kChunk, qint64(data.size()) - at);
        {
            std::unique_lock<std::mutex> lock(f->mutex);
            if (f->bytesInFlight > 0 && f->bytesInFlight + n > kFileBytesInFlight) {
                // Woken once half the file's room is free, not at every answer.
                ++f->waiters;
                f->settled.wait(lock, [&] { return f->bytesInFlight <= kFileBytesInFlight / 2; });
                --f->waiters;
            }
            if (f->firstFailure.failure != RemoteFailure::None)
                return noteFailure(f->firstFailure.failure == RemoteFailure::Cut ? cutFailure() : f->firstFailure);
            f->bytesInFlight += n;
        }
        const QByteArray body = wire::Writer().string(f->handle).u64(quint64(offset + at)).string(data.mid(at, n)).bytes();
        const bool posted = !isCut() && f->lane->post(wire::Write, body, n, [f, n](const Answer &answer) {
            const bool ok = answer.type == wire::Status && statusCode(answer) == wire::Ok;
            std::lock_guard<std::mutex> lock(f->mutex);
            f->bytesInFlight -= n;
            if (!ok && f->firstFailure.failure == RemoteFailure::None) {
                f->firstFailure = failureOf(answer);
                f->firstCode = answer.type == wire::Status ? statusCode(answer) : wire::ConnectionLost;
            }
            if (f->waiters > 0 && f->bytesInFlight <= kFileBytesInFlight / 2)
                f->settled.notify_all();
        });
        if (!posted) {
            std::lock_guard<std::mutex> lock(f->mutex);
            f->bytesInFlight -= n;
            f->settled.notify_all();
            return noteFailure(cutFailure());
        }
    }
    return true;
}

bool SftpClient::noSpaceLeft(SftpChannel &lane, const QByteArray &path)
{
    // Version 3 has no status of its own for a full disk (the server says only "Failure"): a write
    // that failed so on a file system with less than a piece left for unprivileged users is taken
    // as one. A quota that is used up is not told apart. Asked by path: the file is closed by now.
    static const QByteArray name("statvfs@openssh.com");
    Answer answer;
    if (!extensions.contains(name) || !lane.call(wire::Extended, wire::Writer().string(name).string(path).bytes(), answer)
        || answer.type != wire::ExtendedReply)
        return false;
    wire::Reader r(answer.body);
    r.u64(); // bsize
    const quint64 fragment = r.u64();
    r.u64(); // blocks
    r.u64(); // bfree
    const quint64 available = r.u64();
    return r.ok() && available * fragment < quint64(kChunk);
}

bool SftpClient::closeFile(FileId file, const Closing &given)
{
    std::shared_ptr<OpenFile> f;
    {
        std::lock_guard<std::mutex> lock(filesMutex);
        f = files.take(file);
    }
    if (!f)
        return noteFailure({RemoteFailure::Other, QStringLiteral("文件未打开")});
    // Mode, times and the close go right behind the writes, not after their answers: the server takes
    // a channel's requests in order, so they land after the last write.
    const wire::Attributes attributes = attributesOf(given);
    if (attributes.flags && !isCut())
        f->lane->post(wire::Fsetstat, wire::Writer().string(f->handle).attributes(attributes).bytes(), 0,
                      [](const Answer &) {});
    const bool closed = askDone(*f->lane, wire::Close, pathBody(f->handle));
    const Failed closing{failure(), failureText()};
    Failed first;
    quint32 firstCode = wire::Ok;
    {
        // The writes' answers came before the close's; a cut answered every one of them.
        std::unique_lock<std::mutex> lock(f->mutex);
        ++f->waiters;
        f->settled.wait(lock, [&] { return f->bytesInFlight == 0; });
        --f->waiters;
        first = f->firstFailure;
        firstCode = f->firstCode;
    }
    if (first.failure == RemoteFailure::Cut)
        first = cutFailure();
    if (firstCode == wire::Failure && noSpaceLeft(*f->lane, f->path))
        first.failure = RemoteFailure::NoSpace;
    if (first.failure != RemoteFailure::None)
        return noteFailure(first);
    return closed || noteFailure(closing);
}

bool SftpClient::putFile(const QByteArray &temp, const QByteArray &data, const Closing &given, const QByteArray &final,
                         bool replace)
{
    if (replace && !extensions.contains(kPosixRename))
        return noteFailure(lacking(kPosixRename));
    auto p = std::make_shared<Put>();
    SftpChannel &lane = fileLane();
    p->lane = &lane;
    p->temp = temp;
    p->data = data;
    p->final = final;
    p->replace = replace;
    p->attributes = attributesOf(given);
    std::future<Put::Outcome> outcome = p->outcome.get_future();
    // The open waits for room for all the data, which its writes take over.
    if (isCut() || !lane.post(wire::Open, creating(temp, 0600), data.size(), [p](const Answer &answer) { opened(p, answer); }))
        return noteFailure(cutFailure());
    // The lane answers or cuts within kAnswerTimeoutMs of silence at each step; the bound here only
    // guards against a thread that stopped serving.
    constexpr int kSteps = 5; // the open, its second try after a removal, the writes and close, the rename
    if (outcome.wait_for(std::chrono::milliseconds(kSteps * 3 * SftpChannel::kAnswerTimeoutMs)) != std::future_status::ready)
        return noteFailure(cutFailure());
    Put::Outcome came = outcome.get();
    if (came.failed.failure == RemoteFailure::None)
        return true;
    if (came.failed.failure == RemoteFailure::Cut)
        came.failed = cutFailure();
    if (came.code == wire::Failure && noSpaceLeft(lane, temp))
        came.failed.failure = RemoteFailure::NoSpace;
    return noteFailure(came.failed);
}

bool SftpClient::rename(const QByteArray &from, const QByteArray &to, bool replace)
{
    const QByteArray names = wire::Writer().string(from).string(to).bytes();
    // The plain rename of OpenSSH's server refuses an existing target (it links, then unlinks).
    return replace ? extended(kPosixRename, names) : askDone(wire::Rename, names);
}

bool SftpClient::hardLink(const QByteArray &from, const QByteArray &to)
{
    return extended("hardlink@openssh.com", wire::Writer().string(from).string(to).bytes());
}

bool SftpClient::makeFolder(const QByteArray &path, quint32 mode, RemoteStatus *made)
{
    const QByteArray body = wire::Writer().string(path).attributes(wire::permissionsOnly(mode)).bytes();
    if (!made)
        return askDone(wire::Mkdir, body);
    *made = RemoteStatus();
    // Its status asked for right behind it: the same round trip.
    SftpChannel &lane = nextLane();
    std::vector<Answer> answers;
    if (isCut() || !lane.callAll({{wire::Mkdir, body, 0}, {wire::Lstat, pathBody(path), 0}}, answers))
        return noteFailure(cutFailure());
    if (!judge(answers[0]))
        return false;
    if (answers[0].type != wire::Status || statusCode(answers[0]) != wire::Ok)
        return noteFailure(unexpected());
    if (answers[1].type == wire::Attrs) {
        wire::Reader r(answers[1].body);
        const RemoteStatus found = r.status();
        if (r.ok())
            *made = found;
    }
    return true;
}

bool SftpClient::removeFolder(const QByteArray &path)
{
    return askDone(wire::Rmdir, pathBody(path));
}

bool SftpClient::removeFile(const QByteArray &path)
{
    return askDone(wire::Remove, pathBody(path));
}

bool SftpClient::setTimes(const QByteArray &path, qint64 accessedSecs, qint64 modifiedSecs)
{
    wire::Attributes attributes;
    attributes.flags = wire::HasTimes;
    attributes.accessed = secondsOnTheWire(accessedSecs);
    attributes.modified = secondsOnTheWire(modifiedSecs);
    return askDone(wire::Setstat, wire::Writer().string(path).attributes(attributes).bytes());
}

bool SftpClient::setMode(const QByteArray &path, quint32 mode)
{
    return askDone(wire::Setstat, wire::Writer().string(path).attributes(wire::permissionsOnly(mode)).bytes());
}

QByteArray SftpClient::readLink(const QByteArray &path)
{
    Answer answer;
    if (!ask(nextLane(), wire::Readlink, pathBody(path), answer))
        return QByteArray();
    wire::Reader r(answer.body);
    if (answer.type != wire::Name || r.u32() != 1) {
        noteFailure(unexpected());
        return QByteArray();
    }
    const QByteArray target = r.string();
    if (!r.ok())
        noteFailure(unexpected());
    return target;
}

bool SftpClient::makeLink(const QByteArray &target, const QByteArray &path)
{
    // OpenSSH's server takes the two paths in the reverse of the draft's order: the target first.
    return askDone(wire::Symlink, wire::Writer().string(target).string(path).bytes());
}

bool SftpClient::hasHardLinks() const
{
    return extensions.contains("hardlink@openssh.com");
}

bool SftpClient::isCut() const
{
    for (const auto &lane : lanes)
        if (lane->isCut())
            return true;
    return false;
}

} // namespace remote
