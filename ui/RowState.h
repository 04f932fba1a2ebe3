#pragma once
#include <optional>

// What a task's row shows about its run, as the run controller reports it. The window alone decides
// how each value looks (ui/RowLook.h).

// The activity of a task: the row's state column.
enum class RowActivity {
    Idle,        // no pass runs
    FirstBackup, // the first snapshot is being built
    UpdatingMd5, // the digests of a switch to MD5 are being filled
    Computing,   // the comparison runs
    BackingUp,   // the changes are being copied
    AutoRunning, // an automatic run has begun
    AutoResting, // an automatic run waits for its next pass
};

// The row's own buttons: backup, cancel/delete and settings.
enum class RowControls {
    Idle,     // backups, deletion and settings offered; no cancel
    Starting, // an automatic start: only cancel offered, settings left as they are until the first pass
    Running,  // only cancel offered
};

// The choice of the scan-mode cell.
enum class ScanMode {
    FullChosen, // full checked, differential selectable
    DiffChosen, // differential checked, full selectable
    FullOnly,   // full checked and forced: the next pass must be full
    DiffOnly,   // differential checked and forced: an automatic run
};

// A change of a row; a part left empty stays as the row shows it.
struct RowState {
    std::optional<RowActivity> activity;
    std::optional<RowControls> controls;
};
