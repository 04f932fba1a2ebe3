#pragma once
#include "store/TaskRecord.h"
#include "store/TaskSetting.h"

#include <QList>
#include <QString>

// Whether the folders of a new task can stand beside each other and beside the tasks already made:
// a copy folder inside its source, a version folder or another task's folders would have its files
// taken for one task's redundant items, or the reverse. Both the new-task dialog and the tool's add
// ask here and word the answer themselves.

// The first test a new task's folders fail, in the order they are tested.
enum class FolderConflict {
    None,
    SourceAndCopy,          // the source and the copy folder lie inside each other
    SourceAndVersions,      // the source and the task's own version folder
    CopyAndVersions,        // the copy folder and the task's own version folder
    RemoteCopyWithVersions, // a copy folder on a server with versions on: their folder is named only later
    SystemCopy,             // the copy folder lies in a system folder of this machine
    TaskFolders,            // the copy folder and another task's source or copy folder
    SourceAndTaskVersions,  // the source and another task's version folder
    CopyAndTaskVersions,    // the copy folder and another task's version folder
};

struct FolderCheck {
    FolderConflict conflict = FolderConflict::None;
    int taskId = 0; // the other task of the Task* conflicts, else 0
};

// Tests source (a local folder) and copy (a local folder or an sftp:// address) with setting's version
// folder against each other and against tasks. Local folders nest as written or with their links
// resolved, letter case ignored; folders on a server nest when host (in any case) and port are the
// same, whoever logs in, and one path lies inside the other. A server on this machine (localhost,
// 127.x, ::1) serves this machine's folders: its path is tested as a local folder too. A text that
// names a folder on another machine never nests with a local one.
FolderCheck checkNewTaskFolders(const QString &source, const QString &copy, const TaskSetting &setting,
                                const QList<TaskRecord> &tasks);
