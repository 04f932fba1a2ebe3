#include "engine/Digest.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

constexpr qint64 kDigestPiece = qint64(1) << 20;

} // namespace

QByteArray fileDigest(const QString &path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        // One buffer per thread for all the files it digests.
        thread_local QByteArray buffer(int(kDigestPiece), Qt::Uninitialized);
        qint64 n;
        while ((n = file.read(buffer.data(), buffer.size())) > 0)
            hash.addData(QByteArrayView(buffer.constData(), n));
        // A read error half-way gives a digest of no file's content, so the file counts as changed.
    }
    return hash.result();
}

QString fileMd5(const QString &path)
{
    return QString::fromLatin1(fileDigest(path).toHex());
}
