#include "engine/EqualCopy.h"

#include "platform/Identity.h"

namespace {

// Whether the copy's status (copy) is what copyFileInto gives a copy of the source (status source):
// the size and modification time it takes over, and the owner, group and bits it sets. A file system
// that keeps no mode shows the mount's: there the bits say nothing.
bool statusAsCopied(const fs::Status &source, const fs::Status &copy, const CopyRules &rules)
{
    if (copy.type != fs::Type::File || copy.links != 1 || copy.size != source.size
        || copy.modifiedNs != source.modifiedNs)
        return false;
    // Without root a copy is the pass's own: one of another owner was not made by a pass.
    const bool owned = rules.keepOwners ? copy.uid == source.uid && copy.gid == source.gid
                                        : copy.uid == currentUserId();
    if (!owned)
        return false;
    return !rules.keepModes || copy.mode == copyMode(source.mode, rules.keepOwners);
}

// Whether status now still says what before did: nothing written, no mode, owner or time given since.
bool unchanged(const fs::Status &before, const fs::Status &now)
{
    return now.dev == before.dev && now.ino == before.ino && now.size == before.size
        && now.modifiedNs == before.modifiedNs && now.changedNs == before.changedNs;
}

} // namespace

bool isEqualCopy(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                 const std::atomic<bool> &stop, Md5 *digest)
{
    fs::Status from, to;
    if (!source.isOpen() || !fs::statOf(source, from))
        return false;
    const fs::File copy = fs::openFileAt(folder, name, fs::Follow::Never);
    if (!fs::statOf(copy, to) || !statusAsCopied(from, to, rules))
        return false;
    if (fs::compareContent(source, copy, &stop, digest) != fs::Compared::Same)
        return false;
    // Both as they were before the read, and the name still the file that was read: what stays is
    // what was compared.
    fs::Status fromAfter, toAfter, named;
    return fs::statOf(source, fromAfter) && unchanged(from, fromAfter) && fs::statOf(copy, toAfter)
        && unchanged(to, toAfter) && fs::statAt(folder, name, fs::Follow::Never, named) && unchanged(to, named);
}
