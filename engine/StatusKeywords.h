#pragma once
#include <QString>

// The status keywords a worker reports through signalRet, in the order a pass can send them. The
// worker, the run's owner (engine/TaskRun, which tells them as RunStep) and bench/passrun, which prints
// them, all use these constants.
namespace keyword {
inline const QString autoRunning = QStringLiteral("auto_running");   // an automatic run begins
inline const QString firstBak = QStringLiteral("first_bak");         // the first snapshot is being built
inline const QString updateMd5 = QStringLiteral("update_md5");       // digests of a switch to MD5 are filled
inline const QString recover = QStringLiteral("recover");            // a first snapshot or filling was undone
inline const QString computing = QStringLiteral("computing");        // the comparison begins
inline const QString inBackup = QStringLiteral("in_backup");         // the summary is published; copying begins
inline const QString bakOver = QStringLiteral("bak_over");           // a manual pass ended
inline const QString oneTimeOver = QStringLiteral("one_time_over");  // a pass of an automatic run ended
inline const QString recoverAuto = QStringLiteral("recover_auto");   // an automatic run ended after a stop
} // namespace keyword
