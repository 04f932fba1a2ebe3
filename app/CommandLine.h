#pragma once

// The program's own two options, read before anything else: "--help" (or "-h") prints a short usage and
// "--version" the program's name and version, to standard output. Returns 0 when one of them was given,
// after printing; -1 when neither was, and every argument is left to the toolkit.
int answerCommandLine(int argc, char *argv[]);
