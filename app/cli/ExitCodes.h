#pragma once

// The tool's exit codes: those of a pass's outcome, then the tool's own.
namespace exitcode {
constexpr int ok = 0;
constexpr int warning = 1;   // done, but some items were not backed up or not restored
constexpr int failed = 2;    // the job could not be done
constexpr int cancelled = 3; // stopped on request (Ctrl+C, a termination signal)
constexpr int usage = 64;    // the command line is wrong, or names no task
constexpr int busy = 75;     // the task is being run by the window or another command; try again later
} // namespace exitcode
