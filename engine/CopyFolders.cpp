#include "engine/CopyFolders.h"

#include "common/Md5.h"
#include "engine/Roots.h"
#include "platform/Identity.h"
#include "remote/SftpUrl.h"

#include <QDateTime>
#include <QDir>

namespace {

const QByteArray kTempPrefix(".qinglan-");
const QByteArray kTempSuffix(".part");
constexpr int kTempHashLength = 16;

// Made private: nobody else sees into a folder while the pass fills it.
constexpr quint32 kWorkingMode = 0700;
// Owner read, write and search: what the pass needs in a folder it works in.
constexpr quint32 kOwnerAll = 0700;
// Folders of a server settled at once: each is one round trip that waits for the server.
constexpr int kSettlingThreads = 8;
constexpr size_t kMaxSettlesQueued = 256;

} // namespace

quint32 copyMode(quint32 mode, bool keepOwners)
{
    return keepOwners ? (mode & 07777) : (mode & 01777);
}

QByteArray copyTempName(QByteArrayView name)
{
    const QByteArray hash = Md5::of(name).toHex();
    return kTempPrefix + hash.left(kTempHashLength) + kTempSuffix;
}

bool isCopyTempName(const QString &fileName)
{
    if (fileName.size() != kTempPrefix.size() + kTempHashLength + kTempSuffix.size()
        || !fileName.startsWith(QLatin1String(kTempPrefix)) || !fileName.endsWith(QLatin1String(kTempSuffix)))
        return false;
    for (int i = int(kTempPrefix.size()); i < kTempPrefix.size() + kTempHashLength; ++i) {
        const QChar c = fileName.at(i);
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

void removeStaleTemps(const fs::Dir &dir, qint64 olderThanMSecs)
{
    std::vector<QByteArray> stale;
    fs::readNames(dir, [&](QByteArrayView name, fs::Type type) {
        if ((type == fs::Type::File || type == fs::Type::None) && name.startsWith(kTempPrefix)
            && isCopyTempName(QString::fromLatin1(name)))
            stale.emplace_back(name.toByteArray());
    });
    for (const QByteArray &name : stale) {
        fs::Status st;
        if (fs::statAt(dir, name, fs::Follow::Never, st) && st.type == fs::Type::File && fs::msecsOf(st.birthNs) <= olderThanMSecs)
            fs::unlinkAt(dir, name);
    }
}

CopyFolders::CopyFolders(const QString &rootPath, bool create, SourceRights rights, RemoteRoots *remote)
    : rootPath(rootPath), create(create), rights(std::move(rights)), remote(remote)
{
}

CopyFolders::~CopyFolders()
{
    finish();
}

const CopyRules &CopyFolders::rules()
{
    openRoot();
    return copyRules;
}

bool CopyFolders::openRoot()
{
    if (triedRoot)
        return !open.empty();
    triedRoot = true;
    startMSecs = QDateTime::currentMSecsSinceEpoch();
    const bool local = !remote::isRemotePath(rootPath);
    if (local && create && !QFileInfo::exists(rootPath)) {
        if (!QDir().mkpath(rootPath))
            return false;
        rootMade = true;
    }
    fs::Dir root = ::openRoot(rootPath, remote);
    if (!root.isOpen())
        return false;
    // The owners of this machine mean nothing on a server, and a pass there is never its root.
    copyRules.keepOwners = local && currentUserId() == 0;
    fs::Status now;
    fs::statOf(root, now);
    // The probe needs to write in the root too: a root the pass's user may not write in is opened up
    // first, and gets its mode again when the pass is done with it.
    const bool openedUp = !copyRules.keepOwners && (now.mode & kOwnerAll) != kOwnerAll
        && fs::setMode(root, now.mode | kOwnerAll);
    copyRules.keepModes = fs::keepsModes(root);
    if (!local && !settling)
        settling = std::make_unique<JobPool<Level>>(neverStop, kSettlingThreads, kMaxSettlesQueued,
                                                    [](Level &left) { applyNow(left); });
    Level level;
    level.dir = std::make_shared<const fs::Dir>(std::move(root));
    level.made = rootMade;
    plan(level, QByteArray(), now, rootMade);
    if (openedUp && !level.settle) {
        level.settle = true;
        level.mode = now.mode;
    }
    removeStaleTemps(*level.dir, startMSecs);
    open.push_back(std::move(level));
    openRel.clear();
    return true;
}

void CopyFolders::plan(Level &level, const QByteArray &rel, const fs::Status &now, bool made)
{
    if (!copyRules.keepModes)
        return;
    fs::Status source;
    const bool known = rights && rights(rel, source) && source.type == fs::Type::Dir;
    level.mode = known ? copyMode(source.mode, copyRules.keepOwners) : now.mode;
    if (known && copyRules.keepOwners && (made || source.uid != now.uid || source.gid != now.gid)) {
        level.uid = source.uid;
        level.gid = source.gid;
    }
    // Root writes and enters anywhere; any other user needs owner write and search on the folder.
    const bool openUp = !copyRules.keepOwners && (now.mode & kOwnerAll) != kOwnerAll;
    if (openUp)
        fs::setMode(*level.dir, now.mode | kOwnerAll);
    level.settle = openUp || level.uid >= 0 || level.mode != now.mode;
}

bool CopyFolders::enter(QByteArrayView name, const QByteArray &rel)
{
    const fs::Dir &parent = *open.back().dir;
    const auto newMode = [&] {
        fs::Status source;
        const bool known = rights && rights(rel, source);
        return known && copyRules.keepModes ? kWorkingMode : 0777;
    };
    // Entered again: what it was given when left lands first, so that it is seen as it will stay.
    if (settling && cleaned.contains(rel))
        settling->finish();
    // In a folder this pass made the name is free but for what someone else put there meanwhile, which
    // the make finds: made at once, without asking first (a round trip or two on a server).
    bool made = open.back().made && fs::makeDirAt(parent, name, newMode());
    fs::Dir dir = fs::openFolderAt(parent, name, fs::Follow::Never);
    if (made && !dir.isOpen())
        return false;
    if (!dir.isOpen()) {
        fs::Status st;
        if (fs::statAt(parent, name, fs::Follow::Never, st)) {
            if (st.type == fs::Type::Dir && !copyRules.keepOwners && (st.mode & kOwnerAll) != kOwnerAll) {
                // A folder of the copy its owner cannot read or enter: opened up like any other.
                fs::setModeAt(parent, name, st.mode | kOwnerAll);
                dir = fs::openFolderAt(parent, name, fs::Follow::Never);
                if (dir.isOpen())
                    fs::setMode(dir, st.mode);
            } else if (st.type == fs::Type::Link) {
                // A link on the way is replaced, so that nothing is ever written through it.
                if (!fs::unlinkAt(parent, name))
                    return false;
            } else {
                return false;
            }
        }
        if (!dir.isOpen()) {
            if (!fs::makeDirAt(parent, name, newMode()))
                return false;
            made = true;
            dir = fs::openFolderAt(parent, name, fs::Follow::Never);
            if (!dir.isOpen())
                return false;
        }
    }
    Level level;
    level.name = name.toByteArray();
    level.made = made;
    level.dir = std::make_shared<const fs::Dir>(std::move(dir));
    fs::Status now;
    fs::statOf(*level.dir, now);
    plan(level, rel, now, made);
    // Once per folder: entered again, it may hold this pass's own copies still being written, which a
    // server's whole-second times (and its own clock) cannot tell from older ones. A folder just made
    // holds none.
    if (!cleaned.contains(rel)) {
        cleaned.insert(rel);
        if (!made)
            removeStaleTemps(*level.dir, startMSecs);
    }
    open.push_back(std::move(level));
    return true;
}

std::shared_ptr<const fs::Dir> CopyFolders::folder(QByteArrayView rel)
{
    if (!openRoot())
        return nullptr;
    // Back up to the innermost open folder that rel lies in.
    while (open.size() > 1
           && !(rel == openRel || (rel.startsWith(openRel) && rel.size() > openRel.size() && rel[openRel.size()] == '/')))
        leave();
    if (rel == openRel)
        return open.back().dir;
    qsizetype pos = openRel.isEmpty() ? 0 : openRel.size() + 1;
    while (pos <= rel.size()) {
        qsizetype slash = rel.indexOf('/', pos);
        if (slash < 0)
            slash = rel.size();
        const QByteArrayView name = rel.sliced(pos, slash - pos);
        const QByteArray sub = rel.first(slash).toByteArray();
        if (name.isEmpty() || !enter(name, sub))
            return nullptr;
        openRel = sub;
        pos = slash + 1;
    }
    return open.back().dir;
}

void CopyFolders::leave()
{
    Level level = std::move(open.back());
    open.pop_back();
    const qsizetype slash = openRel.lastIndexOf('/');
    openRel.truncate(slash < 0 ? 0 : slash);
    if (level.settle)
        left.push_back(std::move(level));
    settleLeft(false);
}

void CopyFolders::settleLeft(bool force)
{
    for (auto it = left.begin(); it != left.end();) {
        if (force || it->dir.use_count() == 1) {
            apply(*it);
            it = left.erase(it);
        } else {
            ++it;
        }
    }
}

void CopyFolders::apply(const Level &level)
{
    if (settling)
        settling->add(level);
    else
        applyNow(level);
}

void CopyFolders::applyNow(const Level &level)
{
    // The owner first: giving one clears setuid and setgid, which the mode then sets again.
    if (level.uid >= 0)
        fs::setOwner(*level.dir, level.uid, level.gid);
    fs::setMode(*level.dir, level.mode);
}

void CopyFolders::finish()
{
    settleLeft(true);
    if (settling)
        settling->finish();
    // The folders on the way to the last, deepest first: each may close its parent to its owner.
    while (!open.empty()) {
        if (open.back().settle)
            applyNow(open.back());
        open.pop_back();
    }
    openRel.clear();
    triedRoot = false;
    rootMade = false;
    cleaned.clear();
}
