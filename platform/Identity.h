#pragma once

// The user the program runs as, in the file system's terms: the effective user id on Unix. On Windows,
// where the toolkit reports no file owners, it is the value the toolkit reports for every file.
unsigned currentUserId();
