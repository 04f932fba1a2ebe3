#pragma once
#include "engine/Copying.h"
#include "engine/Listing.h"

#include <QString>

// Files whose modification time lay within two seconds of the walk that read them are unsettled: the
// snapshot keeps whole seconds, so a rewrite of the same size within that second would look like the
// row. The next pass copies them again whatever the comparison finds. Their paths are kept in the
// task database between passes (store/UnsettledTable.h).

// Marks (entryflag::Unsettled) the files of tree the task's last pass left unsettled.
void markUnsettled(SourceTree &tree, const QString &connection);

// Keeps for the next pass what this one leaves unsettled: the files of walked (the pass's last walk)
// that it read within two seconds of their modification (entryflag::Recent), and the marked files of
// marked (the pass's first walk) whose copy did not land (markedLog). False when it could not be written.
bool keepUnsettled(const QString &connection, const SourceTree &walked, const SourceTree &marked,
                   const CopyLog &markedLog);
