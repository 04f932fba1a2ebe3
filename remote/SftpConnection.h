#pragma once
#include "remote/SftpUrl.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace remote {

// How a task reaches its server: by key only, never by a password.
struct SftpAccess {
    QString identityFile; // a private key file the user picked; empty: the SSH agent (SSH_AUTH_SOCK)
};

// The server's host key against $HOME/.ssh/known_hosts (the HOME of the process).
enum class HostKeyState {
    Known,   // listed, and the same
    Unknown, // not listed: shown to the user, added only after a yes (acceptHostKey)
    Changed, // listed with another key: the connection is refused
};

struct HostKey {
    HostKeyState state = HostKeyState::Unknown;
    QString fingerprint; // "SHA256:..." as ssh-keygen -l shows it
    QString keyType;     // "ssh-ed25519", ...
};

// Why a remote call or a connection failed, in the terms a user is told of.
enum class RemoteFailure {
    None,
    Unreachable,    // no answer from host:port, or the name does not resolve
    HostKeyUnknown, // see HostKeyState
    HostKeyChanged,
    AuthFailed,     // no key the server took (agent empty or missing, key file refused or unreadable)
    NotFound,
    Permission,
    NoSpace,        // a write failed on a file system with no room left (a full quota is Other: SFTP 3 cannot tell)
    Cut,            // the connection broke off (also: no answer for 10 seconds)
    Unsupported,    // the server lacks an extension the call needs (hardlink@openssh.com)
    Other,
};

// What a status call tells of one remote entry (SFTP version 3: times in whole seconds).
struct RemoteStatus {
    enum class Type : quint8 { None, File, Dir, Link, Other };
    Type type = Type::None;
    qint64 size = 0;
    qint64 accessedSecs = 0;
    qint64 modifiedSecs = 0;
    quint32 mode = 0; // permission bits (07777)
    quint32 uid = 0;
    quint32 gid = 0;
};

// One connection to a server: a few SSH sessions (lanes) with an SFTP channel each, so that neither
// one session's encryption nor one server process bounds a pass. Every call may come from any
// thread, and calls from many threads are in flight at once on each channel (each request carries
// its own id; a call waits only for its own answer), so a pass's copying threads keep the link full.
// Writes of a file are sent without waiting for each answer; closeFile sends its close right behind
// them, waits for all of them and reports the first failure. What is in flight is bounded (512 KiB of one file's writes, 1 MiB of
// data on each lane): write waits for room. A call that gets no answer while the server sends nothing
// for 10 seconds cuts the connection. Paths are absolute, in the server's bytes. Every failing call
// leaves failure() and failureText() for the calling thread. Once the connection is cut every call
// fails with Cut at once.
class SftpConnection
{
public:
    // Connects to url's host and port (10 seconds at most), checks the host key (*hostKey gets what
    // was found; Unknown and Changed refuse the connection), authenticates by access, starts SFTP.
    // Nothing on failure, with failure() of the calling thread set and *sentence (when given) the
    // user's sentence. url.path is not looked at.
    static std::shared_ptr<SftpConnection> open(const SftpUrl &url, const SftpAccess &access, HostKey *hostKey,
                                                QString *sentence);
    virtual ~SftpConnection() = default;

    // Status of path: followLink false gives the link itself (lstat).
    virtual bool stat(const QByteArray &path, bool followLink, RemoteStatus &out) = 0;
    // Each entry of the folder at path but "." and "..", with the type of the entry itself (a link is
    // Link).
    virtual bool listFolder(const QByteArray &path,
                            const std::function<void(const QByteArray &name, const RemoteStatus &status)> &visit) = 0;

    // An open remote file; 0 is none.
    using FileId = quint64;
    // Opens path for reading.
    virtual FileId openForReading(const QByteArray &path) = 0;
    // Creates path for writing, failing when anything stands there (exclusive), with mode.
    virtual FileId createFile(const QByteArray &path, quint32 mode) = 0;
    // Reads up to size bytes at offset (fewer at the end, none past it); false on failure.
    virtual bool read(FileId file, qint64 offset, qint64 size, QByteArray &out) = 0;
    // Queues data at offset; false when a write of this file already failed or the link is cut.
    virtual bool write(FileId file, qint64 offset, const QByteArray &data) = 0;
    // What a written file is given after its last write, as it is closed; an unset field is left.
    struct Closing {
        std::optional<quint32> mode;                     // permission bits
        std::optional<std::pair<qint64, qint64>> times; // accessed and modified, in seconds
    };
    // Gives file what given holds (right behind its writes, in one request whose failure is no
    // failure: a server's file system may keep no modes), closes it and waits for every write: false
    // when any write or the close failed. The file is not synced to the server's disk
    // (fsync@openssh.com): local copies are not either, and one sync per file would cost a first pass
    // of many small files more than all its writes.
    virtual bool closeFile(FileId file, const Closing &given = Closing()) = 0;

    // A whole small file in one exchange that the caller waits for once: creates temp as createFile
    // does with mode 0600 (a file standing there is removed and the create tried once more), writes
    // data, gives it what given holds, closes it and, only once every write and the close were
    // answered OK, renames it to final as rename does. Each step is sent as the answer before it
    // comes, by the connection itself. false when any step failed (temp may be left then), with the
    // failure of the first step that failed.
    virtual bool putFile(const QByteArray &temp, const QByteArray &data, const Closing &given, const QByteArray &final,
                         bool replace) = 0;

    // Renames from to to. replace: an existing to is replaced in one step (posix-rename@openssh.com);
    // otherwise an existing to makes it fail and stays as it was.
    virtual bool rename(const QByteArray &from, const QByteArray &to, bool replace) = 0;
    // A second name to for the file at from (hardlink@openssh.com); Unsupported when the server lacks it.
    virtual bool hardLink(const QByteArray &from, const QByteArray &to) = 0;
    // made, when given, gets the new folder's status (asked in the same round trip; Type::None when
    // it could not be had).
    virtual bool makeFolder(const QByteArray &path, quint32 mode, RemoteStatus *made = nullptr) = 0;
    virtual bool removeFolder(const QByteArray &path) = 0; // an empty folder
    virtual bool removeFile(const QByteArray &path) = 0;   // a file or a link
    // SFTP 3 carries unsigned 32-bit seconds: a time before 1970 or after 2106 is set to its nearest end.
    virtual bool setTimes(const QByteArray &path, qint64 accessedSecs, qint64 modifiedSecs) = 0;
    virtual bool setMode(const QByteArray &path, quint32 mode) = 0;
    virtual QByteArray readLink(const QByteArray &path) = 0;
    virtual bool makeLink(const QByteArray &target, const QByteArray &path) = 0;

    virtual bool hasHardLinks() const = 0;
    virtual bool isCut() const = 0;

    // The failure of this thread's last failing call on any connection, and the server's or the
    // library's own text of it.
    static RemoteFailure failure();
    static QString failureText();
};

// The user's sentence of failure on the connection to url's server ("user@host:port" names it), with
// detail when there is one: the fingerprint for HostKeyUnknown and HostKeyChanged, else the library's
// or the server's text (failureText()) or the path concerned. Empty for None.
QString failureSentence(RemoteFailure failure, const SftpUrl &url, const QString &detail);

// What the new-task and settings dialogs' 测试连接 found: the host key (shown with its fingerprint
// when unknown), whether the key authenticated, whether url.path is a folder.
struct ProbeResult {
    RemoteFailure failure = RemoteFailure::None; // None: connected, authenticated, folder found
    HostKey hostKey;
    bool folderExists = false;
    QString sentence; // the user's sentence when failure is not None
};
ProbeResult probe(const SftpUrl &url, const SftpAccess &access);

// Adds the host key of url's host and port, as probe found it, to $HOME/.ssh/known_hosts (making the
// folder with mode 0700 and the file with 0600 when missing); false when it could not be written or
// the key the server shows now is not the one given by its fingerprint.
bool acceptHostKey(const SftpUrl &url, const QString &fingerprint, QString *sentence);

} // namespace remote
