#include "engine/Copying.h"

#include "common/Paths.h"
#include "engine/CopyingPool.h"
#include "engine/Listing.h"
#include "engine/PassLog.h"
#include "platform/FileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QLatin1String kTempPrefix(".qinglan-");
const QLatin1String kTempSuffix(".part");
constexpr int kTempHashLength = 16;

// One fixed temporary name per destination, of fixed length whatever the destination's name: a
// copy cut off by a crash is overwritten by the next copy of the same file.
QString tempPathFor(const QString &dst)
{
    const int slash = int(dst.lastIndexOf(QLatin1Char('/')));
    const QByteArray hash = QCryptographicHash::hash(dst.mid(slash + 1).toUtf8(), QCryptographicHash::Md5).toHex();
    return dst.left(slash + 1) + kTempPrefix + QString::fromLatin1(hash.left(kTempHashLength)) + kTempSuffix;
}

// Leftovers of copies cut off by a crash are no backed-up data.
void removeStaleTemps(const QString &dir)
{
    const QStringList names = QDir(dir).entryList({kTempPrefix + QLatin1Char('*') + kTempSuffix},
                                                  QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QString &name : names) {
        if (isCopyTempName(name))
            QFile::remove(dir + QLatin1Char('/') + name);
    }
}

// Makes dir, at or below root, a real directory: a link standing on the way is replaced by a folder,
// so that a copy never writes through it into whatever it points at.
bool makeRealDir(const QString &root, const QString &dir)
{
    if (!isDir(root) && !QDir().mkpath(root))
        return false;
    for (qsizetype pos = root.size(); pos < dir.size();) {
        qsizetype next = dir.indexOf(QLatin1Char('/'), pos + 1);
        if (next < 0)
            next = dir.size();
        const QString part = dir.left(next);
        const QFileInfo info(part);
        const bool isLink = info.isSymLink();
        if (isLink)
            QFile::remove(part);
        if ((isLink || !info.isDir()) && !QDir().mkdir(part))
            return false;
        pos = next;
    }
    return true;
}

// The destination of src below dstRoot, its folder made; empty when src is excluded or the
// folder cannot be made, which pass, when given, is told of.
QString preparedDestination(const QString &src, const QString &srcRoot, const QString &dstRoot,
                            const ScanFilter &filter, PassLog *pass = nullptr)
{
    if (filter.active && isExcludedFile(src, filter)) {
        // Only its time can have changed since the walk took it.
        if (pass)
            pass->notBackedUp(src, Operation::Copy, Reason::Changed);
        return QString();
    }
    const QString dst = dstRoot + src.mid(srcRoot.size());
    if (!makeRealDir(dstRoot, dst.left(dst.lastIndexOf(QLatin1Char('/'))))) {
        if (pass)
            pass->notBackedUp(src, Operation::Copy);
        return QString();
    }
    return dst;
}

} // namespace

bool isCopyTempName(const QString &fileName)
{
    if (fileName.size() != kTempPrefix.size() + kTempHashLength + kTempSuffix.size()
        || !fileName.startsWith(kTempPrefix) || !fileName.endsWith(kTempSuffix))
        return false;
    for (int i = int(kTempPrefix.size()); i < kTempPrefix.size() + kTempHashLength; ++i) {
        const QChar c = fileName.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop, QCryptographicHash *digest,
                qint64 *bytes)
{
    const fs::File in = fs::openSource(fs::encodePath(src));
    if (!in.isOpen())
        return false;
    if (bytes)
        *bytes = fs::openedSize(in);
    const QByteArray dstName = fs::encodePath(dst);
    const QByteArray tempName = fs::encodePath(tempPathFor(dst));
    {
        const fs::File out = fs::createUnnamed(dstName);
        if (out.isOpen()) {
            if (!fs::copyContent(in, out, stop, digest))
                return false;
            const fs::Named named = fs::nameUnnamed(out, dstName);
            if (named != fs::Named::Taken)
                return named == fs::Named::Done;
            // Something stands at dst: the complete copy takes the temporary name and replaces it.
            fs::removeFile(tempName);
            if (fs::nameUnnamed(out, tempName) != fs::Named::Done)
                return false;
            if (fs::renameOver(tempName, dstName))
                return true;
            fs::removeFile(tempName);
            return false;
        }
    }
    // Where no unnamed file can be made, a half copy lies under the temporary name until it is
    // complete.
    bool ok;
    {
        fs::File out = fs::createFile(tempName);
        if (!out.isOpen())
            return false;
        ok = fs::copyContent(in, out, stop, digest);
        ok = fs::close(out) && ok;
    }
    ok = ok && fs::renameOver(tempName, dstName);
    if (!ok)
        fs::removeFile(tempName);
    return ok;
}

void copyTree(const SourceTree &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log)
{
    if (!isDir(dst))
        QDir().mkpath(dst);
    // Of the walk's tests only those of time can have changed since it: names and settings are as
    // it found them, and an unreadable file fails its copy. A folder gone or made anew gets no
    // folder in the copy; a file gone or born anew is left by the pool.
    CopyingPool pool(stop, log, CopyingPool::Take::Settled);
    PassLog *pass = log ? log->pass : nullptr;
    qint32 folder = -2; // the parent entry of the files being queued
    QString srcDir;
    QString dstDir;
    bool dirReady = false;
    PassLog::Cause notReady; // why the files of srcDir are not copied
    for (const qint32 i : tree.files()) {
        if (stop)
            return;
        const TreeEntry &e = tree.entry(i);
        if (e.flags & (entryflag::Unreadable | entryflag::ForeignLink))
            continue;
        if (e.parent != folder) {
            folder = e.parent;
            srcDir = folder < 0 ? src : tree.path(folder);
            dstDir = dst + srcDir.mid(src.size());
            const bool settled = folder < 0 || !isTransientDir(srcDir);
            dirReady = settled && makeRealDir(dst, dstDir);
            if (dirReady)
                removeStaleTemps(dstDir);
            else
                notReady = settled ? PassLog::lastFailure() : PassLog::Cause{Reason::Changed, QString()};
        }
        const QString name = QLatin1Char('/') + fs::decodeName(tree.name(i));
        if (dirReady)
            pool.add(srcDir + name, dstDir + name, i);
        else if (pass)
            pass->notBackedUp(srcDir + name, Operation::Copy, notReady);
    }
}

bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop)
{
    if (stop)
        return false;
    const QString dst = preparedDestination(src, srcRoot, dstRoot, filter);
    if (dst.isEmpty())
        return false;
    return copyLogged(-1, src, dst, stop, nullptr);
}

void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceTree &source,
                 const std::atomic<bool> &stop, CopyLog *log)
{
    if (!plan.usableRoots)
        return;
    const QString &sourceRoot = plan.task.targetPath;
    const QString &copy = plan.task.savePath;
    if (plan.fullCopy) {
        copyTree(source, sourceRoot, copy, stop, log);
        return;
    }
    for (const qint32 d : changes.newDirs) {
        if (stop)
            return;
        makeRealDir(copy, copy + QLatin1Char('/') + fs::decodeName(source.relativePath(d)));
    }
    CopyingPool pool(stop, log);
    const auto add = [&](qint32 i) {
        const QString f = source.path(i);
        const QString dst = preparedDestination(f, sourceRoot, copy, plan.filter, log ? log->pass : nullptr);
        if (!dst.isEmpty())
            pool.add(f, dst, i);
    };
    for (const qint32 i : changes.newFiles) {
        if (stop)
            return;
        add(i);
    }
    for (const ChangedEntry &c : changes.changedFiles) {
        if (stop)
            return;
        add(c.entry);
    }
}
