/*
 * Sums allocated bytes by walking each version folder depth first. One Counter serves the whole
 * call, so its set of device and inode pairs carries over between versions, and a hard-linked file
 * adds its size only where it is first met.
 */
#include "engine/VersionSpace.h"

#include "engine/Roots.h"
#include "platform/FileSystem.h"

#include <QPair>
#include <QSet>

#include <vector>

namespace {

struct Counter {
    const std::atomic<bool> &stop;
    QSet<QPair<quint64, quint64>> seen; // files with more than one name, counted already
    qint64 bytes = 0;

    void add(const fs::Status &st)
    {
        // A file of 4096 allocated bytes with three names in these versions adds 4096 once; the
        // other two return early. Single-name files skip the set, which keeps it small.
        if (st.type == fs::Type::File && st.links > 1) {
            const QPair<quint64, quint64> id{st.dev, st.ino};
            if (seen.contains(id))
                return;
            seen.insert(id);
        }
        bytes += st.allocated;
    }

    void countFolder(const fs::Dir &dir)
    {
        std::vector<QByteArray> folders;
        fs::readNames(dir, [&](QByteArrayView name, fs::Type) {
            // This leaves only the callback; names still delivered after a stop are passed over
            // unmeasured.
            if (stop)
                return;
            fs::Status st;
            fs::statAt(dir, name, fs::Follow::Never, st);
            if (st.type == fs::Type::Dir)
                folders.push_back(name.toByteArray());
            else
                add(st);
        });
        for (const QByteArray &name : folders) {
            if (stop)
                return;
            const fs::Dir sub = fs::openFolderAt(dir, name, fs::Follow::Never);
            fs::Status st;
            fs::statOf(sub, st);
            add(st);
            countFolder(sub);
        }
    }
};

} // namespace

VersionSpace measureVersionSpace(const QString &saveDir, const QStringList &names, const std::atomic<bool> &stop)
{
    VersionSpace out;
    Counter counter{stop, {}, 0};
    const fs::Dir root = openRoot(saveDir, nullptr);
    for (const QString &name : names) {
        if (stop)
            break;
        const fs::Dir version = fs::openFolderAt(root, fs::encodePath(name), fs::Follow::Never);
        // A name whose folder cannot be opened adds neither bytes nor a version.
        if (!version.isOpen())
            continue;
        ++out.versions;
        fs::Status st;
        fs::statOf(version, st);
        counter.add(st);
        counter.countFolder(version);
    }
    out.bytes = counter.bytes;
    return out;
}
