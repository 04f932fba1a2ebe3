/*
 * Reduces the change sets to their sizes, leaving out identityRows, goneRows and count.
 */
#include "engine/ChangeSets.h"

PassTotals passTotals(const ChangeSets &changes)
{
    return {int(changes.newFiles.size()), int(changes.changedFiles.size()), int(changes.newDirs.size()),
            int(changes.changedDirs.size()), int(changes.deletedRows.size())};
}
