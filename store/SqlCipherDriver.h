#pragma once

// Registers the Qt SQL driver "SQLITECIPHER": SQLite files encrypted with SQLCipher.
// The connection's password is the key; opening fails when the file cannot be read with it.
void registerSqlCipherDriver();
