#pragma once
#include <QString>

// Whether data/main.db, the file of every task, can be read: a file that is there but damaged,
// emptied or of another program is an error everywhere (never "no tasks").

// Why data/main.db cannot be used, in a sentence naming the file (Chinese or English); empty when
// its table task reads on connection (open), and when there is no file at all (the first start).
QString mainDatabaseProblem(const QString &connection, bool chinese = true);
