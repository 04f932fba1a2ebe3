#pragma once
#include "engine/RestorePoints.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>

// One file or folder a search found in a point.
struct FoundItem {
    QString relative; // relative to the point's folder, which is relative to the source folder
    bool isDir = false;
    int point = 0; // index into the points searched
};

// Walks the folder of every point in turn, never into or through a link, and calls found for every
// file and folder whose name contains text, letter case ignored; each point's finds come in the
// order of its walk, as they are found. Returns soon after stop is raised. An empty text finds nothing.
void searchKeptNames(const QList<RestorePoint> &points, const QString &text,
                     const std::function<void(const FoundItem &item)> &found, const std::atomic<bool> &stop);
