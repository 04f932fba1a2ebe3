#pragma once
#include "remote/SftpConnection.h"

#include <QByteArray>

// The bytes of SFTP version 3 (draft-ietf-secsh-filexfer-02) and OpenSSH's extensions of it.
namespace remote::wire {

enum Type : quint8 {
    Init = 1, Version = 2, Open = 3, Close = 4, Read = 5, Write = 6, Lstat = 7, Fstat = 8, Setstat = 9,
    Fsetstat = 10, Opendir = 11, Readdir = 12, Remove = 13, Mkdir = 14, Rmdir = 15, Realpath = 16, Stat = 17,
    Rename = 18, Readlink = 19, Symlink = 20,
    Status = 101, Handle = 102, Data = 103, Name = 104, Attrs = 105, Extended = 200, ExtendedReply = 201,
};

enum StatusCode : quint32 {
    Ok = 0, Eof = 1, NoSuchFile = 2, PermissionDenied = 3, Failure = 4, BadMessage = 5, NoConnection = 6,
    ConnectionLost = 7, OpUnsupported = 8,
};

enum OpenFlag : quint32 { ForRead = 0x01, ForWrite = 0x02, Append = 0x04, Creat = 0x08, Trunc = 0x10, Excl = 0x20 };

enum AttrFlag : quint32 { HasSize = 0x01, HasUidGid = 0x02, HasPermissions = 0x04, HasTimes = 0x08, HasExtended = 0x80000000u };

// The largest packet taken from a server (OpenSSH sends at most 256 KiB).
constexpr quint32 kMaxPacket = 512 * 1024;

// The fields of an attribute block a request sends; unset ones are left out.
struct Attributes {
    quint32 flags = 0;
    quint32 permissions = 0;
    quint32 accessed = 0;
    quint32 modified = 0;
};

// Attributes that set the permission bits of mode alone.
Attributes permissionsOnly(quint32 mode);

// Appends the fields of a packet's body, in network byte order.
class Writer
{
public:
    Writer &u8(quint8 v);
    Writer &u32(quint32 v);
    Writer &u64(quint64 v);
    Writer &string(const QByteArray &s);
    Writer &attributes(const Attributes &a);
    const QByteArray &bytes() const { return out; }

private:
    QByteArray out;
};

// Takes the fields of a packet's body; once a field runs past the end, ok() is false and every field
// reads as zero or empty.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : in(bytes) {}
    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    // An attribute block, as the status of one entry.
    RemoteStatus status();
    bool ok() const { return good; }

private:
    bool take(int n);
    const QByteArray &in;
    qsizetype pos = 0;
    bool good = true;
};

// A packet: its length, type and body.
QByteArray packet(quint8 type, const QByteArray &body);

} // namespace remote::wire
