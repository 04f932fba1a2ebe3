#pragma once

// A child process of a test that holds a task's lock: the test starts a copy of its own executable
// with kHoldTaskVariable set to the task's id, and the copy's main runs holdTaskLock instead of the
// tests.

// The environment variable that makes a test executable the holder of that task's lock.
inline constexpr char kHoldTaskVariable[] = "QINGLAN_TEST_HOLD_TASK";

// Takes the lock of the task the environment names, prints "held" or "refused", and holds it until
// standard input closes (or the process is killed). The process's exit status.
int holdTaskLock();
