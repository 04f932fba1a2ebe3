#include "engine/Roots.h"

#include "engine/Listing.h"
#include "engine/PassPlan.h"
#include "platform/FileSystem.h"
#include "platform/Identity.h"

#include <QDir>
#include <QList>

namespace {

// Whether anything at all stands in the open folder.
bool holdsItems(const fs::Dir &dir)
{
    bool any = false;
    fs::readNames(dir, [&any](QByteArrayView, fs::Type) { any = true; });
    return any;
}

} // namespace

bool isUsableRoot(const QString &path)
{
    return !path.isEmpty() && QDir::isAbsolutePath(path);
}

std::optional<RootFailure> passFailure(const PassPlan &plan, const SourceTree &source, bool snapshotHasRows,
                                      bool firstPass)
{
    const QString &sourceRoot = plan.task.targetPath;
    const QString &copyRoot = plan.task.savePath;
    const fs::Dir copy = fs::openFolder(fs::encodePath(copyRoot));
    if (!copy.isOpen() && !firstPass)
        return RootFailure{Reason::CopyMissing, copyRoot};
    const bool copyHoldsItems = copy.isOpen() && holdsItems(copy);
    if (copy.isOpen() && !copyHoldsItems && snapshotHasRows && !firstPass)
        return RootFailure{Reason::CopyEmpty, copyRoot};
    if (!source.rootListed())
        return RootFailure{Reason::SourceMissing, sourceRoot};
    if (source.rootEntriesBeforeFilters() == 0 && (snapshotHasRows || copyHoldsItems))
        return RootFailure{Reason::SourceEmpty, sourceRoot};
    return std::nullopt;
}

TaskFolder openTaskFolder(const QString &path)
{
    // Beyond as many links on one way the system itself gives up (ELOOP).
    constexpr int kMaxLinks = 40;
    TaskFolder out;
    if (!isUsableRoot(path))
        return out;
    const unsigned user = currentUserId();
    // The names still to go, the next one last; and the way gone so far, as text for the sentence.
    QList<QByteArray> pending;
    const auto push = [&pending](const QByteArray &way) {
        const QList<QByteArray> parts = way.split('/');
        for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
            if (!it->isEmpty() && *it != ".")
                pending.append(*it);
        }
    };
    push(fs::encodePath(path));
    QByteArray walked;
    fs::Dir dir = fs::openFolder("/");
    int links = 0;
    while (dir.isOpen() && !pending.isEmpty()) {
        const QByteArray name = pending.takeLast();
        if (name == "..") {
            // The folder's own parent, as the system goes up: a link followed before is not gone back.
            dir = fs::openFolderAt(dir, name, fs::Follow::Never);
            walked.truncate(qMax<qsizetype>(walked.lastIndexOf('/'), 0));
            continue;
        }
        fs::Status st;
        fs::statAt(dir, name, fs::Follow::Never, st);
        if (st.type != fs::Type::Link) {
            dir = fs::openFolderAt(dir, name, fs::Follow::Never);
            walked += '/' + name;
            continue;
        }
        if (st.uid != user && st.uid != 0) {
            out.foreignLink = fs::decodePath(walked + '/' + name);
            return out;
        }
        const QByteArray target = fs::readLinkAt(dir, name);
        fs::Status again;
        // The link read must be the one judged: one swapped in between is not followed.
        if (target.isEmpty() || ++links > kMaxLinks || !fs::statAt(dir, name, fs::Follow::Never, again)
            || again.ino != st.ino || again.uid != st.uid)
            return out;
        if (target.startsWith('/')) {
            dir = fs::openFolder("/");
            walked.clear();
        }
        push(target);
    }
    out.dir = std::move(dir);
    return out;
}
