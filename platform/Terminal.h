#pragma once

// True when the program's standard error is a terminal: progress that rewrites its own line is
// shown only there, never in a log file or a pipe.
bool standardErrorIsTerminal();
