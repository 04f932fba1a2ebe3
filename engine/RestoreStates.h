#pragma once
#include "engine/RestorePoints.h"

#include <QList>
#include <QString>
#include <atomic>

class RemoteRoots;

// What a point holds at one relative path. Nothing below a point's folder is reached through a
// link: a link on the way, or standing at the path itself, is no kept state.
struct KeptItem {
    enum class Kind { None, File, Folder };
    Kind kind = Kind::None;
    qint64 size = 0;          // of a file
    qint64 modifiedMSecs = 0; // milliseconds since the epoch

    bool exists() const { return kind != Kind::None; }
};

// What stands at relative below root (a point's folder; links on the way to root itself followed; on a
// server, reached through remote).
KeptItem keptItemAt(const QString &root, const QString &relative, RemoteRoots *remote = nullptr);

// One kept state of a path: the point (an index into the points it was found in) and what it holds.
struct KeptState {
    int point = 0;
    KeptItem item;
};

// Every state of relative, in the order of points (newest first): the points that hold nothing there
// are left out.
QList<KeptState> keptStates(const QList<RestorePoint> &points, const QString &relative);

// How a kept file compares with the file at the same place in the source folder now.
enum class CurrentMatch {
    Same,      // same size and modification time (whole seconds), and same content when compared
    Differs,
    NoCurrent, // nothing of that kind stands in the source folder
    Folder,    // a kept folder: nothing compared
};

// Compares the state item, found at relative below root (on a server through remote), with the item at
// currentPath. With byMd5 (a task that compares by MD5) a file of the same size and time is also
// compared by its digest; a raised stop ends that read within a piece, the answer then Differs.
CurrentMatch compareWithCurrent(const QString &root, const QString &relative, const KeptItem &item,
                                const QString &currentPath, bool byMd5, const std::atomic<bool> *stop = nullptr,
                                RemoteRoots *remote = nullptr);

// One file or folder directly inside a folder of the points, with the points that hold it.
struct KeptChild {
    QString name;
    bool isDir = false;
    QList<int> points; // indexes into the points listed, ascending
};

// The files and folders directly in the folder relative of every point, merged by name and kind:
// folders first, then files, each by name (letter case ignored). Links are left out.
QList<KeptChild> keptChildren(const QList<RestorePoint> &points, const QString &relative);
