#pragma once
#include "engine/CopyFolders.h"
#include "platform/FileSystem.h"

#include <QByteArrayView>
#include <atomic>

class Md5;

// Whether the file name inside folder already is the copy that copyFileInto would make of source
// (opened by openSource, not read yet) under rules, so that it may stay as it stands: a regular file
// with no other name (a link standing at name is never followed), source's size and modification
// time, the owner, group and permission bits such a copy gets, and source's bytes, read from both side
// by side to the end. Nothing is written to the file nor given to it, so that a version made before
// still finds it untouched since (its access time is the reads' own). A source or a file that changes while they are read, a
// failed read or a stop make it false; source is then read part way. digest, when given, is fed
// source's content as it is read: all of it only when true.
bool isEqualCopy(const fs::File &source, const fs::Dir &folder, QByteArrayView name, const CopyRules &rules,
                 const std::atomic<bool> &stop, Md5 *digest);
