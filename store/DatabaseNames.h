#pragma once
#include <QString>

// The names of the database files and of the connections to them, spelled in this one place.

// Database name and connection of data/main.db on the window's thread.
inline const QString kMainDatabase = QStringLiteral("main");

// "bak_<id>": the database name of a task's snapshot file, and the connection the window's thread
// uses while it makes the file's table.
QString taskDatabaseName(int taskId);
// "data/bak_<id>.db", relative to the application folder.
QString taskDatabaseFile(int taskId);
// "t_bak_<id>": a worker's connection to its task database.
QString workerConnectionName(int taskId);
// "t_main_<id>": a worker's connection to data/main.db for its version step.
QString versionConnectionName(int taskId);
// "h_bak_<id>": the window's connection to a task database while it reads the task's history; "l_bak_<id>"
// that of the thread that reads the last outcome of each task at start-up.
QString historyConnectionName(int taskId);
QString outcomeConnectionName(int taskId);
// "w_bak_<id>": the connection of the window's thread that reads how a pass of another program (the
// command-line tool) ended; "r_bak_<id>" that of the thread of a restore, which records it.
QString otherPassConnectionName(int taskId);
QString restoreConnectionName(int taskId);
// "v_bak_<id>": the connection of a verify of the task's copy.
QString verifyConnectionName(int taskId);
