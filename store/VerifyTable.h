#pragma once
#include <QString>

// Where a task's verifies of a share of its copy stand, in table verifyShare of its task database
// (made when missing): into how many shares its files are split, and which share the next verify
// reads, so that every file is read once in as many verifies as there are shares.
struct VerifyShare {
    int shares = 1;
    int next = 0;
};

// The stored state; a task database without it, or with another count of shares, starts at share 0
// of shares. False when the database does not answer.
bool loadVerifyShare(int shares, VerifyShare &out, const QString &connection);
// Stores the state; false when it could not be written.
bool storeVerifyShare(const VerifyShare &share, const QString &connection);
