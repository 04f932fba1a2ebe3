#pragma once
#include <QString>

// The folder data/ of the application folder and the database files in it. The files hold every
// task's folders and settings, and a pass runs what they say: they belong to the user who runs the
// program alone, and no one else may be able to read them or put files in their place.

// Why the database file at path must not be opened, as a sentence for the user; empty when it may.
// Refused: a file that is a link (dangling or not), a file owned by another user, or a file in a
// folder owned by another user.
QString databaseFileProblem(const QString &path);
// The same for data/ and data/main.db, the first files a start opens.
QString dataFolderProblem();

// Makes data/ when missing, for its owner alone, and takes the group's and others' rights from data/
// and the files in it where they still have any (folders of earlier versions were 0755, their
// files 0644). Does nothing to a folder that dataFolderProblem refuses.
bool prepareDataFolder();

// Creates the missing database file at path, empty and for its owner alone, so that the database
// and the side files made after its mode are never readable by others. False when something stands
// there already or it cannot be made.
bool createOwnerOnlyFile(const QString &path);
