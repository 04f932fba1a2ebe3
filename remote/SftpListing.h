#pragma once
#include "remote/SftpChannel.h"

#include <QByteArray>

#include <vector>

namespace remote {

// What one folder's listing on a lane brought: every Name answer's body in order, and the answer
// that ended it.
struct FolderAnswers {
    bool opened = false;             // the OPENDIR gave a handle
    std::vector<QByteArray> batches; // the bodies of the READDIR answers of type Name
    Answer last; // the OPENDIR's when not opened, else the first READDIR answer not of type Name
                 // (the end, or a failing status); type 0 when the connection was cut
};

// Lists the folder at path on lane in one exchange that the caller waits for once: the OPENDIR, then,
// sent by the lane's own thread as each answer comes, READDIRs two at a time until the first answer
// that is no batch of names, then the CLOSE, whose answer is not waited for. false when the
// connection was cut before the end (out.last of type 0 then).
bool listOnLane(SftpChannel &lane, const QByteArray &path, FolderAnswers &out);

} // namespace remote
