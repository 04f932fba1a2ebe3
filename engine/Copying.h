#pragma once
#include "engine/ScanFilter.h"

#include <QString>
#include <atomic>
#include <functional>

// Told of every file a copy tried: its source path and whether it landed.
using CopyObserver = std::function<void(const QString &source, bool copied)>;

// Copies the filtered tree src into dst: sub-directories before a directory's own files; a directory
// below dst is made only when a file is copied into it. Ends early (within about a second) on stop.
void copyTree(const QString &src, const QString &dst, const ScanFilter &filter, bool nested,
              const std::atomic<bool> &stop, const CopyObserver &observer = {});

// Copies one file to the same relative place under dstRoot; false when excluded, failed or stopped.
bool copyOneFile(const QString &src, const QString &srcRoot, const QString &dstRoot, const ScanFilter &filter,
                 const std::atomic<bool> &stop);
