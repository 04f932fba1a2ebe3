#pragma once
#include <QByteArray>
#include <QString>

struct sqlite3;

// The key of an encrypted database file, as SQLCipher derives it from a password and the salt at the
// start of the file (its default key derivation, so that a file opened with the password alone, by
// this program or the sqlcipher client, is the same file). Each password and salt is derived once per
// process and kept in memory for the life of the process; the key never leaves it.

// Keys the freshly opened handle with password: the file's own salt and the key derived from it, or,
// for a file that holds nothing yet, a new random salt and its key, which the first write puts at the
// start of the file. Returns SQLCipher's result code. Whether the key is the right one shows at the
// first read.
int applyDatabaseKey(sqlite3 *handle, const QByteArray &password);

// Derives the key of the existing database file at path with password on a thread of its own, so that
// the first connection to it, about to be opened, finds it derived or waits less. Nothing for a file
// that is missing, refused (databaseFileProblem) or whose key this process has. Only reads the file's
// salt; the thread is waited for before the next one starts and before the process ends.
void deriveKeyAhead(const QString &path, const QByteArray &password);

// How many keys this process has derived so far (each costs tens of milliseconds of CPU).
int databaseKeyDerivations();
