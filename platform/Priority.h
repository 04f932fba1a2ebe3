#pragma once

// The priority of a pass that lets the user's work go first. On Linux the calling thread gets the
// idle I/O class and a lower CPU priority (nice 10), and the threads it starts afterwards inherit
// both; on Windows the calling thread enters background mode. Returns false when the system refused.
bool lowerThreadPriority();
