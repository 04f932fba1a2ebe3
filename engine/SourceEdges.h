#pragma once
#include <QString>

class PassLog;
class SourceTree;
struct PassPlan;

// What the walk found that the copy folder must not take as it stands, marked in the tree before
// anything is compared or copied. A marked folder keeps its copy and its rows (as one that could not
// be listed), a marked file keeps them too (as one that could not be read), and each is reported.

// A folder of the source that was a mount point (another file system than its parent) as the last
// pass found it, and now is empty or on its parent's file system, is a drive that is not plugged in:
// taking its empty folder for "everything was deleted" would delete the drive's whole backup. It is
// reported (挂载的磁盘不在) and stays recorded until the drive is back or the folder is gone. The
// folders that are mount points now are recorded in the task's database on connection.
void keepUnpluggedMounts(SourceTree &source, const QString &connection, PassLog &log);

// Where the copy folder's file system folds case (probed once per pass in the copy folder), names of
// one source folder that differ only in case would share one copy: of each such set one is copied
// (the one whose name the copy folder holds already, else the first by its bytes), the others are
// reported (名称仅大小写不同) and never copied, so no twin's copy ever holds another's content.
void keepCaseTwinsApart(const PassPlan &plan, SourceTree &source, PassLog &log);
