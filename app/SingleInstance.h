#pragma once
class QSharedMemory;

// Key of the one-byte segment that marks a running instance.
inline constexpr const char *singleInstanceKey = "QingLanGeBackup";

// Creates the segment in guard (key set by the caller). A segment left by a process that was killed
// has no process attached; it is cleared and created anew. False while another instance holds it.
bool acquireSingleInstance(QSharedMemory &guard);

// acquireSingleInstance, and when another instance holds the segment, the message saying so.
// False means this process must end (with exit code 0) without a window.
bool claimSingleInstance(QSharedMemory &guard);
