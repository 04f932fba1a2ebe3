#include "engine/VersionCopy.h"

#include "engine/Copying.h"
#include "engine/ItemListing.h"
#include "engine/Moves.h"
#include "engine/Threads.h"


#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// Why a link between versions is safe: a version is never written to once it is made (nothing of
// the engine opens a file of a version for writing), and the engine replaces a file of the copy
// folder only by renaming a new file over it, never by writing into the old one. A file shared by
// several versions therefore keeps, under every name, the content it had when the first of them
// copied it; a later change to the copy folder makes a new file there, whose status-change time
// keeps it from being shared with the versions before it unless its bytes, read and compared, equal
// those of the previous version's file. So that a user's editor, writing in place, cannot change
// every version at once either, a version's files are kept without write permission, their own mode
// recorded with them (fs::recordModeAt) and given back by a restore.

namespace {

// More threads than this only queue up on the disk.
constexpr int kMaxThreads = 16;

// A folder of the copy folder, and whether its counterpart in the version is made yet. Folders are
// made in the version only when something lands in them, parents before children.
struct Node {
    Node *parent = nullptr;
    QByteArray rel;  // relative to the roots, "" for the roots themselves
    QByteArray name; // the last part of rel
    fs::Status stat;
    std::mutex lock; // guards made
    bool made = false;
};

// Gives the open file or folder of a version the owner (where the system allows it), the permissions
// and the times of st, the status of the original as the caller saw it: a set-user (set-group) bit
// stays only where the owner (group) is the original's, so that no copy grants what the original did
// not. A file system that keeps no owner or mode (exFAT) is no failure; false when the times cannot
// be given.
template <typename Entry>
bool giveEntryStatus(const Entry &entry, const fs::Status &st)
{
    if (!entry.isOpen())
        return false;
    // Without root only a group of one's own can be given; the system then refuses the rest, which
    // is no failure: the bits below take it into account.
    if (!fs::setOwner(entry, st.uid, st.gid))
        fs::setOwner(entry, -1, st.gid);
    quint32 mode = st.mode;
    fs::Status now;
    if (fs::statOf(entry, now)) {
        if (now.uid != st.uid)
            mode &= ~quint32(04000);
        if (now.gid != st.gid)
            mode &= ~quint32(02000);
    }
    // exFAT and its like keep no mode: what they show is what the mount says.
    fs::setMode(entry, mode);
    return fs::setTimes(entry, st.accessedNs, st.modifiedNs);
}

bool sameContentAndStatus(const fs::Status &a, const fs::Status &b)
{
    return a.type == fs::Type::File && b.type == fs::Type::File && a.size == b.size && a.modifiedNs == b.modifiedNs
        && a.mode == b.mode && a.uid == b.uid && a.gid == b.gid;
}

constexpr quint32 kWriteBits = 0222;

// The mode the version's file name inside dir stands for: the one recorded with it where it is kept
// without write permission, else its own.
quint32 trueModeAt(const fs::Dir &dir, QByteArrayView name, const fs::Status &st)
{
    quint32 recorded = 0;
    if (!(st.mode & kWriteBits) && fs::recordedModeAt(dir, name, recorded))
        return recorded;
    return st.mode;
}

// Takes write permission from the version's file name inside dir, once its own mode is recorded
// with it (st: its status now). Where no mode can be recorded the file stays as it is: a lost mode
// would cost more than the protection gives.
void writeProtect(const fs::Dir &dir, QByteArrayView name, const fs::Status &st)
{
    if ((st.mode & kWriteBits) && fs::recordModeAt(dir, name, st.mode))
        fs::setModeAt(dir, name, st.mode & ~kWriteBits);
}

class VersionCopier
{
public:
    VersionCopier(const QString &copyPath, const fs::Dir &copyRoot, const fs::Dir &versionRoot,
                  const PreviousVersion &previous, const std::atomic<bool> &stop)
        : copyPath(copyPath), copyRoot(copyRoot), versionRoot(versionRoot), previous(previous), stop(stop)
    {
    }

    VersionCopyOutcome run()
    {
        auto root = std::make_unique<Node>();
        root->made = true;
        queue.push_back(root.get());
        nodes.push_back(std::move(root));
        runOnThreads(kMaxThreads, [this]() { work(); });

        VersionCopyOutcome out;
        out.counts = {linked, cloned, copied, links, linksNotKept, compared};
        if (!failure.isEmpty()) {
            out.failure = failure;
            return out;
        }
        if (stop) {
            out.stopped = true;
            return out;
        }
        // Folders get their permissions and times once filled, children before parents: a
        // read-only folder would refuse what goes in it, and every entry made moves its time. One
        // depth at a time, the folders of a depth on all threads.
        std::vector<std::vector<Node *>> byDepth;
        for (Node *node : madeOrder) {
            const size_t depth = size_t(node->rel.count('/'));
            if (byDepth.size() <= depth)
                byDepth.resize(depth + 1);
            byDepth[depth].push_back(node);
        }
        for (auto level = byDepth.crbegin(); level != byDepth.crend() && failure.isEmpty(); ++level) {
            std::atomic<size_t> next{0};
            runOnThreads(kMaxThreads, [&]() {
                for (size_t k = next++; k < level->size() && !failing; k = next++) {
                    const Node *node = (*level)[k];
                    if (!giveEntryStatus(fs::openFolderBelow(versionRoot, node->rel), node->stat))
                        fail(failed(node->rel, QByteArray()));
                }
            });
        }
        if (!failure.isEmpty()) {
            out.failure = failure;
            return out;
        }
        out.complete = true;
        return out;
    }

private:
    bool ending() const { return stop || failing; }

    void work()
    {
        std::unique_lock<std::mutex> l(queueLock);
        for (;;) {
            wake.wait(l, [this]() { return ending() || !queue.empty() || busy == 0; });
            if (ending() || queue.empty()) {
                wake.notify_all();
                return;
            }
            Node *node = queue.front();
            queue.pop_front();
            ++busy;
            l.unlock();
            copyFolder(*node);
            l.lock();
            --busy;
            wake.notify_all();
        }
    }

    // The sentence of a failure at rel/name below the copy folder, with the system's reason.
    QString failed(const QByteArray &rel, const QByteArray &name) const
    {
        QByteArray path = rel;
        if (!name.isEmpty())
            path += (path.isEmpty() ? QByteArray() : QByteArray("/")) + name;
        const QString where = copyPath + (path.isEmpty() ? QString() : QLatin1Char('/') + fs::decodePath(path));
        return QStringLiteral("未能创建版本：%1 未能存入版本（%2）").arg(where, fs::lastFailureText());
    }

    void fail(const QString &sentence)
    {
        {
            std::lock_guard<std::mutex> l(queueLock);
            if (failure.isEmpty())
                failure = sentence;
            failing = true;
        }
        wake.notify_all();
    }

    // The folder of node in the version, made (with its parents) when it is not yet.
    fs::Dir versionFolder(Node &node)
    {
        if (!node.parent)
            return fs::openFolderBelow(versionRoot, QByteArray());
        std::lock_guard<std::mutex> l(node.lock);
        if (node.made)
            return fs::openFolderBelow(versionRoot, node.rel);
        const fs::Dir parent = versionFolder(*node.parent);
        // Private until its status is given, once the copy is complete.
        fs::Dir dir = fs::makeDirAt(parent, node.name, 0700) ? fs::openFolderAt(parent, node.name, fs::Follow::Never)
                                                             : fs::Dir();
        if (dir.isOpen()) {
            node.made = true;
            std::lock_guard<std::mutex> q(queueLock);
            madeOrder.push_back(&node);
        }
        return dir;
    }

    void copyFolder(Node &node)
    {
        const fs::Dir from = fs::openFolderBelow(copyRoot, node.rel);
        // A folder swapped since it was listed is not the one the version is to hold.
        fs::Status now;
        fs::statOf(from, now);
        if (!from.isOpen() || (node.parent && (now.dev != node.stat.dev || now.ino != node.stat.ino))) {
            fail(failed(node.rel, QByteArray()));
            return;
        }
        const fs::Dir before = previous.root ? fs::openFolderBelow(*previous.root, node.rel) : fs::Dir();
        std::vector<QByteArray> names;
        if (!fs::readNames(from, [&names](QByteArrayView name, fs::Type) { names.push_back(name.toByteArray()); })) {
            fail(failed(node.rel, QByteArray()));
            return;
        }
        fs::Dir to;
        const auto ready = [&]() {
            if (!to.isOpen())
                to = versionFolder(node);
            return to.isOpen();
        };
        for (const QByteArray &name : names) {
            if (ending())
                return;
            fs::Status st;
            fs::statAt(from, name, fs::Follow::Never, st);
            switch (st.type) {
            case fs::Type::Dir:
                addFolder(node, name, st);
                break;
            case fs::Type::Link:
                if (!ready())
                    return fail(failed(node.rel, name));
                switch (fs::copyLinkAt(from, name, to, name)) {
                case fs::Linked::Done:
                    ++links;
                    break;
                case fs::Linked::Unsupported:
                    ++linksNotKept;
                    break;
                case fs::Linked::Failed:
                    return fail(failed(node.rel, name));
                }
                break;
            case fs::Type::File:
                // A copy cut off by a crash is no backed-up data.
                if (name.startsWith(".qinglan-") && isCopyTempName(fs::decodePath(name)))
                    break;
                if (!ready() || !copyFile(from, before, to, node.rel, name, st))
                    return fail(failed(node.rel, name));
                break;
            case fs::Type::Other: // pipes, sockets and devices have no content to keep
            case fs::Type::None:  // gone since the listing: the next version has it, if it comes back
                break;
            }
        }
    }

    void addFolder(Node &parent, const QByteArray &name, const fs::Status &st)
    {
        auto child = std::make_unique<Node>();
        child->parent = &parent;
        child->name = name;
        child->rel = parent.rel.isEmpty() ? name : parent.rel + '/' + name;
        child->stat = st;
        {
            std::lock_guard<std::mutex> l(queueLock);
            queue.push_back(child.get());
            nodes.push_back(std::move(child));
        }
        wake.notify_one();
    }

    bool copyFile(const fs::Dir &from, const fs::Dir &before, const fs::Dir &to, const QByteArray &rel,
                  const QByteArray &name, const fs::Status &st)
    {
        // A file moved by this pass stood at its old path when the previous version copied it; its
        // rename may have set its status-change time anew.
        const fs::Dir *keptDir = &before;
        QByteArray keptName = name;
        qint64 changedNs = st.changedNs;
        fs::Dir movedFrom;
        QByteArray old;
        if (previous.moved && !previous.moved->isEmpty() && previous.root
            && previous.moved->before(rel.isEmpty() ? name : rel + '/' + name, old, &changedNs)) {
            movedFrom = fs::openFolderBelow(*previous.root, parentOfRel(old));
            keptDir = &movedFrom;
            keptName = nameOfRel(old);
        }
        fs::Status kept;
        if (keptDir->isOpen() && fs::statAt(*keptDir, keptName, fs::Follow::Never, kept)
            && (kept.mode = trueModeAt(*keptDir, keptName, kept), sameContentAndStatus(st, kept))
            && unchangedSince(from, name, *keptDir, keptName, st, changedNs)) {
            switch (fs::linkFileAt(*keptDir, keptName, to, name)) {
            case fs::Linked::Done:
                // A version made before its files were kept read-only shares a writable one.
                if (fs::Status now; fs::statAt(to, name, fs::Follow::Never, now))
                    writeProtect(to, name, now);
                ++linked;
                return true;
            case fs::Linked::Failed:
                return false;
            case fs::Linked::Unsupported:
                break;
            }
        }
        const auto finish = [&st](const fs::File &made) { return giveEntryStatus(made, st); };
        const fs::Copied made = fs::cloneFileAt(from, name, to, name, finish, stop);
        if (made != fs::Copied::Failed) {
            if (fs::Status now; fs::statAt(to, name, fs::Follow::Never, now))
                writeProtect(to, name, now);
            ++(made == fs::Copied::Cloned ? cloned : copied);
            return true;
        }
        // A stop is no failure of the file.
        return stop;
    }

    // Whether the copy folder's file name (status st) holds what the previous version's file of the
    // same name holds. Untouched since that version began (strictly before its stamp: a change in
    // the same tick may have come after it) it does, as does every copy a full pass found equal and
    // kept; written anew since (a full pass without versions, a copy of equal size and time), only
    // the bytes tell.
    bool unchangedSince(const fs::Dir &from, const QByteArray &name, const fs::Dir &before, const QByteArray &keptName,
                        const fs::Status &st, qint64 changedNs)
    {
        if (changedNs < previous.stampNs)
            return true;
        const fs::File now = fs::openFileAt(from, name, fs::Follow::Never);
        const fs::File kept = fs::openFileAt(before, keptName, fs::Follow::Never);
        fs::Status opened;
        // The file compared is the one whose status was read: one swapped in since is copied.
        if (!fs::statOf(now, opened) || opened.ino != st.ino || opened.dev != st.dev)
            return false;
        const bool same = fs::compareContent(now, kept, &stop) == fs::Compared::Same;
        if (same)
            ++compared;
        return same;
    }

    const QString copyPath;
    const fs::Dir &copyRoot;
    const fs::Dir &versionRoot;
    const PreviousVersion previous;
    const std::atomic<bool> &stop;

    std::mutex queueLock; // guards queue, busy, nodes, madeOrder, failure
    std::condition_variable wake;
    std::deque<Node *> queue;
    int busy = 0;
    std::deque<std::unique_ptr<Node>> nodes;
    std::vector<Node *> madeOrder;
    QString failure;
    std::atomic<bool> failing{false};
    std::atomic<qint64> linked{0}, cloned{0}, copied{0}, links{0}, linksNotKept{0}, compared{0};
};

} // namespace

bool giveStatus(const fs::Dir &dir, const fs::Status &st)
{
    return giveEntryStatus(dir, st);
}

VersionCopyOutcome copyIntoVersion(const QString &copyPath, const fs::Dir &copyRoot, const fs::Dir &versionRoot,
                                   const PreviousVersion &previous, const std::atomic<bool> &stop)
{
    return VersionCopier(copyPath, copyRoot, versionRoot, previous, stop).run();
}
