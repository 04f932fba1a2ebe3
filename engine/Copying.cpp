#include "engine/Copying.h"

#include "engine/CopyingPool.h"
#include "engine/Listing.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"

#include <QCryptographicHash>

namespace {

// Gives out what it keeps of source before out gets a name, so that the copy is never seen with rights
// its source did not grant. Failures to store a mode or an owner are no copy failures: the file
// system cannot keep them (vfat, exFAT), and the file stays private to the pass's user then.
void giveRights(const fs::File &source, const fs::File &out, const CopyRules &rules)
{
    fs::Status st;
    if (!fs::statOf(source, st))
        return;
    // The owner first: giving one clears setuid and setgid. Without it they would be the pass's own.
    const bool owned = rules.keepOwners && fs::setOwner(out, st.uid, st.gid);
    if (rules.keepModes)
        fs::setMode(out, copyMode(st.mode, owned));
    fs::setTimes(out, source);
}

// The copy into a file under a temporary name, renamed over name once complete: where no unnamed file
// can be made, or where name is taken and the unnamed file has to be named first.
bool copyThroughTemp(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                     const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    const QByteArray temp = copyTempName(name);
    fs::unlinkAt(folder, temp);
    bool ok;
    {
        fs::File out = fs::createFileAt(folder, temp);
        if (!out.isOpen())
            return false;
        ok = fs::copyContent(source, out, stop, digest);
        if (ok)
            giveRights(source, out, rules);
        ok = fs::close(out) && ok;
    }
    ok = ok && fs::renameAt(folder, temp, folder, name, true);
    if (!ok) {
        const int kept = errno;
        fs::unlinkAt(folder, temp);
        errno = kept;
    }
    return ok;
}

} // namespace

bool copyFileInto(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                  const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    if (!source.isOpen() || !folder.isOpen())
        return false;
    const fs::File out = fs::createUnnamedIn(folder);
    if (!out.isOpen())
        return copyThroughTemp(source, folder, name, rules, stop, digest);
    if (!fs::copyContent(source, out, stop, digest))
        return false;
    giveRights(source, out, rules);
    const fs::Named named = fs::nameUnnamedAt(out, folder, name);
    if (named != fs::Named::Taken)
        return named == fs::Named::Done;
    // Something stands at name: the complete copy takes the temporary name and replaces it.
    const QByteArray temp = copyTempName(name);
    fs::unlinkAt(folder, temp);
    if (fs::nameUnnamedAt(out, folder, temp) != fs::Named::Done)
        return false;
    if (fs::renameAt(folder, temp, folder, name, true))
        return true;
    const int kept = errno;
    fs::unlinkAt(folder, temp);
    errno = kept;
    return false;
}

bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop, QCryptographicHash *digest)
{
    const fs::File in = fs::openSource(fs::encodePath(src));
    const qsizetype slash = dst.lastIndexOf(QLatin1Char('/'));
    if (!in.isOpen() || slash < 0)
        return false;
    const fs::Dir folder = fs::openFolder(fs::encodePath(slash == 0 ? QStringLiteral("/") : dst.left(slash)));
    CopyRules rules;
    rules.keepOwners = currentUserId() == 0;
    return copyFileInto(in, folder, fs::encodePath(dst.mid(slash + 1)), rules, stop, digest);
}

namespace {

// The source folders' status for CopyFolders, asked of the source by path below its root (links
// followed, as the walk follows them).
SourceRights sourceRightsBelow(const QString &sourceRoot)
{
    auto root = std::make_shared<fs::Dir>(fs::openFolder(fs::encodePath(sourceRoot)));
    return [root](QByteArrayView rel, fs::Status &out) {
        if (rel.isEmpty())
            return fs::statOf(*root, out);
        return fs::statAt(*root, rel, fs::Follow::Link, out);
    };
}

// The path of path below root in the file system's bytes ("" for root itself).
QByteArray relativeBytes(const QString &root, const QString &path)
{
    return path.size() <= root.size() ? QByteArray() : fs::encodePath(path.mid(root.size() + 1));
}

// Queues the copy of the source file src (below srcRoot) into its folder below the copy root.
bool queueCopy(CopyingPool &pool, CopyFolders &folders, const QString &src, const QString &srcRoot)
{
    const qsizetype slash = src.lastIndexOf(QLatin1Char('/'));
    const auto folder = folders.folder(relativeBytes(srcRoot, src.left(slash)));
    if (!folder)
        return false;
    pool.add(src, folder, fs::encodePath(QStringView(src).mid(slash + 1).toString()));
    return true;
}

} // namespace

void copyTree(const SourceListing &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log)
{
    CopyFolders folders(dst, true, sourceRightsBelow(src));
    // Of the walk's tests only those of time can have changed since it: names and settings are as
    // it found them, and an unreadable file fails its copy. A folder gone or made anew gets no
    // folder in the copy; a file gone or born anew is left by the pool.
    CopyingPool pool(stop, log, folders.rules(), CopyingPool::Take::Settled);
    QString srcDir;
    std::shared_ptr<const fs::Dir> folder;
    for (const QString &s : tree.files) {
        if (stop)
            break;
        const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
        if (QStringView(s).left(slash) != srcDir) {
            srcDir = s.left(slash);
            folder.reset();
            if (srcDir == src || !isTransientDir(srcDir))
                folder = folders.folder(relativeBytes(src, srcDir));
        }
        if (folder)
            pool.add(s, folder, fs::encodePath(QStringView(s).mid(slash + 1).toString()));
    }
    folder.reset();
    pool.finish();
}

bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop, CopyLog *log)
{
    if (stop || (filter.active && isExcludedFile(src, filter)))
        return false;
    CopyFolders folders(dstRoot, true, sourceRightsBelow(srcRoot), CopyFolders::Use::OneFile);
    const qsizetype slash = src.lastIndexOf(QLatin1Char('/'));
    const auto folder = folders.folder(relativeBytes(srcRoot, src.left(slash)));
    return folder && copyLogged(src, *folder, fs::encodePath(src.mid(slash + 1)), folders.rules(), stop, log);
}

void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceListing &source,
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
    CopyFolders folders(copy, true, sourceRightsBelow(sourceRoot));
    for (const QString &d : changes.newDirs) {
        if (stop)
            return;
        folders.folder(relativeBytes(sourceRoot, d));
    }
    // Nothing to copy opens nothing: a pass without changes leaves even a missing copy folder missing.
    if (changes.newFiles.isEmpty() && changes.changedFiles.isEmpty())
        return;
    CopyingPool pool(stop, log, folders.rules());
    for (const QStringList *list : {&changes.newFiles, &changes.changedFiles}) {
        for (const QString &f : *list) {
            if (stop)
                break;
            if (!(plan.filter.active && isExcludedFile(f, plan.filter)))
                queueCopy(pool, folders, f, sourceRoot);
        }
    }
    pool.finish();
}
