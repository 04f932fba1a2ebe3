/*
 * Builds and takes apart the bytes of SFTP packets. Writer appends to one buffer and returns
 * itself, so calls chain. Reader moves a position through bytes it only refers to, and its first
 * failure sticks, so a caller may read several fields and ask ok() once.
 */
#include "remote/SftpWire.h"

#include <QtEndian>

namespace remote::wire {

Attributes permissionsOnly(quint32 mode)
{
    Attributes a;
    a.flags = HasPermissions;
    a.permissions = mode & 07777;
    return a;
}

Writer &Writer::u8(quint8 v)
{
    out.append(char(v));
    return *this;
}

Writer &Writer::u32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
    return *this;
}

Writer &Writer::u64(quint64 v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
    return *this;
}

Writer &Writer::string(const QByteArray &s)
{
    u32(quint32(s.size()));
    out.append(s);
    return *this;
}

// Writes only permissions and times, in the order the protocol fixes; any other flag set in a
// would announce fields that never follow.
Writer &Writer::attributes(const Attributes &a)
{
    u32(a.flags);
    if (a.flags & HasPermissions)
        u32(a.permissions);
    if (a.flags & HasTimes)
        u32(a.accessed).u32(a.modified);
    return *this;
}

// Only checks for room; the caller moves pos itself.
bool Reader::take(int n)
{
    if (!good || in.size() - pos < n) {
        good = false;
        return false;
    }
    return true;
}

quint8 Reader::u8()
{
    if (!take(1))
        return 0;
    return quint8(in[pos++]);
}

quint32 Reader::u32()
{
    if (!take(4))
        return 0;
    const quint32 v = qFromBigEndian<quint32>(in.constData() + pos);
    pos += 4;
    return v;
}

quint64 Reader::u64()
{
    if (!take(8))
        return 0;
    const quint64 v = qFromBigEndian<quint64>(in.constData() + pos);
    pos += 8;
    return v;
}

QByteArray Reader::string()
{
    const quint32 n = u32();
    // The length comes from the other side: it is compared in 64 bits with what is left before
    // anything is copied.
    if (!good || quint64(in.size() - pos) < n) {
        good = false;
        return QByteArray();
    }
    const QByteArray s = in.mid(pos, n);
    pos += n;
    return s;
}

RemoteStatus Reader::status()
{
    RemoteStatus s;
    const quint32 flags = u32();
    if (flags & HasSize)
        s.size = qint64(u64());
    if (flags & HasUidGid) {
        s.uid = u32();
        s.gid = u32();
    }
    // 0100644 gives File with mode 0644. Without this field the type is Other, not None.
    if (flags & HasPermissions) {
        const quint32 mode = u32();
        s.mode = mode & 07777;
        switch (mode & 0170000) {
        case 0100000: s.type = RemoteStatus::Type::File; break;
        case 0040000: s.type = RemoteStatus::Type::Dir; break;
        case 0120000: s.type = RemoteStatus::Type::Link; break;
        default: s.type = RemoteStatus::Type::Other; break;
        }
    } else {
        s.type = RemoteStatus::Type::Other;
    }
    if (flags & HasTimes) {
        s.accessedSecs = u32();
        s.modifiedSecs = u32();
    }
    if (flags & HasExtended) {
        const quint32 count = u32();
        // good ends the loop early when count promises more pairs than the body holds.
        for (quint32 i = 0; i < count && good; ++i) {
            string();
            string();
        }
    }
    return s;
}

QByteArray packet(quint8 type, const QByteArray &body)
{
    Writer w;
    // The length counts the type byte but not itself: a body of 4 bytes gives length 5 and 9 bytes
    // in all.
    w.u32(quint32(body.size() + 1)).u8(type);
    return w.bytes() + body;
}

} // namespace remote::wire
