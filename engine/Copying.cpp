#include "engine/Copying.h"

#include "engine/CopyingPool.h"
#include "engine/Listing.h"
#include "engine/PassLog.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"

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
    fs::setTimes(out, st.accessedNs, st.modifiedNs);
}

// What giveRights gives a copy, for a copy that the server gives it (putCopyAt): no owner there.
fs::Given givenOf(const fs::File &source, const CopyRules &rules)
{
    fs::Given given;
    fs::Status st;
    if (!fs::statOf(source, st))
        return given;
    if (rules.keepModes)
        given.mode = copyMode(st.mode, false);
    given.timesNs = std::make_pair(st.accessedNs, st.modifiedNs);
    return given;
}

// The copy into a file under a temporary name, renamed over name once complete (or, without replace,
// only to a name still free): where no unnamed file can be made, or where name is taken and the
// unnamed file has to be named first.
bool copyThroughTemp(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                     const std::atomic<bool> &stop, Md5 *digest, bool replace)
{
    const QByteArray temp = copyTempName(name);
    bool ok;
    // A small file to a server goes in one exchange, the copying thread waiting once, not three times.
    if (fs::takesPut(source, folder)) {
        ok = fs::putCopyAt(source, folder, temp, name, replace, givenOf(source, rules), stop, digest);
    } else {
        // A stale temporary file (of a pass that was killed) is removed only when the name is not
        // free, since each call is a round trip on a server; the second try's failure is the one told.
        fs::File out = fs::createFileAt(folder, temp);
        if (!out.isOpen() && fs::lastFailure() != fs::Failure::Cut) {
            fs::unlinkAt(folder, temp);
            out = fs::createFileAt(folder, temp);
        }
        if (!out.isOpen())
            return false;
        ok = fs::copyContent(source, out, stop, digest);
        if (ok)
            giveRights(source, out, rules);
        ok = fs::close(out) && ok;
        ok = ok && fs::renameAt(folder, temp, folder, name, replace);
    }
    if (!ok) {
        const int kept = errno;
        fs::unlinkAt(folder, temp);
        errno = kept;
    }
    return ok;
}

} // namespace

bool copyFileInto(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                  const std::atomic<bool> &stop, Md5 *digest, bool replace)
{
    if (!source.isOpen() || !folder.isOpen())
        return false;
    const fs::File out = fs::createUnnamedIn(folder);
    if (!out.isOpen())
        return copyThroughTemp(source, folder, name, rules, stop, digest, replace);
    if (!fs::copyContent(source, out, stop, digest))
        return false;
    giveRights(source, out, rules);
    const fs::Named named = fs::nameUnnamedAt(out, folder, name);
    if (named != fs::Named::Taken || !replace)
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

bool copyFileTo(const QString &src, const QString &dst, const std::atomic<bool> &stop, Md5 *digest,
                qint64 *bytes)
{
    const fs::File in = fs::openSource(fs::encodePath(src));
    const qsizetype slash = dst.lastIndexOf(QLatin1Char('/'));
    if (!in.isOpen() || slash < 0)
        return false;
    if (bytes)
        *bytes = fs::openedSize(in);
    const fs::Dir folder = fs::openFolder(fs::encodePath(slash == 0 ? QStringLiteral("/") : dst.left(slash)));
    CopyRules rules;
    rules.keepOwners = currentUserId() == 0;
    return copyFileInto(in, folder, fs::encodePath(dst.mid(slash + 1)), rules, stop, digest);
}

SourceRights rightsOf(const SourceTree &tree)
{
    fs::Status root;
    fs::statOf(fs::openFolder(tree.rootBytes()), root);
    return [&tree, root](QByteArrayView rel, fs::Status &out) {
        if (rel.isEmpty()) {
            out = root;
            return root.type == fs::Type::Dir;
        }
        const qint32 at = tree.find(rel);
        if (at < 0 || !tree.entry(at).isDir)
            return false;
        const TreeEntry &e = tree.entry(at);
        out = fs::Status();
        out.type = fs::Type::Dir;
        out.mode = e.mode;
        out.uid = e.uid;
        out.gid = e.gid;
        return true;
    };
}

namespace {

// The folder of entry i below the root, as CopyFolders takes it ("" for the root).
QByteArray folderOf(const SourceTree &tree, qint32 i)
{
    const qint32 parent = tree.entry(i).parent;
    return parent < 0 ? QByteArray() : tree.relativePath(parent);
}

} // namespace

void copyTree(const SourceTree &tree, const QString &src, const QString &dst, const std::atomic<bool> &stop,
              CopyLog *log, RemoteRoots *remote, bool keepEqual)
{
    CopyFolders folders(dst, true, rightsOf(tree), remote);
    if (keepEqual) {
        // A copy kept where names differing only in case are one could keep a name's old case.
        const std::shared_ptr<const fs::Dir> root = folders.folder(QByteArray());
        keepEqual = root && !fs::foldsCase(*root);
    }
    // Of the walk's tests only those of time can have changed since it: names and settings are as
    // it found them, and an unreadable file fails its copy. A folder gone or made anew gets no
    // folder in the copy; a file gone or born anew is left by the pool.
    CopyingPool pool(stop, log, folders.rules(), dst, CopyingPool::Take::Settled,
                     keepEqual ? CopyingPool::Existing::KeepEqual : CopyingPool::Existing::Replace);
    PassLog *pass = log ? log->pass : nullptr;
    qint32 parent = -2; // the folder entry of the files being queued
    QString srcDir;
    std::shared_ptr<const fs::Dir> folder;
    PassLog::Cause notReady; // why the files of srcDir are not copied
    for (const qint32 i : tree.files()) {
        if (stop)
            break;
        const TreeEntry &e = tree.entry(i);
        if (e.flags & (entryflag::Unreadable | entryflag::ForeignLink))
            continue;
        if (e.parent != parent) {
            parent = e.parent;
            srcDir = parent < 0 ? src : tree.path(parent);
            folder.reset();
            const bool settled = parent < 0 || !isTransientDir(srcDir);
            if (settled)
                folder = folders.folder(folderOf(tree, i));
            if (!folder)
                notReady = settled ? PassLog::lastFailure() : PassLog::Cause{Reason::Changed, QString()};
        }
        const QString path = srcDir + QLatin1Char('/') + fs::decodeName(tree.name(i));
        if (folder)
            pool.add(path, folder, tree.name(i).toByteArray(), e.size, i);
        else if (pass)
            pass->notBackedUp(path, Operation::Copy, notReady);
    }
    folder.reset();
    pool.finish();
}

void copyChanges(const PassPlan &plan, const ChangeSets &changes, const SourceTree &source,
                 const std::atomic<bool> &stop, CopyLog *log)
{
    if (!plan.usableRoots)
        return;
    const QString &sourceRoot = plan.task.targetPath;
    const QString &copy = plan.task.savePath;
    if (plan.fullCopy) {
        // A server's copies have whole-second times, which a file's seldom match, and its versions
        // share by metadata alone: there every file is written anew.
        copyTree(source, sourceRoot, copy, stop, log, plan.remote.get(),
                 plan.task.setting.version.enable && !plan.remoteCopy);
        return;
    }
    CopyFolders folders(copy, true, rightsOf(source), plan.remote.get());
    for (const qint32 d : changes.newDirs) {
        if (stop)
            return;
        folders.folder(source.relativePath(d));
    }
    // Nothing to copy opens nothing: a pass without changes leaves even a missing copy folder missing.
    if (changes.newFiles.empty() && changes.changedFiles.empty())
        return;
    CopyingPool pool(stop, log, folders.rules(), copy);
    PassLog *pass = log ? log->pass : nullptr;
    const auto add = [&](qint32 i) {
        const QString f = source.path(i);
        if (plan.filter.active && isExcludedFile(f, plan.filter)) {
            // Only its time can have changed since the walk took it.
            if (pass)
                pass->notBackedUp(f, Operation::Copy, Reason::Changed);
            return;
        }
        if (const auto folder = folders.folder(folderOf(source, i)))
            pool.add(f, folder, source.name(i).toByteArray(), source.entry(i).size, i);
        else if (pass)
            pass->notBackedUp(f, Operation::Copy);
    };
    for (const qint32 i : changes.newFiles) {
        if (stop)
            break;
        add(i);
    }
    for (const ChangedEntry &c : changes.changedFiles) {
        if (stop)
            break;
        add(c.entry);
    }
    pool.finish();
}
