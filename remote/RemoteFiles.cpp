// The remote half of the file-system calls: an fs::Dir or fs::File on a server is a path there and the
// link it is reached by. SFTP has no calls relative to an open folder; each call names its entry by
// the folder's path and the one name it is given, which is never a path nor "." or "..".
#include "remote/RemoteFiles.h"

#include "platform/FileSystemRemote.h"

#include <QHash>

#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

namespace remote {

namespace {

constexpr qint64 kNsPerSecond = 1000000000;
// Calls cut after waiting this long waited on a silent server (a connection cuts after 10 seconds).
constexpr qint64 kSilentMSecs = 8000;

qint64 steadyMSecs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One call through link, from its start to its end.
class Waiting
{
public:
    explicit Waiting(ServerLink &link) : link(link) { link.callBegins(); }
    ~Waiting() { end(false); }
    // The call ended: answered when it did not fail.
    bool end(bool answered)
    {
        if (!ended)
            link.callEnds(answered);
        ended = true;
        return answered;
    }

private:
    ServerLink &link;
    bool ended = false;
};

// Whole seconds of a time in nanoseconds, rounded down (before 1970 too).
qint64 secondsOf(qint64 ns)
{
    return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

fs::Failure failureOf(RemoteFailure failure)
{
    switch (failure) {
    case RemoteFailure::NotFound:
        return fs::Failure::NotFound;
    case RemoteFailure::Permission:
        return fs::Failure::Permission;
    case RemoteFailure::NoSpace:
        return fs::Failure::NoSpace;
    case RemoteFailure::Cut:
    case RemoteFailure::Unreachable:
        return fs::Failure::Cut;
    default:
        return fs::Failure::Other;
    }
}

// This thread's last failing call, as the file-system calls report failures.
void tellFailure()
{
    fs::failedElsewhere(failureOf(SftpConnection::failure()), SftpConnection::failureText());
}

fs::Type typeOf(RemoteStatus::Type type)
{
    switch (type) {
    case RemoteStatus::Type::File:
        return fs::Type::File;
    case RemoteStatus::Type::Dir:
        return fs::Type::Dir;
    case RemoteStatus::Type::Link:
        return fs::Type::Link;
    case RemoteStatus::Type::Other:
        return fs::Type::Other;
    case RemoteStatus::Type::None:
        break;
    }
    return fs::Type::None;
}

// A server's status in the terms of this machine's. SFTP version 3 tells no identity, status change
// or birth: one device for the whole server, no inode, no status-change time (0: not known), and the
// modification time stands for the birth.
fs::Status statusOf(const RemoteStatus &r, quint64 device)
{
    fs::Status st;
    st.type = typeOf(r.type);
    st.size = r.size;
    st.allocated = r.size;
    st.accessedNs = r.accessedSecs * kNsPerSecond;
    st.modifiedNs = r.modifiedSecs * kNsPerSecond;
    st.changedNs = 0;
    st.birthNs = st.modifiedNs;
    st.mode = r.mode & 07777;
    st.uid = r.uid;
    st.gid = r.gid;
    st.dev = device;
    st.links = 1;
    return st;
}

// Whether name is one entry of a folder: not empty, no "/", not "." or "..".
bool isOneName(QByteArrayView name)
{
    return !name.isEmpty() && !name.contains('/') && name != "." && name != "..";
}

QByteArray joined(const QByteArray &folder, QByteArrayView name)
{
    return folder.endsWith('/') ? folder + name.toByteArray() : folder + '/' + name.toByteArray();
}

// Calls call with the link's connection, and once more with a new one when the first was cut. False
// (the failure told) when neither did it.
using Connection = std::shared_ptr<SftpConnection>;

template<typename Call>
bool onLink(ServerLink &link, const Call &call)
{
    Connection c = link.connection();
    if (c && Waiting(link).end(call(c)))
        return true;
    if (c && SftpConnection::failure() == RemoteFailure::Cut) {
        c = link.reconnect(c);
        if (c && Waiting(link).end(call(c)))
            return true;
    }
    if (!c)
        fs::failedElsewhere(fs::Failure::Cut, link.cutText());
    else
        tellFailure();
    return false;
}

bool refuseName()
{
    fs::failedElsewhere(fs::Failure::Other, QStringLiteral("not one name"));
    return false;
}

// An open file on the server: read from its start, or written from its start. Its connection is the
// one it was opened on: a file does not outlive a cut.
class File : public fs::RemoteFile
{
public:
    File(std::shared_ptr<ServerLink> link, std::shared_ptr<SftpConnection> connection, SftpConnection::FileId id,
         QByteArray path, fs::Status opened, quint64 device)
        : link(std::move(link)), connection(std::move(connection)), id(id), path(std::move(path)), opened(opened),
          device(device)
    {
    }

    ~File() override
    {
        if (id)
            connection->closeFile(id);
    }

    qint64 readSome(char *into, qint64 size) override
    {
        QByteArray got;
        if (!id || !Waiting(*link).end(connection->read(id, offset, size, got))) {
            tellFailure();
            return -1;
        }
        std::memcpy(into, got.constData(), size_t(got.size()));
        offset += got.size();
        return got.size();
    }

    bool write(QByteArrayView data) override
    {
        if (!id || !Waiting(*link).end(connection->write(id, offset, data.toByteArray()))) {
            tellFailure();
            return false;
        }
        offset += data.size();
        return true;
    }

    bool close() override
    {
        if (!id)
            return false;
        const SftpConnection::FileId closing = id;
        id = 0;
        // Mode and times after the last write: nothing the server does to the file comes after them.
        // A server's file system that keeps no modes (a share of a NAS) does not fail the copy.
        if (!Waiting(*link).end(connection->closeFile(closing, {mode, times}))) {
            tellFailure();
            return false;
        }
        return true;
    }

    bool status(fs::Status &out) override
    {
        RemoteStatus r;
        if (!connection->stat(path, false, r)) {
            tellFailure();
            out = fs::Status();
            return false;
        }
        out = statusOf(r, device);
        return true;
    }

    qint64 openedSize() const override { return opened.size; }

    bool setMode(quint32 given) override
    {
        mode = given & 07777;
        return true;
    }

    bool setTimes(qint64 accessedNs, qint64 modifiedNs) override
    {
        times = std::make_pair(secondsOf(accessedNs), secondsOf(modifiedNs));
        return true;
    }

private:
    const std::shared_ptr<ServerLink> link;
    std::shared_ptr<SftpConnection> connection;
    SftpConnection::FileId id;
    const QByteArray path;
    const fs::Status opened;
    const quint64 device;
    qint64 offset = 0;
    std::optional<quint32> mode;
    std::optional<std::pair<qint64, qint64>> times;
};

// A folder on the server: its path and the link to it.
class Folder : public fs::RemoteDir
{
public:
    // openedAs: the status the folder was found with as it was opened, if it was just asked for.
    Folder(std::shared_ptr<ServerLink> link, QByteArray path, quint64 device,
           std::optional<fs::Status> openedAs = std::nullopt)
        : link(std::move(link)), path(std::move(path)), device(device), openedAs(openedAs)
    {
    }

    fs::File openFileAt(QByteArrayView name, fs::Follow follow) override
    {
        if (!isOneName(name))
            return refuseName(), fs::File();
        const QByteArray at = joined(path, name);
        fs::Status st;
        // A link, a folder or anything else than a regular file there is refused, as locally.
        if (!statAt(name, follow, st))
            return fs::File();
        if (st.type != fs::Type::File) {
            fs::failedElsewhere(fs::Failure::Other, QStringLiteral("not a regular file"));
            return fs::File();
        }
        std::shared_ptr<SftpConnection> on;
        SftpConnection::FileId id = 0;
        if (!onLink(*link, [&](const Connection &c) {
                on = c;
                return (id = c->openForReading(at)) != 0;
            }))
            return fs::File();
        return fs::File(std::make_unique<File>(link, std::move(on), id, at, st, device));
    }

    fs::Dir openFolderAt(QByteArrayView name, fs::Follow follow) override
    {
        if (!isOneName(name))
            return refuseName(), fs::Dir();
        fs::Status st;
        if (!statAt(name, follow, st))
            return fs::Dir();
        if (st.type != fs::Type::Dir) {
            fs::failedElsewhere(fs::Failure::Other, QStringLiteral("not a folder"));
            return fs::Dir();
        }
        return fs::Dir(std::make_unique<Folder>(link, joined(path, name), device, st));
    }

    fs::Dir openFolderBelow(QByteArrayView relPath) override
    {
        fs::Dir at(std::make_unique<Folder>(link, path, device));
        if (relPath.isEmpty())
            return at;
        qsizetype pos = 0;
        while (pos <= relPath.size()) {
            qsizetype slash = relPath.indexOf('/', pos);
            if (slash < 0)
                slash = relPath.size();
            at = at.remote()->openFolderAt(relPath.sliced(pos, slash - pos), fs::Follow::Never);
            if (!at.isOpen())
                return fs::Dir();
            pos = slash + 1;
        }
        return at;
    }

    bool statAt(QByteArrayView name, fs::Follow follow, fs::Status &out) override
    {
        out = fs::Status();
        if (!isOneName(name))
            return refuseName();
        RemoteStatus r;
        // The status the listing just gave, once: a walk that lists a folder and then asks for the
        // status of each entry costs one request per folder, not one per entry.
        if (follow == fs::Follow::Never && answering()) {
            if (const std::optional<RemoteStatus> st = takeListed(name)) {
                out = statusOf(*st, device);
                return out.type != fs::Type::None;
            }
        }
        const QByteArray at = joined(path, name);
        if (!onLink(*link, [&](const Connection &c) { return c->stat(at, follow == fs::Follow::Link, r); }))
            return false;
        out = statusOf(r, device);
        return out.type != fs::Type::None;
    }

    bool status(fs::Status &out) override
    {
        // The status it was opened with, once: a walk that opens a folder and then asks for its
        // status costs no request for it.
        if (answering()) {
            std::lock_guard<std::mutex> hold(listedLock);
            if (openedAs) {
                out = *openedAs;
                openedAs.reset();
                return true;
            }
        }
        RemoteStatus r;
        out = fs::Status();
        if (!onLink(*link, [&](const Connection &c) { return c->stat(path, true, r); }))
            return false;
        out = statusOf(r, device);
        return true;
    }

    bool readNames(const std::function<void(QByteArrayView name, fs::Type type)> &visit) override
    {
        // Gathered first: a listing cut off and made again on a new connection gives each name once.
        QHash<QByteArray, RemoteStatus> found;
        std::vector<QByteArray> names;
        const bool ok = onLink(*link, [&](const Connection &c) {
            names.clear();
            found.clear();
            return c->listFolder(path, [&](const QByteArray &name, const RemoteStatus &st) {
                names.push_back(name);
                found.insert(name, st);
            });
        });
        {
            std::lock_guard<std::mutex> hold(listedLock);
            listed = found;
        }
        for (const QByteArray &name : names)
            visit(name, typeOf(found.value(name).type));
        return ok;
    }

    fs::File createFileAt(QByteArrayView name) override
    {
        if (!isOneName(name))
            return refuseName(), fs::File();
        const QByteArray at = joined(path, name);
        std::shared_ptr<SftpConnection> on;
        SftpConnection::FileId id = 0;
        // Readable by its owner only until the copy gives it its mode.
        if (!onLink(*link, [&](const Connection &c) {
                on = c;
                return (id = c->createFile(at, 0600)) != 0;
            }))
            return fs::File();
        return fs::File(std::make_unique<File>(link, std::move(on), id, at, fs::Status(), device));
    }

    bool putFileAt(QByteArrayView temp, const QByteArray &data, const fs::Given &given, QByteArrayView name,
                   bool replace) override
    {
        if (!isOneName(temp) || !isOneName(name))
            return refuseName();
        const QByteArray at = joined(path, temp);
        const QByteArray final = joined(path, name);
        SftpConnection::Closing closing;
        closing.mode = given.mode;
        if (given.timesNs)
            closing.times = std::make_pair(secondsOf(given.timesNs->first), secondsOf(given.timesNs->second));
        return onLink(*link, [&](const Connection &c) { return c->putFile(at, data, closing, final, replace); });
    }

    bool renameAt(QByteArrayView from, const fs::Dir &toDir, QByteArrayView to, bool replace) override
    {
        if (!isOneName(from) || !isOneName(to))
            return refuseName();
        if (!sameServer(toDir)) {
            fs::failedElsewhere(fs::Failure::Other, QStringLiteral("another server"));
            return false;
        }
        const QByteArray source = joined(path, from);
        const QByteArray target = joined(static_cast<const Folder *>(toDir.remote())->path, to);
        return onLink(*link, [&](const Connection &c) { return c->rename(source, target, replace); });
    }

    bool makeDirAt(QByteArrayView name, quint32 mode) override
    {
        if (!isOneName(name))
            return refuseName();
        const QByteArray at = joined(path, name);
        RemoteStatus made;
        if (!onLink(*link, [&](const Connection &c) { return c->makeFolder(at, mode & 07777, &made); }))
            return false;
        // For the one status call that opening it makes.
        if (made.type != RemoteStatus::Type::None) {
            std::lock_guard<std::mutex> hold(listedLock);
            listed.insert(name.toByteArray(), made);
        }
        return true;
    }

    bool unlinkAt(QByteArrayView name) override
    {
        if (!isOneName(name))
            return refuseName();
        // OpenSSH's server removes by unlink, which never takes a folder: no status is asked for first (a
        // round trip), only the listing's is looked at.
        if (const std::optional<RemoteStatus> st = takeListed(name); st && st->type == RemoteStatus::Type::Dir) {
            fs::failedElsewhere(fs::Failure::Other, QStringLiteral("a folder"));
            return false;
        }
        const QByteArray at = joined(path, name);
        return onLink(*link, [&](const Connection &c) { return c->removeFile(at); });
    }

    bool removeTreeAt(QByteArrayView name) override
    {
        fs::Status st;
        if (!statAt(name, fs::Follow::Never, st))
            return fs::lastFailure() == fs::Failure::NotFound;
        if (st.type != fs::Type::Dir)
            return unlinkAt(name);
        const QByteArray at = joined(path, name);
        // A folder its owner may not write in or enter is opened up first.
        if ((st.mode & 0700) != 0700)
            onLink(*link, [&](const Connection &c) { return c->setMode(at, st.mode | 0700); });
        Folder inside(link, at, device);
        std::vector<QByteArray> names;
        if (!inside.readNames([&names](QByteArrayView n, fs::Type) { names.push_back(n.toByteArray()); }))
            return false;
        bool all = true;
        for (const QByteArray &n : names)
            all = inside.removeTreeAt(n) && all;
        return all && onLink(*link, [&](const Connection &c) { return c->removeFolder(at); });
    }

    bool setMode(quint32 mode) override
    {
        return onLink(*link, [&](const Connection &c) { return c->setMode(path, mode & 07777); });
    }

    bool setModeAt(QByteArrayView name, quint32 mode) override
    {
        // SFTP's mode call follows a link: a link there is refused instead.
        fs::Status st;
        if (!statAt(name, fs::Follow::Never, st))
            return false;
        if (st.type == fs::Type::Link) {
            fs::failedElsewhere(fs::Failure::Other, QStringLiteral("a link"));
            return false;
        }
        const QByteArray at = joined(path, name);
        return onLink(*link, [&](const Connection &c) { return c->setMode(at, mode & 07777); });
    }

    bool setTimes(qint64 accessedNs, qint64 modifiedNs) override
    {
        return onLink(*link, [&](const Connection &c) {
            return c->setTimes(path, secondsOf(accessedNs), secondsOf(modifiedNs));
        });
    }

    fs::Linked linkFileAt(QByteArrayView fromName, const fs::Dir &to, QByteArrayView toName) override
    {
        if (!isOneName(fromName) || !isOneName(toName) || !sameServer(to))
            return refuseName(), fs::Linked::Failed;
        const std::shared_ptr<SftpConnection> c = link->connection();
        if (c && !c->hasHardLinks())
            return fs::Linked::Unsupported;
        const QByteArray source = joined(path, fromName);
        const QByteArray target = joined(static_cast<const Folder *>(to.remote())->path, toName);
        if (onLink(*link, [&](const Connection &s) { return s->hardLink(source, target); }))
            return fs::Linked::Done;
        return SftpConnection::failure() == RemoteFailure::Unsupported ? fs::Linked::Unsupported : fs::Linked::Failed;
    }

    QByteArray readLinkAt(QByteArrayView name) override
    {
        if (!isOneName(name))
            return refuseName(), QByteArray();
        const QByteArray at = joined(path, name);
        QByteArray target;
        onLink(*link, [&](const Connection &c) { return !(target = c->readLink(at)).isEmpty(); });
        return target;
    }

    bool makeLinkAt(const QByteArray &target, QByteArrayView toName) override
    {
        if (!isOneName(toName))
            return refuseName();
        const QByteArray at = joined(path, toName);
        return onLink(*link, [&](const Connection &c) { return c->makeLink(target, at); });
    }

    bool sameServer(const fs::Dir &other) const override
    {
        const auto *folder = dynamic_cast<const Folder *>(other.remote());
        return folder && folder->link == link;
    }

private:
    // Whether the link's connection is up: what it told before is taken only then, so that a call
    // on a cut link fails as every other does.
    bool answering() const
    {
        const std::shared_ptr<SftpConnection> c = link->connection();
        return c && !c->isCut();
    }

    // The status the last listing gave name, taken once.
    std::optional<RemoteStatus> takeListed(QByteArrayView name)
    {
        std::lock_guard<std::mutex> hold(listedLock);
        const auto it = listed.find(name.toByteArray());
        if (it == listed.end())
            return std::nullopt;
        const RemoteStatus r = it.value();
        listed.erase(it);
        return r;
    }

    const std::shared_ptr<ServerLink> link;
    const QByteArray path;
    const quint64 device;
    std::mutex listedLock; // also over openedAs
    QHash<QByteArray, RemoteStatus> listed; // of the last listing or a folder made, each taken by one statAt
    std::optional<fs::Status> openedAs;
};

} // namespace

ServerLink::ServerLink(const SftpUrl &url, const SftpAccess &access, std::shared_ptr<SftpConnection> first)
    : url(url), access(access), current(std::move(first))
{
}

std::shared_ptr<ServerLink> ServerLink::connect(const SftpUrl &url, const SftpAccess &access, QString *sentence)
{
    HostKey key;
    std::shared_ptr<SftpConnection> c = SftpConnection::open(url, access, &key, sentence);
    if (!c)
        return nullptr;
    return std::make_shared<ServerLink>(url, access, std::move(c));
}

fs::Dir ServerLink::openFolder(const QByteArray &path)
{
    // One device number per server: the calls that keep to one file system keep to the server.
    const quint64 device = qHash(url.host) ^ quint64(url.port) << 48 ^ qHash(url.user) << 16;
    Folder at(shared_from_this(), path, device);
    fs::Status st;
    if (!at.status(st))
        return fs::Dir();
    if (st.type != fs::Type::Dir) {
        fs::failedElsewhere(fs::Failure::NotFound, QStringLiteral("not a folder"));
        return fs::Dir();
    }
    return fs::Dir(std::make_unique<Folder>(shared_from_this(), path, device));
}

std::shared_ptr<SftpConnection> ServerLink::connection() const
{
    std::lock_guard<std::mutex> hold(lock);
    return lost ? nullptr : current;
}

std::shared_ptr<SftpConnection> ServerLink::reconnect(const std::shared_ptr<SftpConnection> &broken)
{
    std::lock_guard<std::mutex> hold(lock);
    if (lost)
        return nullptr;
    if (current != broken && current && !current->isCut())
        return current;
    lastCut = SftpConnection::failureText();
    if (remade || steadyMSecs() - waitingSince.load() >= kSilentMSecs) {
        lost = true;
        return nullptr;
    }
    remade = true;
    HostKey key;
    QString sentence;
    std::shared_ptr<SftpConnection> again = SftpConnection::open(url, access, &key, &sentence);
    if (!again) {
        lost = true;
        if (!sentence.isEmpty())
            lastCut = sentence;
        return nullptr;
    }
    current = std::move(again);
    return current;
}

void ServerLink::callBegins()
{
    if (inFlight.fetch_add(1) == 0)
        waitingSince.store(steadyMSecs());
}

void ServerLink::callEnds(bool answered)
{
    if (answered)
        waitingSince.store(steadyMSecs());
    inFlight.fetch_sub(1);
}

bool ServerLink::stillUp()
{
    const std::shared_ptr<SftpConnection> c = connection();
    return c && (!c->isCut() || reconnect(c));
}

QString ServerLink::cutText() const
{
    std::lock_guard<std::mutex> hold(lock);
    return lastCut;
}

bool ServerLink::serves(const SftpUrl &other) const
{
    return url.user == other.user && url.host == other.host && url.port == other.port;
}

} // namespace remote
