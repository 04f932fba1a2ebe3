#pragma once
#include "platform/FileSystem.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// One folder of a walk of the copy side: open (relative to its parent, never through a link), with
// its path below the walk's root.
class ItemFolder
{
public:
    ItemFolder(std::shared_ptr<const fs::Dir> dir, QByteArray rel, quint64 dev);

    const fs::Dir &dir() const { return *handle; }
    const std::shared_ptr<const fs::Dir> &shared() const { return handle; }
    // Names separated by "/", in the file system's bytes; "" for the root.
    const QByteArray &rel() const { return path; }
    quint64 dev() const { return device; }
    // Lets the pass's user write into and enter the folder while the walk works in it, where its mode
    // does not (a pass not run as root, a 0555 folder); the walk gives it its mode back when the folder
    // is done. False when it cannot be opened up.
    bool openUp();
    // Whether openUp changed the mode, and the mode to give back.
    bool openedUp() const { return restore; }
    quint32 modeBefore() const { return before; }
    // The folder was opened up before it could be opened at all; its mode goes back to before.
    void openedUpAlready(quint32 mode);

private:
    std::shared_ptr<const fs::Dir> handle;
    QByteArray path;
    quint64 device;
    bool restore = false;
    quint32 before = 0;
};

// One entry of a folder as the walk of the copy side meets it.
struct Item {
    QByteArray name;
    fs::Status status;       // of the entry itself: a link is Type::Link
    bool folderLink = false; // a link that leads to a folder (never entered)
    bool enter = false;      // set by the visitor: walk into this real folder next
};

// The folder rel below root (names joined by "/", "" for root itself), opened one name at a time
// relative to the one before, never through a link and never into a folder of another file system
// than dev or a mount's root: a folder the walk below would enter, as it stands now. A folder the
// pass's user cannot enter is opened up for the moment it takes. Null when there is no such folder.
std::shared_ptr<const fs::Dir> openWalkedFolder(const std::shared_ptr<const fs::Dir> &root, quint64 dev,
                                                const QByteArray &rel);
// The folder part of a relative path ("" for a name in the root) and its last name.
QByteArray parentOfRel(const QByteArray &rel);
QByteArray nameOfRel(const QByteArray &rel);

// Reads every folder below root on a few threads at once, each relative to its parent with one
// status call per entry (none following a link), and calls visit(folder, items) for each folder with
// all of its entries, on the thread that read it: several folders are visited at once. The folders
// the visitor marks with enter are read next; a folder of another file system (a mount below root) is
// never entered, nor one that was swapped for a link meanwhile. A folder opened up by the visitor (or
// by the walk, to read it) gets its mode back once its visit has ended. Holds only the folders still
// to be read.
void walkItems(const std::shared_ptr<const fs::Dir> &root,
               const std::function<void(ItemFolder &folder, std::vector<Item> &items)> &visit);
