#pragma once

// The name of SQLite's file layer under which every connection of the store opens its file: SQLite's
// own layer (the default one when first asked for), except that closing the last connection to a
// file in write-ahead-log mode leaves the log (-wal) and its index (-shm) beside it as they are,
// neither copied into the file (checkpointed) nor deleted. The log is copied in by SQLite's automatic
// checkpoints as commits fill it, and the next connection, of this process or another, reads it first.
// Registered on first use; the same name for the life of the process.
const char *keptLogVfsName();
